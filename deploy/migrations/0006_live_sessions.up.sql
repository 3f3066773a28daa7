-- Live classroom sessions: lessons and exams held in one laboratory room, the
-- terminals taking part, the event log, submissions with their files, upload
-- slots, answer sheets, seat flags and upload-priority seats.

-- One lesson or exam of one room. lab_id is kept as a plain number: reads join
-- the room and treat a vanished room as a missing session. lesson_plan_id is
-- stored as given, also when the plan cannot be read.
CREATE TABLE IF NOT EXISTS sessions (
    id                              BIGSERIAL PRIMARY KEY,
    session_type                    TEXT        NOT NULL DEFAULT 'lesson',
    status                          TEXT        NOT NULL DEFAULT 'pending',
    title                           TEXT        NOT NULL DEFAULT '',
    experiment_id                   BIGINT      REFERENCES experiments (id) ON DELETE SET NULL,
    lab_id                          BIGINT      NOT NULL,
    grade                           TEXT        NOT NULL DEFAULT '',
    class_name                      TEXT        NOT NULL DEFAULT '',
    teacher_user_id                 BIGINT      REFERENCES users (id) ON DELETE SET NULL,
    started_at                      TIMESTAMPTZ,
    ended_at                        TIMESTAMPTZ,
    duration_minutes                INTEGER     NOT NULL DEFAULT 0,
    question_bank_id                BIGINT,
    classroom_practice_started_at   TIMESTAMPTZ,
    lesson_plan_id                  BIGINT,
    lesson_plan_section_order       INTEGER     NOT NULL DEFAULT 0,
    paused_at                       TIMESTAMPTZ,
    pause_remaining_seconds         INTEGER,
    exam_extended_minutes           INTEGER     NOT NULL DEFAULT 0,
    exam_explanations_published_at  TIMESTAMPTZ,
    -- NULL reads as "experimental", true and true
    runtime_mode                    TEXT,
    recording_enabled               BOOLEAN,
    ai_assistant_enabled            BOOLEAN,
    -- session documents of the classroom screens and interaction: JSON text,
    -- NULL (or empty, or the literal null) while nothing is stored
    display_state                   TEXT,
    live_share                      TEXT,
    teacher_pointer                 TEXT,
    teaching_assets                 TEXT,
    wall_courseware                 TEXT,
    whiteboard                      TEXT,
    group_voice                     TEXT,
    created_at                      TIMESTAMPTZ NOT NULL DEFAULT now(),
    updated_at                      TIMESTAMPTZ NOT NULL DEFAULT now()
);

CREATE INDEX IF NOT EXISTS idx_sessions_lab_status ON sessions (lab_id, status);
CREATE INDEX IF NOT EXISTS idx_sessions_status_type ON sessions (status, session_type);
CREATE INDEX IF NOT EXISTS idx_sessions_experiment ON sessions (experiment_id);
CREATE INDEX IF NOT EXISTS idx_sessions_question_bank ON sessions (question_bank_id);
CREATE INDEX IF NOT EXISTS idx_sessions_lesson_plan ON sessions (lesson_plan_id);
CREATE INDEX IF NOT EXISTS idx_sessions_teacher ON sessions (teacher_user_id, session_type, created_at);
CREATE INDEX IF NOT EXISTS idx_sessions_started ON sessions (started_at);

-- One terminal taking part in a session. seat_id is a soft reference: a seat
-- may be deleted while the session's records stay.
CREATE TABLE IF NOT EXISTS session_devices (
    id                     BIGSERIAL PRIMARY KEY,
    session_id             BIGINT      NOT NULL REFERENCES sessions (id) ON DELETE CASCADE,
    device_id              TEXT        NOT NULL DEFAULT '',
    seat_id                BIGINT,
    seat_no                TEXT        NOT NULL DEFAULT '',
    status                 TEXT        NOT NULL DEFAULT 'idle',
    verified_candidate_id  BIGINT,
    exam_started_at        TIMESTAMPTZ,
    exam_personal_timing   BOOLEAN,
    created_at             TIMESTAMPTZ NOT NULL DEFAULT now(),
    updated_at             TIMESTAMPTZ NOT NULL DEFAULT now(),
    CONSTRAINT uq_session_devices_session_device UNIQUE (session_id, device_id)
);

CREATE INDEX IF NOT EXISTS idx_session_devices_device ON session_devices (device_id, updated_at);
CREATE INDEX IF NOT EXISTS idx_session_devices_session_seat ON session_devices (session_id, seat_no);
CREATE INDEX IF NOT EXISTS idx_session_devices_candidate ON session_devices (verified_candidate_id);
CREATE INDEX IF NOT EXISTS idx_session_devices_running
    ON session_devices (session_id) WHERE status = 'running';

-- Typed event log of a session; rows are only appended.
CREATE TABLE IF NOT EXISTS session_events (
    id             BIGSERIAL PRIMARY KEY,
    session_id     BIGINT      NOT NULL REFERENCES sessions (id) ON DELETE CASCADE,
    event_type     TEXT        NOT NULL,
    actor_user_id  BIGINT      REFERENCES users (id) ON DELETE SET NULL,
    payload_json   JSONB       NOT NULL DEFAULT '{}',
    created_at     TIMESTAMPTZ NOT NULL DEFAULT now()
);

CREATE INDEX IF NOT EXISTS idx_session_events_session ON session_events (session_id, created_at, id);
CREATE INDEX IF NOT EXISTS idx_session_events_session_type ON session_events (session_id, event_type);
CREATE INDEX IF NOT EXISTS idx_session_events_type ON session_events (event_type);
CREATE INDEX IF NOT EXISTS idx_session_events_actor ON session_events (actor_user_id);

-- Work handed in per terminal of a session, or per seat under the placeholder
-- device "live-seat:<seat>" until a terminal takes the row over.
CREATE TABLE IF NOT EXISTS submissions (
    id                          BIGSERIAL PRIMARY KEY,
    session_id                  BIGINT           NOT NULL REFERENCES sessions (id) ON DELETE CASCADE,
    device_id                   TEXT             NOT NULL DEFAULT '',
    seat_no                     TEXT             NOT NULL DEFAULT '',
    status                      TEXT             NOT NULL DEFAULT 'uploading',
    submitted_at                TIMESTAMPTZ,
    score                       INTEGER,
    final_score                 INTEGER,
    review_comment              TEXT             NOT NULL DEFAULT '',
    rubric_scores               JSONB            NOT NULL DEFAULT '{}',
    reviewed_by                 BIGINT           REFERENCES users (id) ON DELETE SET NULL,
    reviewed_at                 TIMESTAMPTZ,
    grading_status              TEXT             NOT NULL DEFAULT 'pending',
    grading_round               INTEGER          NOT NULL DEFAULT 0,
    exam_candidate_id           BIGINT,
    student_identity_id         BIGINT           REFERENCES student_identities (id) ON DELETE SET NULL,
    -- step events of the experiment, recorded from the terminal
    step_hint_usage             JSON,
    demo_autoplay_usage         JSON,
    step_flow_quiz_usage        JSON,
    step_hint_deduct_total      DOUBLE PRECISION NOT NULL DEFAULT 0,
    demo_autoplay_deduct_total  DOUBLE PRECISION NOT NULL DEFAULT 0,
    step_flow_quiz_score_total  DOUBLE PRECISION NOT NULL DEFAULT 0,
    -- answer-card recognition and AI scoring states; NULL reads as "none"
    omr_status                  TEXT             DEFAULT 'none',
    omr_score                   INTEGER,
    ai_grading_status           TEXT             DEFAULT 'none',
    -- the student's own report on the work
    student_report              TEXT,
    student_report_at           TIMESTAMPTZ,
    practice_started_at         TIMESTAMPTZ,
    created_at                  TIMESTAMPTZ      NOT NULL DEFAULT now(),
    updated_at                  TIMESTAMPTZ      NOT NULL DEFAULT now(),
    -- one row per terminal (or seat placeholder) of a session, so that two
    -- first uploads racing each other cannot create two submissions
    CONSTRAINT uq_submissions_session_device UNIQUE (session_id, device_id)
);

CREATE INDEX IF NOT EXISTS idx_submissions_session_seat ON submissions (session_id, seat_no, device_id);
CREATE INDEX IF NOT EXISTS idx_submissions_session_status ON submissions (session_id, status);
CREATE INDEX IF NOT EXISTS idx_submissions_candidate ON submissions (exam_candidate_id);
CREATE INDEX IF NOT EXISTS idx_submissions_identity ON submissions (student_identity_id);
CREATE INDEX IF NOT EXISTS idx_submissions_reviewed_by ON submissions (reviewed_by);

-- One stored file of a submission.
CREATE TABLE IF NOT EXISTS submission_files (
    id                 BIGSERIAL PRIMARY KEY,
    submission_id      BIGINT      NOT NULL REFERENCES submissions (id) ON DELETE CASCADE,
    file_role          TEXT        NOT NULL DEFAULT '',
    bucket             TEXT        NOT NULL DEFAULT '',
    object_key         TEXT        NOT NULL DEFAULT '',
    md5                TEXT        NOT NULL DEFAULT '',
    size_bytes         BIGINT      NOT NULL DEFAULT 0,
    content_type       TEXT        NOT NULL DEFAULT '',
    server_md5         TEXT        NOT NULL DEFAULT '',
    md5_verified       BOOLEAN     NOT NULL DEFAULT false,
    media_width        INTEGER,
    media_height       INTEGER,
    video_codec        TEXT        NOT NULL DEFAULT '',
    video_duration_ms  INTEGER,
    created_at         TIMESTAMPTZ NOT NULL DEFAULT now()
);

CREATE INDEX IF NOT EXISTS idx_submission_files_submission ON submission_files (submission_id, file_role, id);

-- One presigned upload of a terminal; the ID is a version-4 UUID chosen by
-- the server. "pending" and "uploading" count as active uploads.
CREATE TABLE IF NOT EXISTS upload_tasks (
    id            TEXT PRIMARY KEY,
    device_id     TEXT        NOT NULL DEFAULT '',
    session_id    BIGINT      NOT NULL REFERENCES sessions (id) ON DELETE CASCADE,
    file_role     TEXT        NOT NULL DEFAULT '',
    bucket        TEXT        NOT NULL DEFAULT '',
    object_key    TEXT        NOT NULL DEFAULT '',
    content_type  TEXT        NOT NULL DEFAULT '',
    status        TEXT        NOT NULL DEFAULT 'pending',
    md5           TEXT        NOT NULL DEFAULT '',
    size_bytes    BIGINT      NOT NULL DEFAULT 0,
    completed_at  TIMESTAMPTZ,
    created_at    TIMESTAMPTZ NOT NULL DEFAULT now(),
    updated_at    TIMESTAMPTZ NOT NULL DEFAULT now()
);

CREATE INDEX IF NOT EXISTS idx_upload_tasks_status ON upload_tasks (status);
CREATE INDEX IF NOT EXISTS idx_upload_tasks_session_status ON upload_tasks (session_id, status);
CREATE INDEX IF NOT EXISTS idx_upload_tasks_device ON upload_tasks (device_id, session_id);

-- The answer sheet of one seat in a session. seat_id is the seat's ID in the
-- room (a soft reference: the sheet outlives a deleted seat).
CREATE TABLE IF NOT EXISTS session_exam_answers (
    id                         BIGSERIAL PRIMARY KEY,
    session_id                 BIGINT      NOT NULL REFERENCES sessions (id) ON DELETE CASCADE,
    seat_id                    BIGINT      NOT NULL,
    device_id                  TEXT        NOT NULL DEFAULT '',
    question_bank_id           BIGINT,
    answers_json               JSONB       NOT NULL DEFAULT '{}',
    -- the paper items delivered to the seat; NULL until the first delivery
    delivered_items_json       JSONB,
    status                     TEXT        NOT NULL DEFAULT 'draft',
    student_no                 TEXT,
    student_name               TEXT,
    id_last4                   TEXT,
    difficulty_stats_recorded  BOOLEAN     NOT NULL DEFAULT false,
    wrong_book_recorded        BOOLEAN     NOT NULL DEFAULT false,
    grade_score                INTEGER,
    grade_comment              TEXT,
    grade_question_scores      JSONB,
    graded_by                  BIGINT      REFERENCES users (id) ON DELETE SET NULL,
    graded_at                  TIMESTAMPTZ,
    submitted_at               TIMESTAMPTZ,
    -- answer-card recognition; NULL status reads as "none"
    omr_answers_json           JSONB,
    omr_status                 TEXT,
    omr_objective_score        INTEGER,
    created_at                 TIMESTAMPTZ NOT NULL DEFAULT now(),
    updated_at                 TIMESTAMPTZ NOT NULL DEFAULT now(),
    CONSTRAINT uq_session_exam_answers_session_seat UNIQUE (session_id, seat_id)
);

CREATE INDEX IF NOT EXISTS idx_session_exam_answers_session_status ON session_exam_answers (session_id, status);
CREATE INDEX IF NOT EXISTS idx_session_exam_answers_device ON session_exam_answers (session_id, device_id);
CREATE INDEX IF NOT EXISTS idx_session_exam_answers_bank ON session_exam_answers (question_bank_id);

-- Seats a teacher flagged in a session; seat numbers as the teacher sent them.
CREATE TABLE IF NOT EXISTS session_seat_flags (
    session_id  BIGINT      NOT NULL REFERENCES sessions (id) ON DELETE CASCADE,
    seat_no     TEXT        NOT NULL,
    flagged     BOOLEAN     NOT NULL DEFAULT true,
    reason      TEXT,
    updated_by  BIGINT      REFERENCES users (id) ON DELETE SET NULL,
    updated_at  TIMESTAMPTZ NOT NULL DEFAULT now(),
    PRIMARY KEY (session_id, seat_no)
);

-- Seats whose uploads go first, in the order the teacher gave them.
CREATE TABLE IF NOT EXISTS session_upload_priority_seats (
    id          BIGSERIAL PRIMARY KEY,
    session_id  BIGINT      NOT NULL REFERENCES sessions (id) ON DELETE CASCADE,
    seat_no     TEXT        NOT NULL,
    sort_order  INTEGER     NOT NULL DEFAULT 0,
    set_by      BIGINT      REFERENCES users (id) ON DELETE SET NULL,
    created_at  TIMESTAMPTZ NOT NULL DEFAULT now()
);

CREATE INDEX IF NOT EXISTS idx_session_upload_priority_seats_session
    ON session_upload_priority_seats (session_id, sort_order, seat_no);
