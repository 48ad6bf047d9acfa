-- The currency-rate payload fetched from the rate service
CREATE TABLE currency_json (id INTEGER NOT NULL PRIMARY KEY, body TEXT NOT NULL DEFAULT '')
