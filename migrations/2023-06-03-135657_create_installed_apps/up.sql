-- The cached list of installed applications with their icons
CREATE TABLE installed_apps (id INTEGER NOT NULL PRIMARY KEY, body TEXT NOT NULL DEFAULT '[]')
