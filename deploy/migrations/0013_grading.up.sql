-- Grading and automatic scoring: staff grading rounds, disputes, integrity
-- alerts, step markers, live-grading seat lists and the job queues of the
-- AI scoring and answer-card recognition services.

-- One grader's work on one submission in one round. Claims, bulk round-1
-- assignment and live seats insert rows; marks update them; releases and
-- claim expiry delete pending ones; a voided exam cancels them.
CREATE TABLE IF NOT EXISTS grading_assignments (
    id             BIGSERIAL PRIMARY KEY,
    exam_task_id   BIGINT      NOT NULL REFERENCES exam_tasks (id) ON DELETE CASCADE,
    submission_id  BIGINT      NOT NULL REFERENCES submissions (id) ON DELETE CASCADE,
    round_no       INTEGER     NOT NULL DEFAULT 1,
    role           TEXT        NOT NULL DEFAULT 'grader',
    user_id        BIGINT      REFERENCES users (id) ON DELETE SET NULL,
    status         TEXT        NOT NULL DEFAULT 'pending',
    score          INTEGER,
    rubric_scores  JSON        NOT NULL DEFAULT '{}',
    review_comment TEXT        NOT NULL DEFAULT '',
    submitted_at   TIMESTAMPTZ,
    created_at     TIMESTAMPTZ NOT NULL DEFAULT now(),
    updated_at     TIMESTAMPTZ NOT NULL DEFAULT now(),
    -- one user holds at most one assignment of a round, also under racing claims
    CONSTRAINT grading_assignments_submission_round_user_key UNIQUE (submission_id, round_no, user_id)
);
CREATE INDEX IF NOT EXISTS grading_assignments_task_status_idx
    ON grading_assignments (exam_task_id, status, created_at);
CREATE INDEX IF NOT EXISTS grading_assignments_user_status_idx
    ON grading_assignments (user_id, status);

-- Score disputes: a pending dispute holds its submission in round 2 or later.
CREATE TABLE IF NOT EXISTS grading_disputes (
    id              BIGSERIAL PRIMARY KEY,
    submission_id   BIGINT      NOT NULL REFERENCES submissions (id) ON DELETE CASCADE,
    requested_by    BIGINT      REFERENCES users (id) ON DELETE SET NULL,
    reason_type     TEXT        NOT NULL,
    reason_text     TEXT        NOT NULL,
    status          TEXT        NOT NULL DEFAULT 'pending',
    resolved_by     BIGINT      REFERENCES users (id) ON DELETE SET NULL,
    resolved_at     TIMESTAMPTZ,
    resolution_note TEXT        NOT NULL DEFAULT '',
    created_at      TIMESTAMPTZ NOT NULL DEFAULT now(),
    updated_at      TIMESTAMPTZ NOT NULL DEFAULT now()
);
CREATE INDEX IF NOT EXISTS grading_disputes_submission_idx
    ON grading_disputes (submission_id, status);
-- at most one pending dispute per submission; later requests update it
CREATE UNIQUE INDEX IF NOT EXISTS grading_disputes_one_pending_idx
    ON grading_disputes (submission_id) WHERE status = 'pending';

-- Integrity alerts raised for files whose digest did not verify.
CREATE TABLE IF NOT EXISTS grading_alerts (
    id            BIGSERIAL PRIMARY KEY,
    submission_id BIGINT      NOT NULL REFERENCES submissions (id) ON DELETE CASCADE,
    alert_type    TEXT        NOT NULL DEFAULT 'md5_mismatch',
    severity      TEXT        NOT NULL DEFAULT 'critical',
    message       TEXT        NOT NULL DEFAULT '',
    acknowledged  BOOLEAN     NOT NULL DEFAULT FALSE,
    created_at    TIMESTAMPTZ NOT NULL DEFAULT now()
);
CREATE INDEX IF NOT EXISTS grading_alerts_submission_idx
    ON grading_alerts (submission_id, acknowledged);

-- Steps of the experiment on a submission's video time line; replaced as a whole.
CREATE TABLE IF NOT EXISTS submission_step_markers (
    id            BIGSERIAL PRIMARY KEY,
    submission_id BIGINT  NOT NULL REFERENCES submissions (id) ON DELETE CASCADE,
    step_order    INTEGER NOT NULL DEFAULT 0,
    step_title    TEXT    NOT NULL DEFAULT '',
    start_ms      BIGINT  NOT NULL DEFAULT 0,
    end_ms        BIGINT  NOT NULL DEFAULT 0
);
CREATE INDEX IF NOT EXISTS submission_step_markers_submission_idx
    ON submission_step_markers (submission_id, step_order);

-- Seats that a live-mode grader watches in a room group, one row per seat.
CREATE TABLE IF NOT EXISTS grading_seat_watch (
    id            BIGSERIAL PRIMARY KEY,
    exam_task_id  BIGINT      NOT NULL REFERENCES exam_tasks (id) ON DELETE CASCADE,
    exam_group_id BIGINT      NOT NULL REFERENCES exam_groups (id) ON DELETE CASCADE,
    user_id       BIGINT      REFERENCES users (id) ON DELETE SET NULL,
    seat_no       TEXT        NOT NULL,
    created_at    TIMESTAMPTZ NOT NULL DEFAULT now(),
    CONSTRAINT grading_seat_watch_task_group_user_seat_key UNIQUE (exam_task_id, exam_group_id, user_id, seat_no)
);
CREATE INDEX IF NOT EXISTS grading_seat_watch_group_idx
    ON grading_seat_watch (exam_group_id, seat_no);

-- AI scoring queue: at most one job per submission, claimed by id when due.
CREATE TABLE IF NOT EXISTS ai_grading_jobs (
    id              BIGSERIAL PRIMARY KEY,
    submission_id   BIGINT      NOT NULL REFERENCES submissions (id) ON DELETE CASCADE,
    exam_task_id    BIGINT      NOT NULL REFERENCES exam_tasks (id) ON DELETE CASCADE,
    exp_code        TEXT        NOT NULL DEFAULT '',
    status          TEXT        NOT NULL DEFAULT 'pending',
    algo_task_id    TEXT        NOT NULL DEFAULT '',
    algo_base_url   TEXT        NOT NULL DEFAULT '',
    video_file_role TEXT        NOT NULL DEFAULT 'video_main',
    attempt         INTEGER     NOT NULL DEFAULT 0,
    max_retries     INTEGER     NOT NULL DEFAULT 3,
    error_message   TEXT                 DEFAULT '',
    queued_at       TIMESTAMPTZ NOT NULL DEFAULT now(),
    started_at      TIMESTAMPTZ,
    completed_at    TIMESTAMPTZ,
    next_retry_at   TIMESTAMPTZ NOT NULL DEFAULT now(),
    created_at      TIMESTAMPTZ NOT NULL DEFAULT now(),
    updated_at      TIMESTAMPTZ NOT NULL DEFAULT now(),
    CONSTRAINT ai_grading_jobs_submission_key UNIQUE (submission_id)
);
CREATE INDEX IF NOT EXISTS ai_grading_jobs_due_idx
    ON ai_grading_jobs (status, next_retry_at, id);
CREATE INDEX IF NOT EXISTS ai_grading_jobs_task_idx
    ON ai_grading_jobs (exam_task_id, status);

-- Result of the AI scoring service, one per submission.
CREATE TABLE IF NOT EXISTS ai_grading_results (
    id              BIGSERIAL PRIMARY KEY,
    submission_id   BIGINT           NOT NULL REFERENCES submissions (id) ON DELETE CASCADE,
    total_score     INTEGER,
    rubric_scores   JSON             NOT NULL DEFAULT '{}',
    step_scores     JSON             NOT NULL DEFAULT '[]',
    markdown_report TEXT             NOT NULL DEFAULT '',
    raw_result      JSON,
    elapsed_sec     DOUBLE PRECISION,
    model_version   TEXT             NOT NULL DEFAULT '',
    scored_at       TIMESTAMPTZ      NOT NULL DEFAULT now(),
    updated_at      TIMESTAMPTZ      NOT NULL DEFAULT now(),
    CONSTRAINT ai_grading_results_submission_key UNIQUE (submission_id)
);

-- Answer-card recognition queue. The paper and the seat are kept as plain ids:
-- a job outlives a deleted paper or a rebuilt seat grid.
CREATE TABLE IF NOT EXISTS omr_answer_jobs (
    id               BIGSERIAL PRIMARY KEY,
    session_id       BIGINT      NOT NULL REFERENCES sessions (id) ON DELETE CASCADE,
    seat_id          BIGINT      NOT NULL,
    submission_id    BIGINT      REFERENCES submissions (id) ON DELETE SET NULL,
    question_bank_id BIGINT      NOT NULL,
    answer_card_key  TEXT        NOT NULL DEFAULT '',
    layout_id        TEXT        NOT NULL DEFAULT '',
    status           TEXT        NOT NULL DEFAULT 'pending',
    algo_base_url    TEXT        NOT NULL DEFAULT '',
    retry_count      INTEGER     NOT NULL DEFAULT 0,
    max_retries      INTEGER     NOT NULL DEFAULT 3,
    error_message    TEXT        NOT NULL DEFAULT '',
    superseded_at    TIMESTAMPTZ,
    created_at       TIMESTAMPTZ NOT NULL DEFAULT now(),
    updated_at       TIMESTAMPTZ NOT NULL DEFAULT now(),
    started_at       TIMESTAMPTZ,
    finished_at      TIMESTAMPTZ
);
CREATE INDEX IF NOT EXISTS omr_answer_jobs_claim_idx
    ON omr_answer_jobs (status, created_at) WHERE superseded_at IS NULL;
CREATE INDEX IF NOT EXISTS omr_answer_jobs_session_seat_idx
    ON omr_answer_jobs (session_id, seat_id);
CREATE INDEX IF NOT EXISTS omr_answer_jobs_submission_idx
    ON omr_answer_jobs (submission_id);

-- Questions recognised by one job; replaced whenever the job's results are saved.
CREATE TABLE IF NOT EXISTS omr_answer_results (
    id              BIGSERIAL PRIMARY KEY,
    job_id          BIGINT      NOT NULL REFERENCES omr_answer_jobs (id) ON DELETE CASCADE,
    session_id      BIGINT      NOT NULL,
    seat_id         BIGINT      NOT NULL,
    question_key    TEXT        NOT NULL,
    detected_answer JSON,
    confidence      REAL        NOT NULL DEFAULT 0,
    needs_review    BOOLEAN     NOT NULL DEFAULT FALSE,
    reviewed_by     BIGINT      REFERENCES users (id) ON DELETE SET NULL,
    created_at      TIMESTAMPTZ NOT NULL DEFAULT now()
);
CREATE INDEX IF NOT EXISTS omr_answer_results_job_idx
    ON omr_answer_results (job_id, question_key);
CREATE INDEX IF NOT EXISTS omr_answer_results_session_seat_idx
    ON omr_answer_results (session_id, seat_id);
