-- Server core: small persistent node settings.

-- Node settings as text keys and values. Every writer upserts on the key;
-- booleans are the words "true" and "false", numbers are decimal text.
CREATE TABLE IF NOT EXISTS system_config (
    key        TEXT        PRIMARY KEY,
    value      TEXT        NOT NULL DEFAULT '',
    updated_at TIMESTAMPTZ NOT NULL DEFAULT now()
);

-- A fresh node is not set up yet; the setup gate and the setup status treat a
-- missing row as a read failure, so the row must exist from the start.
INSERT INTO system_config (key, value)
VALUES ('setup_completed', 'false')
ON CONFLICT (key) DO NOTHING;
