-- Media, recording and uploads: recordings of seat cameras and the teacher
-- screen, and lesson file dispatch to terminals.

-- One recording of a session's stream. seat_id is NULL for a teacher screen
-- recording and otherwise a soft reference to the room's seat.
CREATE TABLE IF NOT EXISTS session_recordings (
    id                 BIGSERIAL PRIMARY KEY,
    session_id         BIGINT      NOT NULL REFERENCES sessions (id) ON DELETE CASCADE,
    seat_id            BIGINT,
    role               TEXT        NOT NULL DEFAULT '',
    stream_name        TEXT        NOT NULL DEFAULT '',
    bucket             TEXT        NOT NULL DEFAULT '',
    object_key         TEXT        NOT NULL DEFAULT '',
    status             TEXT        NOT NULL DEFAULT 'recording',
    size_bytes         BIGINT      NOT NULL DEFAULT 0,
    error_message      TEXT        NOT NULL DEFAULT '',
    started_at         TIMESTAMPTZ NOT NULL DEFAULT now(),
    ended_at           TIMESTAMPTZ,
    exam_candidate_id  BIGINT
);

CREATE INDEX IF NOT EXISTS idx_session_recordings_session ON session_recordings (session_id, seat_id, role);
CREATE INDEX IF NOT EXISTS idx_session_recordings_status ON session_recordings (status, ended_at);
CREATE INDEX IF NOT EXISTS idx_session_recordings_candidate ON session_recordings (exam_candidate_id);

-- A file made ready for dispatch in one session.
CREATE TABLE IF NOT EXISTS file_dispatch_staged_files (
    id            BIGSERIAL PRIMARY KEY,
    session_id    BIGINT      NOT NULL REFERENCES sessions (id) ON DELETE CASCADE,
    file_name     TEXT        NOT NULL DEFAULT '',
    content_type  TEXT        NOT NULL DEFAULT '',
    object_key    TEXT        NOT NULL DEFAULT '',
    bucket        TEXT        NOT NULL DEFAULT '',
    md5           TEXT        NOT NULL DEFAULT '',
    size_bytes    BIGINT      NOT NULL DEFAULT 0,
    created_by    BIGINT      REFERENCES users (id) ON DELETE SET NULL,
    created_at    TIMESTAMPTZ NOT NULL DEFAULT now()
);

CREATE INDEX IF NOT EXISTS idx_file_dispatch_staged_session ON file_dispatch_staged_files (session_id, id);
CREATE INDEX IF NOT EXISTS idx_file_dispatch_staged_object ON file_dispatch_staged_files (session_id, object_key);

-- One dispatch of a set of files to a set of terminals. target_seat_nos holds
-- the JSON text of the requested seats, the JSON literal null when none.
CREATE TABLE IF NOT EXISTS file_dispatch_tasks (
    id               BIGSERIAL PRIMARY KEY,
    session_id       BIGINT      NOT NULL REFERENCES sessions (id) ON DELETE CASCADE,
    title            TEXT        NOT NULL DEFAULT '',
    post_action      TEXT        NOT NULL DEFAULT 'open_in_app',
    target_seat_nos  JSON,
    status           TEXT        NOT NULL DEFAULT 'active',
    created_by       BIGINT      REFERENCES users (id) ON DELETE SET NULL,
    created_at       TIMESTAMPTZ NOT NULL DEFAULT now()
);

CREATE INDEX IF NOT EXISTS idx_file_dispatch_tasks_session ON file_dispatch_tasks (session_id, id);

-- A file of a task, copied from the staged file so that the task keeps it
-- whatever happens to the staged row later (staged_id is a soft reference).
CREATE TABLE IF NOT EXISTS file_dispatch_files (
    id            BIGSERIAL PRIMARY KEY,
    task_id       BIGINT      NOT NULL REFERENCES file_dispatch_tasks (id) ON DELETE CASCADE,
    staged_id     BIGINT,
    file_name     TEXT        NOT NULL DEFAULT '',
    content_type  TEXT        NOT NULL DEFAULT '',
    object_key    TEXT        NOT NULL DEFAULT '',
    bucket        TEXT        NOT NULL DEFAULT '',
    md5           TEXT        NOT NULL DEFAULT '',
    size_bytes    BIGINT      NOT NULL DEFAULT 0,
    sort_order    INTEGER     NOT NULL DEFAULT 0,
    created_at    TIMESTAMPTZ NOT NULL DEFAULT now()
);

CREATE INDEX IF NOT EXISTS idx_file_dispatch_files_task ON file_dispatch_files (task_id, sort_order, id);

-- One file of one task to one terminal.
CREATE TABLE IF NOT EXISTS file_dispatch_deliveries (
    id              BIGSERIAL PRIMARY KEY,
    task_id         BIGINT      NOT NULL REFERENCES file_dispatch_tasks (id) ON DELETE CASCADE,
    file_id         BIGINT      NOT NULL REFERENCES file_dispatch_files (id) ON DELETE CASCADE,
    device_id       TEXT        NOT NULL DEFAULT '',
    seat_no         TEXT        NOT NULL DEFAULT '',
    status          TEXT        NOT NULL DEFAULT 'pending',
    bytes_received  BIGINT      NOT NULL DEFAULT 0,
    error_message   TEXT        NOT NULL DEFAULT '',
    notified_at     TIMESTAMPTZ,
    downloaded_at   TIMESTAMPTZ,
    opened_at       TIMESTAMPTZ,
    created_at      TIMESTAMPTZ NOT NULL DEFAULT now(),
    updated_at      TIMESTAMPTZ NOT NULL DEFAULT now()
);

CREATE INDEX IF NOT EXISTS idx_file_dispatch_deliveries_task ON file_dispatch_deliveries (task_id, seat_no);
CREATE INDEX IF NOT EXISTS idx_file_dispatch_deliveries_file ON file_dispatch_deliveries (file_id);
CREATE INDEX IF NOT EXISTS idx_file_dispatch_deliveries_device ON file_dispatch_deliveries (device_id, status, task_id);
