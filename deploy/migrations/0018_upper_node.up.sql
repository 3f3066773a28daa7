-- Upper node: the registry of child nodes and everything the children push up
-- (events, sessions with submissions and files, exam analytics and progress,
-- node summaries and recordings). Every pushed row is keyed by the child's
-- own identifiers, so a repeated push rewrites the same rows.

-- Child nodes. The sync token is kept only as its SHA-256 hash; the pull
-- token with which this node calls the child is kept in clear.
CREATE TABLE IF NOT EXISTS registered_schools (
    id                         BIGSERIAL PRIMARY KEY,
    school_code                TEXT        NOT NULL,
    name                       TEXT        NOT NULL DEFAULT '',
    api_key_hash               TEXT                 DEFAULT '',
    status                     TEXT        NOT NULL DEFAULT 'active',
    node_kind                  TEXT                 DEFAULT 'school',
    node_level                 TEXT                 DEFAULT '',
    org_origin                 TEXT                 DEFAULT 'local',
    cloud_listed               BOOLEAN              DEFAULT FALSE,
    callback_url               TEXT                 DEFAULT '',
    pull_token                 TEXT                 DEFAULT '',
    stats_lab_terminals_active INTEGER     NOT NULL DEFAULT 0,
    stats_lab_terminals_total  INTEGER     NOT NULL DEFAULT 0,
    stats_byod_active          INTEGER     NOT NULL DEFAULT 0,
    stats_byod_total           INTEGER     NOT NULL DEFAULT 0,
    stats_reported_at          TIMESTAMPTZ,
    last_sync_at               TIMESTAMPTZ,
    created_at                 TIMESTAMPTZ NOT NULL DEFAULT now(),
    updated_at                 TIMESTAMPTZ NOT NULL DEFAULT now(),
    CONSTRAINT registered_schools_school_code_key UNIQUE (school_code)
);
CREATE INDEX IF NOT EXISTS registered_schools_status_idx
    ON registered_schools (status, node_kind);

-- Pushed envelopes, stored once per child and event id.
CREATE TABLE IF NOT EXISTS sync_inbound_events (
    id           BIGSERIAL PRIMARY KEY,
    school_id    BIGINT      NOT NULL REFERENCES registered_schools (id) ON DELETE CASCADE,
    event_id     TEXT        NOT NULL,
    event_type   TEXT        NOT NULL DEFAULT '',
    payload_json JSON        NOT NULL DEFAULT '{}',
    created_at   TIMESTAMPTZ NOT NULL DEFAULT now(),
    CONSTRAINT sync_inbound_events_school_event_key UNIQUE (school_id, event_id)
);

-- Finished sessions of the children (and of their children, by origin).
CREATE TABLE IF NOT EXISTS synced_sessions (
    id                  BIGSERIAL PRIMARY KEY,
    school_id           BIGINT      NOT NULL REFERENCES registered_schools (id) ON DELETE CASCADE,
    external_session_id BIGINT      NOT NULL,
    session_type        TEXT        NOT NULL DEFAULT '',
    title               TEXT        NOT NULL DEFAULT '',
    experiment_name     TEXT        NOT NULL DEFAULT '',
    lab_name            TEXT        NOT NULL DEFAULT '',
    grade               TEXT        NOT NULL DEFAULT '',
    class_name          TEXT        NOT NULL DEFAULT '',
    subject             TEXT        NOT NULL DEFAULT '',
    teacher_name        TEXT        NOT NULL DEFAULT '',
    status              TEXT        NOT NULL DEFAULT '',
    duration_minutes    INTEGER     NOT NULL DEFAULT 0,
    total_seats         INTEGER     NOT NULL DEFAULT 0,
    submitted           INTEGER     NOT NULL DEFAULT 0,
    started_at          TIMESTAMPTZ,
    ended_at            TIMESTAMPTZ,
    origin_school_code  TEXT        NOT NULL DEFAULT '',
    origin_school_name  TEXT        NOT NULL DEFAULT '',
    synced_at           TIMESTAMPTZ NOT NULL DEFAULT now(),
    CONSTRAINT synced_sessions_school_origin_session_key
        UNIQUE (school_id, origin_school_code, external_session_id)
);
CREATE INDEX IF NOT EXISTS synced_sessions_ended_idx
    ON synced_sessions (ended_at DESC NULLS LAST, id DESC);

-- Submissions of a synced session, replaced as a whole by later pushes.
CREATE TABLE IF NOT EXISTS synced_submissions (
    id                     BIGSERIAL PRIMARY KEY,
    synced_session_id      BIGINT      NOT NULL REFERENCES synced_sessions (id) ON DELETE CASCADE,
    external_submission_id BIGINT      NOT NULL DEFAULT 0,
    device_id              TEXT        NOT NULL DEFAULT '',
    seat_no                TEXT        NOT NULL DEFAULT '',
    status                 TEXT        NOT NULL DEFAULT '',
    submitted_at           TIMESTAMPTZ,
    score                  INTEGER,
    review_comment         TEXT        NOT NULL DEFAULT '',
    rubric_scores          JSON,
    reviewed_at            TIMESTAMPTZ,
    synced_at              TIMESTAMPTZ NOT NULL DEFAULT now()
);
CREATE INDEX IF NOT EXISTS synced_submissions_session_idx
    ON synced_submissions (synced_session_id, external_submission_id);

-- Files of a synced submission; they go with their submission row.
-- external_file_id keeps the child's file id so that two files of one role
-- can be told apart.
CREATE TABLE IF NOT EXISTS synced_submission_files (
    id                   BIGSERIAL PRIMARY KEY,
    synced_submission_id BIGINT      NOT NULL REFERENCES synced_submissions (id) ON DELETE CASCADE,
    external_file_id     BIGINT,
    file_role            TEXT        NOT NULL DEFAULT '',
    md5                  TEXT        NOT NULL DEFAULT '',
    server_md5           TEXT        NOT NULL DEFAULT '',
    md5_verified         BOOLEAN     NOT NULL DEFAULT FALSE,
    media_width          INTEGER,
    media_height         INTEGER,
    video_codec          TEXT        NOT NULL DEFAULT '',
    video_duration_ms    BIGINT,
    size_bytes           BIGINT      NOT NULL DEFAULT 0,
    content_type         TEXT        NOT NULL DEFAULT '',
    bucket               TEXT        NOT NULL DEFAULT '',
    object_key           TEXT        NOT NULL DEFAULT '',
    file_synced          BOOLEAN     NOT NULL DEFAULT FALSE
);
CREATE INDEX IF NOT EXISTS synced_submission_files_submission_idx
    ON synced_submission_files (synced_submission_id, file_role);

-- Exam analytics reports of the children's exam tasks.
CREATE TABLE IF NOT EXISTS synced_exam_analytics (
    id                    BIGSERIAL PRIMARY KEY,
    school_id             BIGINT      NOT NULL REFERENCES registered_schools (id) ON DELETE CASCADE,
    external_exam_task_id BIGINT      NOT NULL,
    upper_exam_task_id    BIGINT,
    task_name             TEXT        NOT NULL DEFAULT '',
    semester_name         TEXT        NOT NULL DEFAULT '',
    report_json           JSON,
    synced_at             TIMESTAMPTZ NOT NULL DEFAULT now(),
    CONSTRAINT synced_exam_analytics_school_task_key UNIQUE (school_id, external_exam_task_id)
);
CREATE INDEX IF NOT EXISTS synced_exam_analytics_upper_task_idx
    ON synced_exam_analytics (upper_exam_task_id);

-- Exam progress snapshots of the children's exam tasks.
CREATE TABLE IF NOT EXISTS synced_exam_executions (
    id                    BIGSERIAL PRIMARY KEY,
    school_id             BIGINT           NOT NULL REFERENCES registered_schools (id) ON DELETE CASCADE,
    external_exam_task_id BIGINT           NOT NULL,
    upper_exam_task_id    BIGINT,
    task_name             TEXT             NOT NULL DEFAULT '',
    task_status           TEXT             NOT NULL DEFAULT '',
    display_phase         TEXT             NOT NULL DEFAULT '',
    milestone             TEXT             NOT NULL DEFAULT '',
    total_candidates      INTEGER          NOT NULL DEFAULT 0,
    total_slots           INTEGER          NOT NULL DEFAULT 0,
    sessions_pending      INTEGER          NOT NULL DEFAULT 0,
    sessions_running      INTEGER          NOT NULL DEFAULT 0,
    sessions_finished     INTEGER          NOT NULL DEFAULT 0,
    submitted_count       INTEGER          NOT NULL DEFAULT 0,
    online_count          INTEGER          NOT NULL DEFAULT 0,
    submit_rate           DOUBLE PRECISION NOT NULL DEFAULT 0,
    snapshot_at           TIMESTAMPTZ,
    payload_json          JSON             NOT NULL DEFAULT '{}',
    synced_at             TIMESTAMPTZ      NOT NULL DEFAULT now(),
    CONSTRAINT synced_exam_executions_school_task_key UNIQUE (school_id, external_exam_task_id)
);
CREATE INDEX IF NOT EXISTS synced_exam_executions_upper_task_idx
    ON synced_exam_executions (upper_exam_task_id);

-- The last operations summary of each child.
CREATE TABLE IF NOT EXISTS synced_node_summaries (
    child_id             BIGINT      PRIMARY KEY REFERENCES registered_schools (id) ON DELETE CASCADE,
    node_kind            TEXT        NOT NULL DEFAULT '',
    node_level           TEXT        NOT NULL DEFAULT '',
    node_name            TEXT        NOT NULL DEFAULT '',
    child_upper_count    INTEGER     NOT NULL DEFAULT 0,
    child_school_count   INTEGER     NOT NULL DEFAULT 0,
    synced_session_count INTEGER     NOT NULL DEFAULT 0,
    exam_task_count      INTEGER     NOT NULL DEFAULT 0,
    submission_count     INTEGER     NOT NULL DEFAULT 0,
    lab_terminals_active INTEGER     NOT NULL DEFAULT 0,
    lab_terminals_total  INTEGER     NOT NULL DEFAULT 0,
    payload_json         JSON        NOT NULL DEFAULT '{}',
    generated_at         TIMESTAMPTZ,
    synced_at            TIMESTAMPTZ NOT NULL DEFAULT now()
);

-- Recordings uploaded for synced sessions; a re-upload updates the row.
CREATE TABLE IF NOT EXISTS synced_session_recordings (
    id                    BIGSERIAL PRIMARY KEY,
    synced_session_id     BIGINT      NOT NULL REFERENCES synced_sessions (id) ON DELETE CASCADE,
    external_recording_id BIGINT      NOT NULL,
    seat_no               TEXT        NOT NULL DEFAULT '',
    role                  TEXT        NOT NULL DEFAULT '',
    bucket                TEXT        NOT NULL DEFAULT '',
    object_key            TEXT        NOT NULL DEFAULT '',
    size_bytes            BIGINT      NOT NULL DEFAULT 0,
    status                TEXT        NOT NULL DEFAULT 'completed',
    started_at            TIMESTAMPTZ,
    ended_at              TIMESTAMPTZ,
    synced_at             TIMESTAMPTZ NOT NULL DEFAULT now(),
    CONSTRAINT synced_session_recordings_session_recording_key
        UNIQUE (synced_session_id, external_recording_id)
);
