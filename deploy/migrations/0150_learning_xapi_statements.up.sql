-- The statements a learning record store has taken, per store (its endpoint as saved): a push
-- sends only what the store has not taken yet, and voids a taken statement before the one that
-- replaces it. A statement the store still holds has no voided_at.
CREATE TABLE IF NOT EXISTS learning_xapi_statements (
    endpoint     TEXT        NOT NULL,
    statement_id TEXT        NOT NULL,
    evidence_id  BIGINT      NOT NULL REFERENCES learning_evidence_events (id) ON DELETE CASCADE,
    accepted_at  TIMESTAMPTZ NOT NULL DEFAULT now(),
    voided_at    TIMESTAMPTZ,
    PRIMARY KEY (endpoint, statement_id)
);
CREATE INDEX IF NOT EXISTS learning_xapi_statements_evidence_idx
    ON learning_xapi_statements (evidence_id, endpoint);

-- A statement's ID now covers what it states, so an evidence row needs no version of its own.
ALTER TABLE learning_evidence_events DROP COLUMN IF EXISTS version;
