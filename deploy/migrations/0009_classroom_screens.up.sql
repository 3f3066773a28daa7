-- Classroom screens. The screen documents themselves (display wall, live
-- share, whiteboard, pointer, wall courseware, teaching assets) live in JSON
-- columns of sessions; this file holds the desktop pictures that terminals
-- report for desktop watch.

CREATE TABLE IF NOT EXISTS session_desktop_snapshots (
    id            BIGSERIAL PRIMARY KEY,
    session_id    BIGINT      NOT NULL REFERENCES sessions (id) ON DELETE CASCADE,
    seat_id       BIGINT,
    seat_no       TEXT        NOT NULL DEFAULT '',
    device_id     TEXT        NOT NULL DEFAULT '',
    bucket        TEXT        NOT NULL DEFAULT '',
    object_key    TEXT        NOT NULL DEFAULT '',
    content_type  TEXT        NOT NULL DEFAULT '',
    size_bytes    BIGINT      NOT NULL DEFAULT 0,
    request_id    TEXT        NOT NULL DEFAULT '',
    created_at    TIMESTAMPTZ NOT NULL DEFAULT now()
);

CREATE INDEX IF NOT EXISTS idx_session_desktop_snapshots_session
    ON session_desktop_snapshots (session_id, seat_no, id);
