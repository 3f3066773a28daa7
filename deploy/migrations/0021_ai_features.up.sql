-- AI features: the audit and retrieval knowledge of the natural-language
-- query, the teaching assistant's libraries, documents, slices, quizzes and
-- agents, and the read-only "nl_" views that model-written SQL may read.

-- One row per question asked through the query API.
CREATE TABLE IF NOT EXISTS nl_query_audit (
    id            BIGSERIAL PRIMARY KEY,
    user_id       BIGINT      REFERENCES users (id) ON DELETE SET NULL,
    question      TEXT        NOT NULL DEFAULT '',
    intent        TEXT        NOT NULL DEFAULT '',
    generated_sql TEXT        NOT NULL DEFAULT '',
    row_count     INTEGER     NOT NULL DEFAULT 0,
    execution_ms  INTEGER     NOT NULL DEFAULT 0,
    error         TEXT        NOT NULL DEFAULT '',
    feedback      TEXT        NOT NULL DEFAULT '',
    created_at    TIMESTAMPTZ NOT NULL DEFAULT now()
);
CREATE INDEX IF NOT EXISTS nl_query_audit_user_idx
    ON nl_query_audit (user_id, created_at DESC);

-- Retrieval knowledge with its embedding vector.
CREATE TABLE IF NOT EXISTS nl_knowledge (
    id         BIGSERIAL PRIMARY KEY,
    kind       TEXT        NOT NULL,
    title      TEXT        NOT NULL DEFAULT '',
    content    TEXT        NOT NULL DEFAULT '',
    embedding  JSONB,
    metadata   JSONB       NOT NULL DEFAULT '{}',
    source     TEXT        NOT NULL DEFAULT '',
    is_active  BOOLEAN     NOT NULL DEFAULT TRUE,
    created_at TIMESTAMPTZ NOT NULL DEFAULT now(),
    updated_at TIMESTAMPTZ NOT NULL DEFAULT now(),
    CONSTRAINT nl_knowledge_kind_title_source_key UNIQUE (kind, title, source)
);
CREATE INDEX IF NOT EXISTS nl_knowledge_active_kind_idx
    ON nl_knowledge (is_active, kind);

-- Teaching assistant. A library is "school" (no owner) or "personal"; a
-- document, its slices and quizzes live and die with their library.
CREATE TABLE IF NOT EXISTS teach_libraries (
    id            BIGSERIAL PRIMARY KEY,
    name          TEXT        NOT NULL DEFAULT '',
    scope         TEXT        NOT NULL DEFAULT 'personal',
    owner_user_id BIGINT      REFERENCES users (id) ON DELETE SET NULL,
    created_at    TIMESTAMPTZ NOT NULL DEFAULT now()
);
CREATE INDEX IF NOT EXISTS teach_libraries_owner_idx
    ON teach_libraries (owner_user_id);

CREATE TABLE IF NOT EXISTS teach_documents (
    id         BIGSERIAL PRIMARY KEY,
    library_id BIGINT      NOT NULL REFERENCES teach_libraries (id) ON DELETE CASCADE,
    file_name  TEXT        NOT NULL DEFAULT '',
    object_key TEXT        NOT NULL DEFAULT '',
    format     TEXT        NOT NULL DEFAULT '',
    created_at TIMESTAMPTZ NOT NULL DEFAULT now()
);
CREATE INDEX IF NOT EXISTS teach_documents_library_idx
    ON teach_documents (library_id);

CREATE TABLE IF NOT EXISTS teach_slices (
    id          BIGSERIAL PRIMARY KEY,
    document_id BIGINT      NOT NULL REFERENCES teach_documents (id) ON DELETE CASCADE,
    slice_code  TEXT        NOT NULL DEFAULT '',
    content     TEXT        NOT NULL DEFAULT '',
    location    TEXT        NOT NULL DEFAULT '',
    embedding   JSON,
    created_at  TIMESTAMPTZ NOT NULL DEFAULT now(),
    updated_at  TIMESTAMPTZ NOT NULL DEFAULT now()
);
CREATE INDEX IF NOT EXISTS teach_slices_document_idx
    ON teach_slices (document_id, id);

CREATE TABLE IF NOT EXISTS teach_quizzes (
    id          BIGSERIAL PRIMARY KEY,
    document_id BIGINT      NOT NULL REFERENCES teach_documents (id) ON DELETE CASCADE,
    created_by  BIGINT      REFERENCES users (id) ON DELETE SET NULL,
    created_at  TIMESTAMPTZ NOT NULL DEFAULT now()
);
CREATE INDEX IF NOT EXISTS teach_quizzes_document_idx
    ON teach_quizzes (document_id);

CREATE TABLE IF NOT EXISTS teach_quiz_items (
    id         BIGSERIAL PRIMARY KEY,
    quiz_id    BIGINT NOT NULL REFERENCES teach_quizzes (id) ON DELETE CASCADE,
    slice_code TEXT   NOT NULL DEFAULT '',
    question   TEXT   NOT NULL DEFAULT '',
    answer     TEXT   NOT NULL DEFAULT ''
);
CREATE INDEX IF NOT EXISTS teach_quiz_items_quiz_idx
    ON teach_quiz_items (quiz_id, id);

CREATE TABLE IF NOT EXISTS teach_quiz_attempts (
    id          BIGSERIAL PRIMARY KEY,
    quiz_id     BIGINT      NOT NULL REFERENCES teach_quizzes (id) ON DELETE CASCADE,
    user_id     BIGINT      REFERENCES users (id) ON DELETE SET NULL,
    score       INTEGER     NOT NULL DEFAULT 0,
    total       INTEGER     NOT NULL DEFAULT 0,
    detail_json JSON        NOT NULL DEFAULT '[]',
    created_at  TIMESTAMPTZ NOT NULL DEFAULT now()
);
CREATE INDEX IF NOT EXISTS teach_quiz_attempts_quiz_idx
    ON teach_quiz_attempts (quiz_id, user_id);

CREATE TABLE IF NOT EXISTS teach_agents (
    id            BIGSERIAL PRIMARY KEY,
    name          TEXT        NOT NULL DEFAULT '',
    scene         TEXT        NOT NULL DEFAULT '',
    prompt        TEXT        NOT NULL DEFAULT '',
    library_ids   JSON        NOT NULL DEFAULT '[]',
    visibility    TEXT        NOT NULL DEFAULT 'self',
    owner_user_id BIGINT      REFERENCES users (id) ON DELETE SET NULL,
    create_mode   TEXT        NOT NULL DEFAULT 'llm',
    workflow_json JSON        NOT NULL DEFAULT '{}',
    created_at    TIMESTAMPTZ NOT NULL DEFAULT now()
);
CREATE INDEX IF NOT EXISTS teach_agents_owner_idx
    ON teach_agents (owner_user_id);

CREATE TABLE IF NOT EXISTS teach_agent_runs (
    id           BIGSERIAL PRIMARY KEY,
    agent_id     BIGINT      NOT NULL REFERENCES teach_agents (id) ON DELETE CASCADE,
    user_id      BIGINT      REFERENCES users (id) ON DELETE SET NULL,
    input        TEXT        NOT NULL DEFAULT '',
    node_results JSON        NOT NULL DEFAULT '[]',
    output       TEXT        NOT NULL DEFAULT '',
    created_at   TIMESTAMPTZ NOT NULL DEFAULT now()
);
CREATE INDEX IF NOT EXISTS teach_agent_runs_agent_idx
    ON teach_agent_runs (agent_id, id DESC);

-- ---------------------------------------------------------------------------
-- Read-only query views. Model-written SQL may read these views and nothing
-- else, so they expose only figures and display names (never credentials).
-- A session or exam task belongs to the semester whose date range holds its
-- day; when ranges overlap the semester that started last wins.
-- ---------------------------------------------------------------------------

-- Lesson sessions with their subject, class, teacher, semester and hand-ins.
CREATE OR REPLACE VIEW nl_lesson_stats AS
SELECT s.id                                                        AS session_id,
       s.title                                                     AS title,
       COALESCE(e.subject, '')                                     AS subject,
       s.grade                                                     AS grade,
       s.class_name                                                AS class_name,
       COALESCE(NULLIF(u.display_name, ''), u.username, '')        AS teacher_name,
       COALESCE(sem.name, '')                                      AS semester_name,
       (SELECT COUNT(*) FROM submissions sub WHERE sub.session_id = s.id)::int AS submission_count,
       s.started_at                                                AS started_at
FROM sessions s
LEFT JOIN experiments e ON e.id = s.experiment_id
LEFT JOIN users u ON u.id = s.teacher_user_id
LEFT JOIN LATERAL (
    SELECT ss.name
    FROM school_semesters ss
    WHERE s.created_at::date BETWEEN ss.start_date AND ss.end_date
    ORDER BY ss.start_date DESC, ss.id DESC
    LIMIT 1
) sem ON TRUE
WHERE s.session_type = 'lesson';

-- Per-student exam scores: every handed-in exam submission with its task and
-- the candidate at its seat. avg_score and pass_count are the figures of the
-- candidate's class in the task (pass line 60).
CREATE OR REPLACE VIEW nl_exam_scores AS
WITH exam_session_map AS (
    SELECT sl.id AS exam_slot_id, sl.exam_task_id, sl.session_id
    FROM exam_slots sl
    WHERE sl.session_id IS NOT NULL
    UNION
    SELECT sl.id, sl.exam_task_id, gs.session_id
    FROM exam_slot_group_sessions gs
    JOIN exam_slots sl ON sl.id = gs.exam_slot_id
    WHERE gs.session_id IS NOT NULL
),
scored AS (
    SELECT DISTINCT ON (sub.id)
           t.id                                AS exam_task_id,
           t.name                              AS exam_title,
           t.subject                           AS subject,
           COALESCE(c.grade, '')               AS grade,
           COALESCE(c.class_name, '')          AS class_name,
           COALESCE(c.name, '')                AS student_name,
           COALESCE(c.student_no, '')          AS student_no,
           COALESCE(sub.final_score, sub.score) AS score
    FROM submissions sub
    JOIN exam_session_map m ON m.session_id = sub.session_id
    JOIN exam_tasks t ON t.id = m.exam_task_id
    LEFT JOIN LATERAL (
        SELECT ec.grade, ec.class_name, ec.name, ec.student_no
        FROM exam_candidates ec
        WHERE ec.id = sub.exam_candidate_id
           OR (ec.exam_task_id = m.exam_task_id
               AND ec.seat_no = sub.seat_no
               AND sub.seat_no <> ''
               AND (ec.exam_slot_id IS NULL OR ec.exam_slot_id = m.exam_slot_id))
        ORDER BY (ec.id = sub.exam_candidate_id) DESC NULLS LAST,
                 (ec.exam_slot_id IS NOT NULL) DESC, ec.id
        LIMIT 1
    ) c ON TRUE
    WHERE sub.status IN ('submitted', 'reviewed')
    ORDER BY sub.id
)
SELECT exam_task_id,
       exam_title,
       subject,
       grade,
       class_name,
       student_name,
       student_no,
       score,
       ROUND(AVG(score) OVER w, 2)::numeric                        AS avg_score,
       (COUNT(*) FILTER (WHERE score >= 60) OVER w)::int           AS pass_count
FROM scored
WINDOW w AS (PARTITION BY exam_task_id, grade, class_name);

-- Class summary of the exam scores: one row per exam task and class.
CREATE OR REPLACE VIEW nl_class_exam_stats AS
SELECT exam_task_id,
       exam_title,
       subject,
       grade,
       class_name,
       ''::text                                           AS student_name,
       ''::text                                           AS student_no,
       ROUND(AVG(score))::int                             AS score,
       ROUND(AVG(score), 2)::numeric                      AS avg_score,
       (COUNT(*) FILTER (WHERE score >= 60))::int         AS pass_count,
       COUNT(*)::int                                      AS student_count
FROM nl_exam_scores
GROUP BY exam_task_id, exam_title, subject, grade, class_name;

CREATE OR REPLACE VIEW nl_semester_dim AS
SELECT ss.id, ss.name, ss.is_current
FROM school_semesters ss;

CREATE OR REPLACE VIEW nl_exam_tasks AS
SELECT t.id,
       t.name                      AS title,
       t.status,
       COALESCE(sem.name, '')      AS semester_name
FROM exam_tasks t
LEFT JOIN LATERAL (
    SELECT ss.name
    FROM school_semesters ss
    WHERE COALESCE(t.plan_start_at, t.created_at)::date BETWEEN ss.start_date AND ss.end_date
    ORDER BY ss.start_date DESC, ss.id DESC
    LIMIT 1
) sem ON TRUE;

-- Size of the school's roster: class, student (active), teacher (active) and
-- college counts as metric/value rows.
CREATE OR REPLACE VIEW nl_school_org_scale AS
SELECT 'class_count'::text AS metric, (SELECT COUNT(*) FROM org_classes)::int AS value
UNION ALL
SELECT 'student_count', (SELECT COUNT(*) FROM org_students WHERE is_active)::int
UNION ALL
SELECT 'teacher_count', (SELECT COUNT(*) FROM users WHERE role = 'teacher' AND is_active)::int
UNION ALL
SELECT 'college_count', (SELECT COUNT(*) FROM colleges)::int;

CREATE OR REPLACE VIEW nl_org_classes AS
SELECT oc.id                       AS class_id,
       oc.name                     AS class_name,
       oc.grade                    AS grade,
       COALESCE(mj.name, '')       AS major_name,
       COALESCE(co.name, '')       AS college_name,
       (SELECT COUNT(*) FROM org_students os
         WHERE os.org_class_id = oc.id AND os.is_active)::int AS student_count
FROM org_classes oc
LEFT JOIN majors mj ON mj.id = oc.major_id
LEFT JOIN colleges co ON co.id = mj.college_id;

CREATE OR REPLACE VIEW nl_org_students AS
SELECT os.id                       AS student_id,
       os.student_no               AS student_no,
       os.name                     AS student_name,
       COALESCE(oc.name, '')       AS class_name,
       COALESCE(oc.grade, '')      AS grade,
       COALESCE(mj.name, '')       AS major_name,
       COALESCE(co.name, '')       AS college_name
FROM org_students os
LEFT JOIN org_classes oc ON oc.id = os.org_class_id
LEFT JOIN majors mj ON mj.id = oc.major_id
LEFT JOIN colleges co ON co.id = mj.college_id
WHERE os.is_active;

-- Active staff accounts with their primary role group.
CREATE OR REPLACE VIEW nl_school_staff AS
SELECT u.id                                                  AS user_id,
       COALESCE(NULLIF(u.display_name, ''), u.username)      AS name,
       COALESCE(rg.name, '')                                 AS role_group,
       u.role                                                AS role
FROM users u
LEFT JOIN user_role_groups urg ON urg.user_id = u.id AND urg.is_primary
LEFT JOIN role_groups rg ON rg.id = urg.role_group_id
WHERE u.is_active;

CREATE OR REPLACE VIEW nl_exam_tasks_enriched AS
SELECT t.id,
       t.name                                                          AS title,
       t.subject,
       t.status,
       nt.semester_name,
       (SELECT COUNT(*) FROM exam_candidates ec WHERE ec.exam_task_id = t.id)::int AS candidate_count,
       (SELECT COUNT(*) FROM nl_exam_scores es WHERE es.exam_task_id = t.id)::int  AS submitted_count,
       t.plan_start_at,
       t.created_at
FROM exam_tasks t
JOIN nl_exam_tasks nt ON nt.id = t.id;

-- Lesson sessions and their hand-ins per day of creation (UTC).
CREATE OR REPLACE VIEW nl_lesson_daily_trend AS
SELECT (s.created_at AT TIME ZONE 'UTC')::date AS stat_date,
       COUNT(DISTINCT s.id)::int               AS session_count,
       COUNT(sub.id)::int                      AS submission_count
FROM sessions s
LEFT JOIN submissions sub ON sub.session_id = s.id
WHERE s.session_type = 'lesson'
GROUP BY 1;

-- Upper node: sessions synced from the children.
CREATE OR REPLACE VIEW nl_upper_sessions AS
SELECT rs.name                         AS school_name,
       ss.subject,
       ss.grade,
       ss.class_name,
       COUNT(*)::int                   AS session_count,
       COALESCE(SUM(ss.submitted), 0)::int AS submitted_total
FROM synced_sessions ss
JOIN registered_schools rs ON rs.id = ss.school_id
GROUP BY rs.name, ss.subject, ss.grade, ss.class_name;

-- Upper node: the children's exam analytics reports. pass_rate is a
-- percentage with one decimal.
CREATE OR REPLACE VIEW nl_upper_exam_analytics AS
SELECT rs.name                                                           AS school_name,
       sea.task_name,
       sea.semester_name,
       NULLIF(sea.report_json ->> 'avg_score', '')::numeric              AS avg_score,
       CASE WHEN COALESCE(NULLIF(sea.report_json ->> 'examined_count', '')::numeric, 0) > 0
            THEN ROUND(COALESCE(NULLIF(sea.report_json ->> 'pass_count', '')::numeric, 0) * 100
                       / NULLIF(sea.report_json ->> 'examined_count', '')::numeric, 1)
            ELSE 0
       END                                                               AS pass_rate,
       COALESCE(NULLIF(sea.report_json ->> 'examined_count', '')::numeric, 0)::int AS examined_count
FROM synced_exam_analytics sea
JOIN registered_schools rs ON rs.id = sea.school_id;

-- Upper node: synced sessions and hand-ins per child.
CREATE OR REPLACE VIEW nl_upper_school_summary AS
SELECT rs.name                              AS school_name,
       COUNT(ss.id)::int                    AS session_count,
       COALESCE(SUM(ss.submitted), 0)::int  AS submitted_total
FROM registered_schools rs
LEFT JOIN synced_sessions ss ON ss.school_id = rs.id
WHERE rs.status = 'active'
GROUP BY rs.id, rs.name;

-- Upper node: synced sessions per child and day (the day the session ended,
-- else the day it was synced, in UTC).
CREATE OR REPLACE VIEW nl_upper_daily_trend AS
SELECT rs.name                                                        AS school_name,
       (COALESCE(ss.ended_at, ss.synced_at) AT TIME ZONE 'UTC')::date AS stat_date,
       COUNT(*)::int                                                  AS session_count,
       COALESCE(SUM(ss.submitted), 0)::int                            AS submitted_total
FROM synced_sessions ss
JOIN registered_schools rs ON rs.id = ss.school_id
GROUP BY rs.name, 2;
