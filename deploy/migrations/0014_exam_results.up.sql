-- Exam results analysis: stored score summaries, the cached analytics report
-- of each exam task and the students' wrong-question books.

-- Score summary rows of an exam task, grouped by subject, grade and class;
-- every rebuild deletes and re-inserts all rows of the task.
CREATE TABLE IF NOT EXISTS exam_score_summary (
    id              BIGSERIAL PRIMARY KEY,
    exam_task_id    BIGINT      NOT NULL REFERENCES exam_tasks (id) ON DELETE CASCADE,
    semester_name   TEXT        NOT NULL DEFAULT '',
    subject         TEXT        NOT NULL DEFAULT '',
    grade           TEXT        NOT NULL DEFAULT '',
    class_name      TEXT        NOT NULL DEFAULT '',
    student_count   INTEGER     NOT NULL DEFAULT 0,
    submitted_count INTEGER     NOT NULL DEFAULT 0,
    avg_score       NUMERIC,
    max_score       INTEGER,
    min_score       INTEGER,
    pass_count      INTEGER     NOT NULL DEFAULT 0,
    pass_line       INTEGER     NOT NULL DEFAULT 60,
    refreshed_at    TIMESTAMPTZ NOT NULL DEFAULT now()
);
CREATE INDEX IF NOT EXISTS exam_score_summary_task_idx
    ON exam_score_summary (exam_task_id);

-- The latest analytics report of an exam task, one row per task.
CREATE TABLE IF NOT EXISTS exam_task_analytics_cache (
    exam_task_id BIGINT      PRIMARY KEY REFERENCES exam_tasks (id) ON DELETE CASCADE,
    report_json  JSON        NOT NULL DEFAULT '{}',
    refreshed_at TIMESTAMPTZ NOT NULL DEFAULT now()
);

-- Wrong-question book: one row per student identity and card question.
-- The paper reference refuses the paper's deletion; the site content clear
-- detaches it (sets it null) first.
CREATE TABLE IF NOT EXISTS student_wrong_questions (
    id                   BIGSERIAL PRIMARY KEY,
    student_identity_id  BIGINT      NOT NULL REFERENCES student_identities (id) ON DELETE CASCADE,
    subject              TEXT        NOT NULL DEFAULT '',
    question_bank_id     BIGINT      REFERENCES question_banks (id),
    item_id              BIGINT      NOT NULL,
    question_id          TEXT        NOT NULL,
    question_type        TEXT        NOT NULL DEFAULT '',
    title                TEXT        NOT NULL DEFAULT '',
    user_answer_json     JSON        NOT NULL DEFAULT '{}',
    standard_answer_json JSON        NOT NULL DEFAULT '{}',
    last_session_id      BIGINT      REFERENCES sessions (id) ON DELETE SET NULL,
    last_exam_task_id    BIGINT      REFERENCES exam_tasks (id) ON DELETE SET NULL,
    wrong_count          INTEGER     NOT NULL DEFAULT 1,
    first_wrong_at       TIMESTAMPTZ NOT NULL DEFAULT now(),
    last_wrong_at        TIMESTAMPTZ NOT NULL DEFAULT now(),
    mastered_at          TIMESTAMPTZ,
    updated_at           TIMESTAMPTZ NOT NULL DEFAULT now(),
    CONSTRAINT student_wrong_questions_identity_question_key
        UNIQUE (student_identity_id, question_bank_id, item_id, question_id)
);
CREATE INDEX IF NOT EXISTS student_wrong_questions_identity_recent_idx
    ON student_wrong_questions (student_identity_id, last_wrong_at DESC, id DESC);
CREATE INDEX IF NOT EXISTS student_wrong_questions_bank_idx
    ON student_wrong_questions (question_bank_id);
