-- Classroom interaction: class quizzes, peer review, teaching groups, group
-- discussion, hand raises and flowers, review broadcasts. Seat IDs and
-- teaching group IDs stored here are soft references: groups are replaced as a
-- whole and seats may be deleted while the lesson's records stay.

-- A class quiz of a session. target_seat_nos is the JSON text of the target
-- seat list ("[]" or the literal null for every seat).
CREATE TABLE IF NOT EXISTS session_class_quizzes (
    id                 BIGSERIAL PRIMARY KEY,
    session_id         BIGINT      NOT NULL REFERENCES sessions (id) ON DELETE CASCADE,
    title              TEXT        NOT NULL DEFAULT '',
    mode               TEXT        NOT NULL DEFAULT 'test',
    status             TEXT        NOT NULL DEFAULT 'draft',
    target_seat_nos    TEXT        NOT NULL DEFAULT '[]',
    teaching_group_id  BIGINT,
    anonymous          BOOLEAN     NOT NULL DEFAULT false,
    created_by         BIGINT      REFERENCES users (id) ON DELETE SET NULL,
    published_at       TIMESTAMPTZ,
    closed_at          TIMESTAMPTZ,
    created_at         TIMESTAMPTZ NOT NULL DEFAULT now(),
    updated_at         TIMESTAMPTZ NOT NULL DEFAULT now()
);

CREATE INDEX IF NOT EXISTS idx_session_class_quizzes_session ON session_class_quizzes (session_id, status);

-- A question of a class quiz; an edit of the draft replaces all of them.
CREATE TABLE IF NOT EXISTS session_class_quiz_questions (
    id               BIGSERIAL PRIMARY KEY,
    quiz_id          BIGINT  NOT NULL REFERENCES session_class_quizzes (id) ON DELETE CASCADE,
    sort_order       INTEGER NOT NULL DEFAULT 0,
    question_type    TEXT    NOT NULL DEFAULT '',
    title            TEXT    NOT NULL DEFAULT '',
    options_json     TEXT    NOT NULL DEFAULT '[]',
    standard_answer  JSON,
    required         BOOLEAN NOT NULL DEFAULT false
);

CREATE INDEX IF NOT EXISTS idx_session_class_quiz_questions_quiz
    ON session_class_quiz_questions (quiz_id, sort_order, id);

-- One seat's answers to one quiz.
CREATE TABLE IF NOT EXISTS session_class_quiz_responses (
    id            BIGSERIAL PRIMARY KEY,
    quiz_id       BIGINT      NOT NULL REFERENCES session_class_quizzes (id) ON DELETE CASCADE,
    session_id    BIGINT      NOT NULL REFERENCES sessions (id) ON DELETE CASCADE,
    seat_id       BIGINT      NOT NULL,
    seat_no       TEXT        NOT NULL DEFAULT '',
    device_id     TEXT        NOT NULL DEFAULT '',
    answers_json  JSON        NOT NULL DEFAULT '{"answers":{},"version":1}',
    status        TEXT        NOT NULL DEFAULT 'draft',
    submitted_at  TIMESTAMPTZ,
    created_at    TIMESTAMPTZ NOT NULL DEFAULT now(),
    updated_at    TIMESTAMPTZ NOT NULL DEFAULT now(),
    CONSTRAINT uq_session_class_quiz_responses_quiz_seat UNIQUE (quiz_id, seat_id)
);

CREATE INDEX IF NOT EXISTS idx_session_class_quiz_responses_session
    ON session_class_quiz_responses (session_id);

-- A peer review task; at most one active task per session.
CREATE TABLE IF NOT EXISTS session_peer_review_tasks (
    id                        BIGSERIAL PRIMARY KEY,
    session_id                BIGINT      NOT NULL REFERENCES sessions (id) ON DELETE CASCADE,
    status                    TEXT        NOT NULL DEFAULT 'active',
    assignment_mode           TEXT        NOT NULL DEFAULT 'random',
    anonymous                 BOOLEAN     NOT NULL DEFAULT true,
    display_mode              TEXT        NOT NULL DEFAULT 'window',
    assignments_per_reviewer  INTEGER     NOT NULL DEFAULT 1,
    -- the experiment's rubric as it was at start, "[]" when it had none
    rubric_snapshot           TEXT        NOT NULL DEFAULT '[]',
    created_by                BIGINT      REFERENCES users (id) ON DELETE SET NULL,
    created_at                TIMESTAMPTZ NOT NULL DEFAULT now(),
    closed_at                 TIMESTAMPTZ
);

CREATE UNIQUE INDEX IF NOT EXISTS uq_session_peer_review_tasks_active
    ON session_peer_review_tasks (session_id) WHERE status = 'active';
CREATE INDEX IF NOT EXISTS idx_session_peer_review_tasks_session
    ON session_peer_review_tasks (session_id, id);

-- One reviewer and target of a task; assignments go with their task.
CREATE TABLE IF NOT EXISTS session_peer_review_assignments (
    id                    BIGSERIAL PRIMARY KEY,
    task_id               BIGINT      NOT NULL REFERENCES session_peer_review_tasks (id) ON DELETE CASCADE,
    session_id            BIGINT      NOT NULL REFERENCES sessions (id) ON DELETE CASCADE,
    reviewer_device_id    TEXT        NOT NULL DEFAULT '',
    reviewer_seat_no      TEXT        NOT NULL DEFAULT '',
    target_submission_id  BIGINT      NOT NULL REFERENCES submissions (id) ON DELETE CASCADE,
    target_seat_no        TEXT        NOT NULL DEFAULT '',
    display_target_label  TEXT        NOT NULL DEFAULT '',
    status                TEXT        NOT NULL DEFAULT 'pending',
    rubric_scores         JSON,
    comment               TEXT        NOT NULL DEFAULT '',
    total_score           INTEGER,
    submitted_at          TIMESTAMPTZ,
    created_at            TIMESTAMPTZ NOT NULL DEFAULT now()
);

CREATE INDEX IF NOT EXISTS idx_session_peer_review_assignments_task
    ON session_peer_review_assignments (task_id, id);
CREATE INDEX IF NOT EXISTS idx_session_peer_review_assignments_session
    ON session_peer_review_assignments (session_id, status);
CREATE INDEX IF NOT EXISTS idx_session_peer_review_assignments_reviewer
    ON session_peer_review_assignments (task_id, reviewer_device_id);
CREATE INDEX IF NOT EXISTS idx_session_peer_review_assignments_target
    ON session_peer_review_assignments (target_submission_id);

-- Teaching groups of a session; replaced as a whole, members go with their
-- group.
CREATE TABLE IF NOT EXISTS session_teaching_groups (
    id          BIGSERIAL PRIMARY KEY,
    session_id  BIGINT      NOT NULL REFERENCES sessions (id) ON DELETE CASCADE,
    name        TEXT        NOT NULL DEFAULT '',
    color       TEXT        NOT NULL DEFAULT '',
    sort_order  INTEGER     NOT NULL DEFAULT 0,
    created_at  TIMESTAMPTZ NOT NULL DEFAULT now(),
    updated_at  TIMESTAMPTZ NOT NULL DEFAULT now()
);

CREATE INDEX IF NOT EXISTS idx_session_teaching_groups_session
    ON session_teaching_groups (session_id, sort_order, id);

CREATE TABLE IF NOT EXISTS session_teaching_group_members (
    group_id  BIGINT NOT NULL REFERENCES session_teaching_groups (id) ON DELETE CASCADE,
    seat_no   TEXT   NOT NULL,
    PRIMARY KEY (group_id, seat_no)
);

-- Messages of a group discussion; teaching_group_id keeps the group the
-- message was posted to, also after the groups were replaced.
CREATE TABLE IF NOT EXISTS session_group_discussion_messages (
    id                 BIGSERIAL PRIMARY KEY,
    session_id         BIGINT      NOT NULL REFERENCES sessions (id) ON DELETE CASCADE,
    teaching_group_id  BIGINT      NOT NULL,
    seat_no            TEXT        NOT NULL DEFAULT '',
    sender_role        TEXT        NOT NULL DEFAULT 'student',
    actor_user_id      BIGINT      REFERENCES users (id) ON DELETE SET NULL,
    content            TEXT        NOT NULL,
    created_at         TIMESTAMPTZ NOT NULL DEFAULT now()
);

CREATE INDEX IF NOT EXISTS idx_session_group_discussion_messages_group
    ON session_group_discussion_messages (session_id, teaching_group_id, id);

-- Hand raises and flower awards. A flower's payload holds "comment" and
-- "delta"; hand raises carry none.
CREATE TABLE IF NOT EXISTS session_interactions (
    id             BIGSERIAL PRIMARY KEY,
    session_id     BIGINT      NOT NULL REFERENCES sessions (id) ON DELETE CASCADE,
    seat_no        TEXT        NOT NULL DEFAULT '',
    device_id      TEXT        NOT NULL DEFAULT '',
    kind           TEXT        NOT NULL,
    status         TEXT        NOT NULL,
    payload        JSONB,
    actor_user_id  BIGINT      REFERENCES users (id) ON DELETE SET NULL,
    created_at     TIMESTAMPTZ NOT NULL DEFAULT now(),
    updated_at     TIMESTAMPTZ NOT NULL DEFAULT now()
);

-- a terminal has at most one raised hand per session
CREATE UNIQUE INDEX IF NOT EXISTS uq_session_interactions_raised
    ON session_interactions (session_id, device_id, kind) WHERE status = 'raised';
CREATE INDEX IF NOT EXISTS idx_session_interactions_session_kind
    ON session_interactions (session_id, kind, status);
CREATE INDEX IF NOT EXISTS idx_session_interactions_seat
    ON session_interactions (session_id, seat_no, kind);

-- Review broadcasts shown to the whole room.
CREATE TABLE IF NOT EXISTS session_review_broadcasts (
    id                       BIGSERIAL PRIMARY KEY,
    session_id               BIGINT      NOT NULL REFERENCES sessions (id) ON DELETE CASCADE,
    title                    TEXT        NOT NULL DEFAULT '',
    content                  TEXT        NOT NULL DEFAULT '',
    reference_submission_id  BIGINT      REFERENCES submissions (id) ON DELETE SET NULL,
    reference_seat_no        TEXT        NOT NULL DEFAULT '',
    score                    INTEGER,
    review_comment           TEXT        NOT NULL DEFAULT '',
    rubric_scores            JSON        NOT NULL DEFAULT '{}',
    video_url                TEXT        NOT NULL DEFAULT '',
    video_object_key         TEXT        NOT NULL DEFAULT '',
    video_title              TEXT        NOT NULL DEFAULT '',
    created_by               BIGINT      REFERENCES users (id) ON DELETE SET NULL,
    devices_sent             INTEGER     NOT NULL DEFAULT 0,
    devices_online           INTEGER     NOT NULL DEFAULT 0,
    created_at               TIMESTAMPTZ NOT NULL DEFAULT now()
);

CREATE INDEX IF NOT EXISTS idx_session_review_broadcasts_session
    ON session_review_broadcasts (session_id, id);
