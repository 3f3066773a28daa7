-- Exam-day operations: the exam session of each slot and room group, school
-- participation of published tasks, check-ins and seat events, and face
-- verification attempts.

-- One exam session per slot and room group; a venue-pool slot shared by
-- several room groups has several sessions.
CREATE TABLE IF NOT EXISTS exam_slot_group_sessions (
    id             BIGSERIAL PRIMARY KEY,
    exam_slot_id   BIGINT      NOT NULL REFERENCES exam_slots (id) ON DELETE CASCADE,
    exam_group_id  BIGINT      NOT NULL REFERENCES exam_groups (id) ON DELETE CASCADE,
    session_id     BIGINT      NOT NULL REFERENCES sessions (id) ON DELETE CASCADE,
    created_at     TIMESTAMPTZ NOT NULL DEFAULT now(),
    CONSTRAINT uq_exam_slot_group_sessions_slot_group UNIQUE (exam_slot_id, exam_group_id)
);

CREATE INDEX IF NOT EXISTS idx_exam_slot_group_sessions_session ON exam_slot_group_sessions (session_id);
CREATE INDEX IF NOT EXISTS idx_exam_slot_group_sessions_group ON exam_slot_group_sessions (exam_group_id);

-- How a published task runs at one child school. school_id names a
-- registered child school; the school may be unknown here, so it is kept as
-- a plain number.
CREATE TABLE IF NOT EXISTS exam_task_school_participations (
    id                     BIGSERIAL PRIMARY KEY,
    exam_task_id           BIGINT      NOT NULL REFERENCES exam_tasks (id) ON DELETE CASCADE,
    school_id              BIGINT      NOT NULL,
    admission_mode         TEXT        NOT NULL DEFAULT 'preplanned',
    schedule_window_start  TIMESTAMPTZ,
    schedule_window_end    TIMESTAMPTZ,
    venue_hint             TEXT        NOT NULL DEFAULT '',
    policy_json            JSONB       NOT NULL DEFAULT '{}',
    created_at             TIMESTAMPTZ NOT NULL DEFAULT now(),
    updated_at             TIMESTAMPTZ NOT NULL DEFAULT now(),
    CONSTRAINT uq_exam_task_school_participations UNIQUE (exam_task_id, school_id)
);

-- Admission of a candidate to a seat. Rows go from "seated" to "cancelled"
-- and are never deleted by the exam-day operations.
CREATE TABLE IF NOT EXISTS exam_checkins (
    id                 BIGSERIAL PRIMARY KEY,
    exam_task_id       BIGINT      NOT NULL REFERENCES exam_tasks (id) ON DELETE CASCADE,
    exam_slot_id       BIGINT      REFERENCES exam_slots (id) ON DELETE SET NULL,
    exam_group_id      BIGINT      REFERENCES exam_groups (id) ON DELETE SET NULL,
    exam_candidate_id  BIGINT      NOT NULL REFERENCES exam_candidates (id) ON DELETE CASCADE,
    seat_no            TEXT        NOT NULL DEFAULT '',
    channel            TEXT        NOT NULL DEFAULT 'draw_desk',
    status             TEXT        NOT NULL DEFAULT 'seated',
    created_by         BIGINT      REFERENCES users (id) ON DELETE SET NULL,
    checked_in_at      TIMESTAMPTZ NOT NULL DEFAULT now(),
    updated_at         TIMESTAMPTZ NOT NULL DEFAULT now()
);

-- At most one seated candidate per seat of a slot. A seat is its number in
-- the room of its group: a venue-pool slot spans several rooms whose seat
-- numbers repeat.
CREATE UNIQUE INDEX IF NOT EXISTS uq_exam_checkins_seated_seat
    ON exam_checkins (exam_slot_id, exam_group_id, seat_no)
    WHERE status = 'seated';
CREATE INDEX IF NOT EXISTS idx_exam_checkins_task_slot ON exam_checkins (exam_task_id, exam_slot_id, status);
CREATE INDEX IF NOT EXISTS idx_exam_checkins_task_group ON exam_checkins (exam_task_id, exam_group_id, status);
CREATE INDEX IF NOT EXISTS idx_exam_checkins_candidate ON exam_checkins (exam_candidate_id, status);

-- Log of seat changes: "confirm", "unseat", "transfer".
CREATE TABLE IF NOT EXISTS exam_seat_events (
    id                 BIGSERIAL PRIMARY KEY,
    exam_task_id       BIGINT      NOT NULL REFERENCES exam_tasks (id) ON DELETE CASCADE,
    exam_slot_id       BIGINT      REFERENCES exam_slots (id) ON DELETE SET NULL,
    exam_group_id      BIGINT      REFERENCES exam_groups (id) ON DELETE SET NULL,
    exam_candidate_id  BIGINT      REFERENCES exam_candidates (id) ON DELETE SET NULL,
    seat_no            TEXT        NOT NULL DEFAULT '',
    from_seat_no       TEXT        NOT NULL DEFAULT '',
    event_type         TEXT        NOT NULL,
    channel            TEXT        NOT NULL DEFAULT '',
    operator_id        BIGINT      REFERENCES users (id) ON DELETE SET NULL,
    remark             TEXT        NOT NULL DEFAULT '',
    created_at         TIMESTAMPTZ NOT NULL DEFAULT now()
);

CREATE INDEX IF NOT EXISTS idx_exam_seat_events_task ON exam_seat_events (exam_task_id, exam_slot_id, id);
CREATE INDEX IF NOT EXISTS idx_exam_seat_events_candidate ON exam_seat_events (exam_candidate_id);

-- One decided face verification attempt (written only).
CREATE TABLE IF NOT EXISTS face_verify_logs (
    id                 BIGSERIAL PRIMARY KEY,
    session_id         BIGINT           NOT NULL REFERENCES sessions (id) ON DELETE CASCADE,
    session_device_id  BIGINT           NOT NULL,
    exam_candidate_id  BIGINT           NOT NULL,
    mode               TEXT             NOT NULL DEFAULT '',
    similarity         DOUBLE PRECISION,
    threshold          DOUBLE PRECISION,
    passed             BOOLEAN          NOT NULL DEFAULT false,
    probe_object_key   TEXT             NOT NULL DEFAULT '',
    fail_reason        TEXT             NOT NULL DEFAULT '',
    verified_by        TEXT             NOT NULL DEFAULT '',
    created_at         TIMESTAMPTZ      NOT NULL DEFAULT now()
);

CREATE INDEX IF NOT EXISTS idx_face_verify_logs_session ON face_verify_logs (session_id, session_device_id);
CREATE INDEX IF NOT EXISTS idx_face_verify_logs_candidate ON face_verify_logs (exam_candidate_id);
