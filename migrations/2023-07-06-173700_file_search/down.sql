-- Undoes up.sql
DROP TABLE file_search
