-- Learning analytics: per-student learning states on curriculum nodes and the
-- append-only log of learning evidence. Nodes are sections or knowledge
-- points (node_type + node_id) and semesters are kept as plain ids: a state
-- outlives a deleted semester or node and simply stops matching.

CREATE TABLE IF NOT EXISTS student_learning_states (
    id               BIGSERIAL PRIMARY KEY,
    org_class_id     BIGINT           NOT NULL REFERENCES org_classes (id) ON DELETE CASCADE,
    org_student_id   BIGINT           NOT NULL REFERENCES org_students (id) ON DELETE CASCADE,
    textbook_id      BIGINT           NOT NULL REFERENCES curriculum_textbooks (id) ON DELETE CASCADE,
    semester_id      BIGINT,
    node_type        TEXT             NOT NULL,
    node_id          BIGINT           NOT NULL,
    status           TEXT             NOT NULL DEFAULT 'not_started',
    score            DOUBLE PRECISION,
    remark           TEXT             NOT NULL DEFAULT '',
    source           TEXT             NOT NULL DEFAULT 'manual',
    last_evidence_at TIMESTAMPTZ,
    created_at       TIMESTAMPTZ      NOT NULL DEFAULT now(),
    updated_at       TIMESTAMPTZ      NOT NULL DEFAULT now(),
    -- one state per student, textbook, node and semester; "no semester" is a value of its own
    CONSTRAINT student_learning_states_key
        UNIQUE NULLS NOT DISTINCT (org_student_id, textbook_id, node_type, node_id, semester_id)
);
CREATE INDEX IF NOT EXISTS student_learning_states_class_idx
    ON student_learning_states (org_class_id, textbook_id, semester_id);
CREATE INDEX IF NOT EXISTS student_learning_states_semester_idx
    ON student_learning_states (semester_id);

CREATE TABLE IF NOT EXISTS learning_evidence_events (
    id             BIGSERIAL PRIMARY KEY,
    org_class_id   BIGINT           NOT NULL REFERENCES org_classes (id) ON DELETE CASCADE,
    org_student_id BIGINT           NOT NULL REFERENCES org_students (id) ON DELETE CASCADE,
    textbook_id    BIGINT           REFERENCES curriculum_textbooks (id) ON DELETE SET NULL,
    semester_id    BIGINT,
    node_type      TEXT,
    node_id        BIGINT,
    evidence_type  TEXT             NOT NULL,
    title          TEXT             NOT NULL DEFAULT '',
    detail         TEXT             NOT NULL DEFAULT '',
    score          DOUBLE PRECISION,
    payload        JSONB            NOT NULL DEFAULT '{}',
    occurred_at    TIMESTAMPTZ      NOT NULL DEFAULT now(),
    created_by     BIGINT           REFERENCES users (id) ON DELETE SET NULL,
    created_at     TIMESTAMPTZ      NOT NULL DEFAULT now()
);
CREATE INDEX IF NOT EXISTS learning_evidence_events_class_idx
    ON learning_evidence_events (org_class_id, occurred_at DESC, id DESC);
CREATE INDEX IF NOT EXISTS learning_evidence_events_student_idx
    ON learning_evidence_events (org_student_id, occurred_at DESC);
CREATE INDEX IF NOT EXISTS learning_evidence_events_semester_idx
    ON learning_evidence_events (semester_id);
CREATE INDEX IF NOT EXISTS learning_evidence_events_occurred_idx
    ON learning_evidence_events (occurred_at);
