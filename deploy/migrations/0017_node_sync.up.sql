-- Node synchronisation: the outbox of work towards the upper node, the logs of
-- what was sent up, the exam-task publications to children and the audit of
-- every hand-over down the chain.

-- Durable queue of pushes towards the upper node; done rows stay.
CREATE TABLE IF NOT EXISTS sync_outbox (
    id            BIGSERIAL PRIMARY KEY,
    event_type    TEXT        NOT NULL,
    payload_json  JSON        NOT NULL DEFAULT '{}',
    status        TEXT        NOT NULL DEFAULT 'pending',
    retry_count   INTEGER     NOT NULL DEFAULT 0,
    next_retry_at TIMESTAMPTZ NOT NULL DEFAULT now(),
    last_error    TEXT,
    created_at    TIMESTAMPTZ NOT NULL DEFAULT now(),
    updated_at    TIMESTAMPTZ NOT NULL DEFAULT now()
);
CREATE INDEX IF NOT EXISTS sync_outbox_due_idx
    ON sync_outbox (status, next_retry_at, id);

-- Last push of each finished session.
CREATE TABLE IF NOT EXISTS sync_outbound_log (
    id            BIGSERIAL PRIMARY KEY,
    session_id    BIGINT      NOT NULL REFERENCES sessions (id) ON DELETE CASCADE,
    event_id      TEXT        NOT NULL DEFAULT '',
    status        TEXT        NOT NULL DEFAULT 'failed',
    error_message TEXT        NOT NULL DEFAULT '',
    synced_at     TIMESTAMPTZ,
    created_at    TIMESTAMPTZ NOT NULL DEFAULT now(),
    CONSTRAINT sync_outbound_log_session_key UNIQUE (session_id)
);

-- Last exam-progress push of each exam task.
CREATE TABLE IF NOT EXISTS exam_execution_sync_log (
    id             BIGSERIAL PRIMARY KEY,
    exam_task_id   BIGINT      NOT NULL REFERENCES exam_tasks (id) ON DELETE CASCADE,
    last_milestone TEXT        NOT NULL DEFAULT '',
    last_event_id  TEXT        NOT NULL DEFAULT '',
    last_status    TEXT        NOT NULL DEFAULT '',
    last_synced_at TIMESTAMPTZ NOT NULL DEFAULT now(),
    CONSTRAINT exam_execution_sync_log_task_key UNIQUE (exam_task_id)
);

-- Publications of an exam task to the children of this node, numbered per
-- task and child. The task is kept as a plain id: the listing shows a
-- publication whose task is gone with an empty name.
CREATE TABLE IF NOT EXISTS exam_task_publications (
    id           BIGSERIAL PRIMARY KEY,
    exam_task_id BIGINT      NOT NULL,
    school_id    BIGINT      NOT NULL,
    version      INTEGER     NOT NULL DEFAULT 1,
    status       TEXT        NOT NULL DEFAULT 'pending',
    published_at TIMESTAMPTZ NOT NULL DEFAULT now(),
    delivered_at TIMESTAMPTZ,
    CONSTRAINT exam_task_publications_task_school_version_key UNIQUE (exam_task_id, school_id, version)
);
CREATE INDEX IF NOT EXISTS exam_task_publications_pending_idx
    ON exam_task_publications (school_id, status, published_at, id);
CREATE INDEX IF NOT EXISTS exam_task_publications_published_idx
    ON exam_task_publications (published_at DESC, id DESC);

-- One row per hand-over down the chain, identified by kind, publication and
-- child (0 standing for none); writers update every row of an identity and
-- insert when there was none.
CREATE TABLE IF NOT EXISTS sync_downlink_audit (
    id             BIGSERIAL PRIMARY KEY,
    kind           TEXT        NOT NULL,
    publication_id BIGINT      NOT NULL DEFAULT 0,
    child_id       BIGINT,
    child_code     TEXT        NOT NULL DEFAULT '',
    child_name     TEXT        NOT NULL DEFAULT '',
    status         TEXT        NOT NULL DEFAULT 'pending',
    attempt_count  INTEGER     NOT NULL DEFAULT 1,
    last_error     TEXT        NOT NULL DEFAULT '',
    detail_json    JSON,
    created_at     TIMESTAMPTZ NOT NULL DEFAULT now(),
    updated_at     TIMESTAMPTZ NOT NULL DEFAULT now()
);
CREATE INDEX IF NOT EXISTS sync_downlink_audit_identity_idx
    ON sync_downlink_audit (kind, publication_id, (COALESCE(child_id, 0)));
CREATE INDEX IF NOT EXISTS sync_downlink_audit_updated_idx
    ON sync_downlink_audit (updated_at DESC);
CREATE INDEX IF NOT EXISTS sync_downlink_audit_status_idx
    ON sync_downlink_audit (status, created_at);

-- One row per recording sent upward; overwritten by every later attempt.
CREATE TABLE IF NOT EXISTS sync_recording_outbound_log (
    id            BIGSERIAL PRIMARY KEY,
    recording_id  BIGINT      NOT NULL REFERENCES session_recordings (id) ON DELETE CASCADE,
    session_id    BIGINT      NOT NULL REFERENCES sessions (id) ON DELETE CASCADE,
    status        TEXT        NOT NULL DEFAULT 'failed',
    error_message TEXT        NOT NULL DEFAULT '',
    synced_at     TIMESTAMPTZ,
    created_at    TIMESTAMPTZ NOT NULL DEFAULT now(),
    CONSTRAINT sync_recording_outbound_log_recording_key UNIQUE (recording_id)
);
CREATE INDEX IF NOT EXISTS sync_recording_outbound_log_session_idx
    ON sync_recording_outbound_log (session_id);

-- One row per submission file sent upward; overwritten by every later attempt.
CREATE TABLE IF NOT EXISTS sync_submission_file_outbound_log (
    id                 BIGSERIAL PRIMARY KEY,
    submission_file_id BIGINT      NOT NULL REFERENCES submission_files (id) ON DELETE CASCADE,
    session_id         BIGINT      NOT NULL REFERENCES sessions (id) ON DELETE CASCADE,
    status             TEXT        NOT NULL DEFAULT 'failed',
    error_message      TEXT        NOT NULL DEFAULT '',
    synced_at          TIMESTAMPTZ,
    created_at         TIMESTAMPTZ NOT NULL DEFAULT now(),
    CONSTRAINT sync_submission_file_outbound_log_file_key UNIQUE (submission_file_id)
);
CREATE INDEX IF NOT EXISTS sync_submission_file_outbound_log_session_idx
    ON sync_submission_file_outbound_log (session_id);
