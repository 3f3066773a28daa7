-- Exam planning: exam bundles, tasks with their room groups and slots,
-- candidates, seat plans, papers, exam staff and dispatch records. Deleting a
-- task removes everything that hangs on it; deleting a room group removes its
-- slots, seat plans and staff posts and leaves its candidates ungrouped.

CREATE TABLE IF NOT EXISTS exam_bundles (
    id             BIGSERIAL PRIMARY KEY,
    name           TEXT        NOT NULL,
    organizer      TEXT        NOT NULL DEFAULT '',
    remark         TEXT        NOT NULL DEFAULT '',
    plan_start_at  TIMESTAMPTZ,
    plan_end_at    TIMESTAMPTZ,
    created_by     BIGINT      REFERENCES users (id) ON DELETE SET NULL,
    created_at     TIMESTAMPTZ NOT NULL DEFAULT now(),
    updated_at     TIMESTAMPTZ NOT NULL DEFAULT now()
);

-- An exam task. Nullable settings read as: runtime_mode "experimental",
-- recording_enabled true, require_answer_card_upload false, grading_mode
-- "post_exam", grading_score_threshold 5, grading_claim_timeout_minutes 30,
-- grading_review_policy "double", ai_grading_enabled true, omr_enabled false,
-- admission_mode "preplanned", admission_mode_locked false,
-- schedule_policy_json {}.
CREATE TABLE IF NOT EXISTS exam_tasks (
    id                             BIGSERIAL PRIMARY KEY,
    name                           TEXT        NOT NULL,
    subject                        TEXT        NOT NULL DEFAULT '',
    grade_level                    TEXT        NOT NULL DEFAULT '',
    experiment_id                  BIGINT      REFERENCES experiments (id) ON DELETE SET NULL,
    question_bank_id               BIGINT      REFERENCES question_banks (id),
    duration_minutes               INTEGER     NOT NULL DEFAULT 45,
    status                         TEXT        NOT NULL DEFAULT 'draft',
    remark                         TEXT        NOT NULL DEFAULT '',
    plan_start_at                  TIMESTAMPTZ,
    plan_end_at                    TIMESTAMPTZ,
    identity_auth_mode             TEXT        NOT NULL DEFAULT 'none',
    organizer                      TEXT        NOT NULL DEFAULT '',
    exam_type                      TEXT        NOT NULL DEFAULT 'experimental',
    runtime_mode                   TEXT,
    recording_enabled              BOOLEAN,
    require_answer_card_upload     BOOLEAN,
    created_by                     BIGINT      REFERENCES users (id) ON DELETE SET NULL,
    source                         TEXT        NOT NULL DEFAULT 'local',
    -- identities of a task imported from the upper node (no local rows)
    upper_exam_task_id             BIGINT,
    upper_publication_id           BIGINT,
    grading_mode                   TEXT,
    grading_score_threshold        INTEGER,
    grading_claim_timeout_minutes  INTEGER,
    grading_review_policy          TEXT,
    ai_grading_enabled             BOOLEAN,
    omr_enabled                    BOOLEAN,
    bundle_id                      BIGINT      REFERENCES exam_bundles (id) ON DELETE SET NULL,
    admission_mode                 TEXT,
    admission_mode_locked          BOOLEAN,
    schedule_policy_json           JSONB,
    dispatched_at                  TIMESTAMPTZ,
    dispatched_by                  BIGINT      REFERENCES users (id) ON DELETE SET NULL,
    summary_refresh_pending        BOOLEAN     NOT NULL DEFAULT false,
    created_at                     TIMESTAMPTZ NOT NULL DEFAULT now(),
    updated_at                     TIMESTAMPTZ NOT NULL DEFAULT now()
);

CREATE INDEX IF NOT EXISTS idx_exam_tasks_status ON exam_tasks (status);
CREATE INDEX IF NOT EXISTS idx_exam_tasks_experiment ON exam_tasks (experiment_id);
CREATE INDEX IF NOT EXISTS idx_exam_tasks_question_bank ON exam_tasks (question_bank_id);
CREATE INDEX IF NOT EXISTS idx_exam_tasks_bundle ON exam_tasks (bundle_id);
CREATE INDEX IF NOT EXISTS idx_exam_tasks_upper ON exam_tasks (upper_exam_task_id);
CREATE INDEX IF NOT EXISTS idx_exam_tasks_summary_pending
    ON exam_tasks (id) WHERE summary_refresh_pending;

-- A room group of a task, bound to at most one laboratory room.
CREATE TABLE IF NOT EXISTS exam_groups (
    id             BIGSERIAL PRIMARY KEY,
    exam_task_id   BIGINT      NOT NULL REFERENCES exam_tasks (id) ON DELETE CASCADE,
    name           TEXT        NOT NULL DEFAULT '',
    grade          TEXT        NOT NULL DEFAULT '',
    class_name     TEXT        NOT NULL DEFAULT '',
    lab_id         BIGINT      REFERENCES labs (id) ON DELETE SET NULL,
    paper_subject  TEXT        NOT NULL DEFAULT '',
    plan_start_at  TIMESTAMPTZ,
    plan_end_at    TIMESTAMPTZ,
    student_count  INTEGER     NOT NULL DEFAULT 0,
    sort_order     INTEGER     NOT NULL DEFAULT 0,
    remark         TEXT        NOT NULL DEFAULT '',
    created_at     TIMESTAMPTZ NOT NULL DEFAULT now(),
    updated_at     TIMESTAMPTZ NOT NULL DEFAULT now()
);

CREATE INDEX IF NOT EXISTS idx_exam_groups_task ON exam_groups (exam_task_id, sort_order, id);
CREATE INDEX IF NOT EXISTS idx_exam_groups_lab ON exam_groups (lab_id);

-- One scheduled run of a room group. session_id is the first exam session
-- created for the slot. NULL checkin_status reads as "not_open", NULL
-- venue_pool as false.
CREATE TABLE IF NOT EXISTS exam_slots (
    id                  BIGSERIAL PRIMARY KEY,
    exam_task_id        BIGINT      NOT NULL REFERENCES exam_tasks (id) ON DELETE CASCADE,
    exam_group_id       BIGINT      NOT NULL REFERENCES exam_groups (id) ON DELETE CASCADE,
    slot_no             INTEGER     NOT NULL DEFAULT 0,
    title               TEXT        NOT NULL DEFAULT '',
    scheduled_start_at  TIMESTAMPTZ,
    status              TEXT        NOT NULL DEFAULT 'planned',
    session_id          BIGINT      REFERENCES sessions (id) ON DELETE SET NULL,
    checkin_status      TEXT,
    checkin_opened_at   TIMESTAMPTZ,
    checkin_closed_at   TIMESTAMPTZ,
    venue_pool          BOOLEAN,
    created_at          TIMESTAMPTZ NOT NULL DEFAULT now(),
    updated_at          TIMESTAMPTZ NOT NULL DEFAULT now()
);

CREATE INDEX IF NOT EXISTS idx_exam_slots_task ON exam_slots (exam_task_id, slot_no, id);
CREATE INDEX IF NOT EXISTS idx_exam_slots_group ON exam_slots (exam_group_id, slot_no);
CREATE INDEX IF NOT EXISTS idx_exam_slots_session ON exam_slots (session_id);
CREATE INDEX IF NOT EXISTS idx_exam_slots_scheduled
    ON exam_slots (scheduled_start_at) WHERE session_id IS NOT NULL;

-- A candidate of a task. Student numbers are unique within a task when set;
-- seat numbers repeat across slots and groups.
CREATE TABLE IF NOT EXISTS exam_candidates (
    id                   BIGSERIAL PRIMARY KEY,
    exam_task_id         BIGINT      NOT NULL REFERENCES exam_tasks (id) ON DELETE CASCADE,
    exam_group_id        BIGINT      REFERENCES exam_groups (id) ON DELETE SET NULL,
    exam_slot_id         BIGINT      REFERENCES exam_slots (id) ON DELETE SET NULL,
    student_identity_id  BIGINT      REFERENCES student_identities (id) ON DELETE SET NULL,
    student_no           TEXT        NOT NULL DEFAULT '',
    name                 TEXT        NOT NULL DEFAULT '',
    grade                TEXT        NOT NULL DEFAULT '',
    class_name           TEXT        NOT NULL DEFAULT '',
    seat_no              TEXT        NOT NULL DEFAULT '',
    draw_order           INTEGER     NOT NULL DEFAULT 0,
    exam_subject         TEXT        NOT NULL DEFAULT '',
    question_bank_id     BIGINT      REFERENCES question_banks (id),
    exam_site_name       TEXT        NOT NULL DEFAULT '',
    home_school_name     TEXT        NOT NULL DEFAULT '',
    id_card_no           TEXT        NOT NULL DEFAULT '',
    registration_no      TEXT        NOT NULL DEFAULT '',
    admission_ticket_no  TEXT        NOT NULL DEFAULT '',
    student_record_no    TEXT        NOT NULL DEFAULT '',
    gender               TEXT        NOT NULL DEFAULT '',
    ethnicity            TEXT        NOT NULL DEFAULT '',
    remark               TEXT        NOT NULL DEFAULT '',
    photo_object_key     TEXT        NOT NULL DEFAULT '',
    late_added           BOOLEAN     NOT NULL DEFAULT false,
    late_add_reason      TEXT        NOT NULL DEFAULT '',
    late_added_by        BIGINT      REFERENCES users (id) ON DELETE SET NULL,
    field_corrected      BOOLEAN     NOT NULL DEFAULT false,
    last_correct_reason  TEXT        NOT NULL DEFAULT '',
    last_corrected_by    BIGINT      REFERENCES users (id) ON DELETE SET NULL,
    last_corrected_at    TIMESTAMPTZ,
    created_at           TIMESTAMPTZ NOT NULL DEFAULT now(),
    updated_at           TIMESTAMPTZ NOT NULL DEFAULT now()
);

CREATE UNIQUE INDEX IF NOT EXISTS uq_exam_candidates_task_student_no
    ON exam_candidates (exam_task_id, student_no) WHERE student_no <> '';
CREATE INDEX IF NOT EXISTS idx_exam_candidates_task_group ON exam_candidates (exam_task_id, exam_group_id, seat_no);
CREATE INDEX IF NOT EXISTS idx_exam_candidates_slot ON exam_candidates (exam_slot_id, seat_no);
CREATE INDEX IF NOT EXISTS idx_exam_candidates_group ON exam_candidates (exam_group_id);
CREATE INDEX IF NOT EXISTS idx_exam_candidates_identity ON exam_candidates (student_identity_id);
CREATE INDEX IF NOT EXISTS idx_exam_candidates_bank ON exam_candidates (question_bank_id);

-- Audit of exam-day corrections of a candidate's identity fields.
CREATE TABLE IF NOT EXISTS exam_candidate_corrections (
    id                 BIGSERIAL PRIMARY KEY,
    exam_task_id       BIGINT      NOT NULL REFERENCES exam_tasks (id) ON DELETE CASCADE,
    exam_candidate_id  BIGINT      NOT NULL REFERENCES exam_candidates (id) ON DELETE CASCADE,
    corrected_by       BIGINT      REFERENCES users (id) ON DELETE SET NULL,
    reason             TEXT        NOT NULL DEFAULT '',
    changes_json       JSONB       NOT NULL DEFAULT '{}',
    created_at         TIMESTAMPTZ NOT NULL DEFAULT now()
);

CREATE INDEX IF NOT EXISTS idx_exam_candidate_corrections_candidate
    ON exam_candidate_corrections (exam_candidate_id);
CREATE INDEX IF NOT EXISTS idx_exam_candidate_corrections_task
    ON exam_candidate_corrections (exam_task_id);

-- The seats a room group uses, each with an optional planned paper.
CREATE TABLE IF NOT EXISTS exam_group_seat_plans (
    id                BIGSERIAL PRIMARY KEY,
    exam_task_id      BIGINT      NOT NULL REFERENCES exam_tasks (id) ON DELETE CASCADE,
    exam_group_id     BIGINT      NOT NULL REFERENCES exam_groups (id) ON DELETE CASCADE,
    seat_no           TEXT        NOT NULL,
    question_bank_id  BIGINT      REFERENCES question_banks (id),
    remark            TEXT        NOT NULL DEFAULT '',
    created_at        TIMESTAMPTZ NOT NULL DEFAULT now(),
    updated_at        TIMESTAMPTZ NOT NULL DEFAULT now(),
    CONSTRAINT uq_exam_group_seat_plans_group_seat UNIQUE (exam_group_id, seat_no)
);

CREATE INDEX IF NOT EXISTS idx_exam_group_seat_plans_task ON exam_group_seat_plans (exam_task_id);
CREATE INDEX IF NOT EXISTS idx_exam_group_seat_plans_bank ON exam_group_seat_plans (question_bank_id);

-- The papers of a task: a bank is at most once a paper of a task.
CREATE TABLE IF NOT EXISTS exam_task_papers (
    id                BIGSERIAL PRIMARY KEY,
    exam_task_id      BIGINT      NOT NULL REFERENCES exam_tasks (id) ON DELETE CASCADE,
    paper_subject     TEXT        NOT NULL DEFAULT '',
    question_bank_id  BIGINT      NOT NULL REFERENCES question_banks (id),
    sort_order        INTEGER     NOT NULL DEFAULT 1,
    created_at        TIMESTAMPTZ NOT NULL DEFAULT now(),
    CONSTRAINT uq_exam_task_papers_task_bank UNIQUE (exam_task_id, question_bank_id)
);

CREATE INDEX IF NOT EXISTS idx_exam_task_papers_bank ON exam_task_papers (question_bank_id);

-- Proctor posts: one post per user and room group.
CREATE TABLE IF NOT EXISTS exam_group_proctors (
    id             BIGSERIAL PRIMARY KEY,
    exam_task_id   BIGINT      NOT NULL REFERENCES exam_tasks (id) ON DELETE CASCADE,
    exam_group_id  BIGINT      NOT NULL REFERENCES exam_groups (id) ON DELETE CASCADE,
    user_id        BIGINT      NOT NULL REFERENCES users (id) ON DELETE CASCADE,
    role           TEXT        NOT NULL DEFAULT 'proctor',
    created_at     TIMESTAMPTZ NOT NULL DEFAULT now(),
    CONSTRAINT uq_exam_group_proctors_group_user UNIQUE (exam_group_id, user_id)
);

CREATE INDEX IF NOT EXISTS idx_exam_group_proctors_task ON exam_group_proctors (exam_task_id, user_id);
CREATE INDEX IF NOT EXISTS idx_exam_group_proctors_user ON exam_group_proctors (user_id);

-- Grader posts; a NULL group marks the whole task. One post per user and
-- group, and one whole-task post per user and task. NULL grading_role reads
-- as "grader".
CREATE TABLE IF NOT EXISTS exam_group_graders (
    id             BIGSERIAL PRIMARY KEY,
    exam_task_id   BIGINT      NOT NULL REFERENCES exam_tasks (id) ON DELETE CASCADE,
    exam_group_id  BIGINT      REFERENCES exam_groups (id) ON DELETE CASCADE,
    user_id        BIGINT      NOT NULL REFERENCES users (id) ON DELETE CASCADE,
    grading_role   TEXT,
    created_at     TIMESTAMPTZ NOT NULL DEFAULT now(),
    CONSTRAINT uq_exam_group_graders_group_user UNIQUE (exam_group_id, user_id)
);

CREATE UNIQUE INDEX IF NOT EXISTS uq_exam_group_graders_task_user
    ON exam_group_graders (exam_task_id, user_id) WHERE exam_group_id IS NULL;
CREATE INDEX IF NOT EXISTS idx_exam_group_graders_task ON exam_group_graders (exam_task_id, user_id);
CREATE INDEX IF NOT EXISTS idx_exam_group_graders_user ON exam_group_graders (user_id);

-- Draw-desk posts; a NULL group is the task's central draw desk. One post
-- per user and group, and one central-desk post per user and task.
CREATE TABLE IF NOT EXISTS exam_group_draw_staff (
    id             BIGSERIAL PRIMARY KEY,
    exam_task_id   BIGINT      NOT NULL REFERENCES exam_tasks (id) ON DELETE CASCADE,
    exam_group_id  BIGINT      REFERENCES exam_groups (id) ON DELETE CASCADE,
    user_id        BIGINT      NOT NULL REFERENCES users (id) ON DELETE CASCADE,
    created_at     TIMESTAMPTZ NOT NULL DEFAULT now(),
    CONSTRAINT uq_exam_group_draw_staff_group_user UNIQUE (exam_group_id, user_id)
);

CREATE UNIQUE INDEX IF NOT EXISTS uq_exam_group_draw_staff_task_user
    ON exam_group_draw_staff (exam_task_id, user_id) WHERE exam_group_id IS NULL;
CREATE INDEX IF NOT EXISTS idx_exam_group_draw_staff_task ON exam_group_draw_staff (exam_task_id, user_id);
CREATE INDEX IF NOT EXISTS idx_exam_group_draw_staff_user ON exam_group_draw_staff (user_id);

-- Dispatched posts. exam_group_id and group_name are a snapshot taken at
-- dispatch time (0 and "总抽签台" for the central desk), not a reference.
CREATE TABLE IF NOT EXISTS exam_task_dispatches (
    id             BIGSERIAL PRIMARY KEY,
    exam_task_id   BIGINT      NOT NULL REFERENCES exam_tasks (id) ON DELETE CASCADE,
    target_role    TEXT        NOT NULL,
    user_id        BIGINT      NOT NULL REFERENCES users (id) ON DELETE CASCADE,
    exam_group_id  BIGINT,
    group_name     TEXT        NOT NULL DEFAULT '',
    dispatched_at  TIMESTAMPTZ NOT NULL DEFAULT now(),
    dispatched_by  BIGINT      REFERENCES users (id) ON DELETE SET NULL
);

CREATE INDEX IF NOT EXISTS idx_exam_task_dispatches_task ON exam_task_dispatches (exam_task_id, target_role);
CREATE INDEX IF NOT EXISTS idx_exam_task_dispatches_user ON exam_task_dispatches (user_id, target_role);
