-- Undoes up.sql
DROP TABLE currency_json
