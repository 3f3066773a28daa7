-- An evidence row's version: 1 when written, one more each time the row is changed (rebinding
-- moves it to another node). The xAPI statement of a row is named after its ID and version, so
-- a changed row is a new statement for a learning record store, never the same ID with other
-- content.
ALTER TABLE learning_evidence_events
    ADD COLUMN IF NOT EXISTS version INTEGER NOT NULL DEFAULT 1;
