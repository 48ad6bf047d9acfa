-- Reserved for file search
CREATE TABLE file_search (id INTEGER NOT NULL PRIMARY KEY, body TEXT NOT NULL DEFAULT '')
