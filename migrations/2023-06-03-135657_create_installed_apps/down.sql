-- Undoes up.sql
DROP TABLE installed_apps
