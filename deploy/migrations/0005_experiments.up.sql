-- Experiment library: experiments, the equipment catalogue with its links to
-- experiments and papers, and template publications to child nodes.

-- Experiments. status is "draft", "enabled" or "disabled"; only drafts are
-- edited or deleted. The JSON documents are queried inside (demo videos,
-- cover image), hence jsonb; NULL documents read as their empty forms and a
-- NULL camera requirement as the default requirements.
CREATE TABLE IF NOT EXISTS experiments (
    id                       BIGSERIAL   PRIMARY KEY,
    name                     TEXT        NOT NULL DEFAULT '',
    subject                  TEXT        NOT NULL DEFAULT '',
    grade_level              TEXT        NOT NULL DEFAULT '',
    grade                    TEXT        NOT NULL DEFAULT '',
    semester_id              BIGINT      REFERENCES school_semesters (id) ON DELETE SET NULL,
    status                   TEXT        NOT NULL DEFAULT 'draft',
    summary                  TEXT        NOT NULL DEFAULT '',
    purpose                  TEXT        NOT NULL DEFAULT '',
    principle                TEXT        NOT NULL DEFAULT '',
    video_category           TEXT        NOT NULL DEFAULT 'demo',
    eyepiece_enabled         BOOLEAN     NOT NULL DEFAULT FALSE,
    camera_requirements_json JSONB,
    steps_json               JSONB       DEFAULT '[]',
    media_json               JSONB       DEFAULT '{}',
    flow_json                JSONB,
    rubric_json              JSONB,
    -- the one saved design snapshot
    design_snapshot_json     JSONB,
    -- the experiment's ID on the upper node it was imported from, and the
    -- publication version last applied
    upper_template_id        BIGINT,
    template_version         INTEGER,
    ai_exp_code              TEXT,
    created_by               BIGINT      REFERENCES users (id) ON DELETE SET NULL,
    enabled_at               TIMESTAMPTZ,
    -- '' for a draft, else "enabled" or "disabled"
    locked_reason            TEXT,
    created_at               TIMESTAMPTZ NOT NULL DEFAULT now(),
    updated_at               TIMESTAMPTZ NOT NULL DEFAULT now(),
    -- resource pack
    resource_code            TEXT,
    base_name                TEXT,
    unit                     TEXT,
    difficulty               TEXT,
    class_type               TEXT,
    safety_level             TEXT,
    resource_source          TEXT,
    duration_minutes         INTEGER,
    tags_json                JSONB,
    variants_json            JSONB,
    teacher_guide_json       JSONB,
    student_guide_json       JSONB,
    student_report_json      JSONB,
    materials_json           JSONB,
    -- virtual (on-screen) experiments
    is_virtual               BOOLEAN,
    virtual_package_json     JSONB
);
CREATE INDEX IF NOT EXISTS experiments_status_idx ON experiments (status, subject);
CREATE INDEX IF NOT EXISTS experiments_semester_idx
    ON experiments (semester_id) WHERE semester_id IS NOT NULL;
CREATE INDEX IF NOT EXISTS experiments_upper_template_idx
    ON experiments (upper_template_id) WHERE upper_template_id IS NOT NULL;
CREATE INDEX IF NOT EXISTS experiments_created_by_idx
    ON experiments (created_by) WHERE created_by IS NOT NULL;

-- Equipment catalogue. subject '' means equipment of every subject. A row
-- that an experiment or a paper links cannot be deleted.
CREATE TABLE IF NOT EXISTS lab_equipment (
    id               BIGSERIAL   PRIMARY KEY,
    name             TEXT        NOT NULL,
    code             TEXT        NOT NULL DEFAULT '',
    subject          TEXT        NOT NULL DEFAULT '',
    category         TEXT        NOT NULL DEFAULT '',
    unit             TEXT        NOT NULL DEFAULT '个',
    remark           TEXT        NOT NULL DEFAULT '',
    status           TEXT        NOT NULL DEFAULT 'enabled',
    sort_order       INTEGER     NOT NULL DEFAULT 0,
    -- NULL reads as "apparatus"
    item_kind        TEXT        DEFAULT 'apparatus',
    has_model_2d     BOOLEAN     DEFAULT FALSE,
    has_model_3d     BOOLEAN     DEFAULT FALSE,
    model_2d_ref     TEXT        DEFAULT '',
    model_3d_ref     TEXT        DEFAULT '',
    model_asset_json JSONB       DEFAULT '{}',
    specs            TEXT        DEFAULT '',
    created_at       TIMESTAMPTZ NOT NULL DEFAULT now(),
    updated_at       TIMESTAMPTZ NOT NULL DEFAULT now()
);
CREATE INDEX IF NOT EXISTS lab_equipment_subject_idx ON lab_equipment (subject);

-- Equipment of an experiment; replaced whole, one row per equipment. The
-- links go with their experiment.
CREATE TABLE IF NOT EXISTS experiment_equipment (
    experiment_id BIGINT  NOT NULL REFERENCES experiments (id) ON DELETE CASCADE,
    equipment_id  BIGINT  NOT NULL REFERENCES lab_equipment (id),
    quantity      INTEGER NOT NULL DEFAULT 1,
    sort_order    INTEGER NOT NULL DEFAULT 0,
    PRIMARY KEY (experiment_id, equipment_id)
);
CREATE INDEX IF NOT EXISTS experiment_equipment_equipment_idx
    ON experiment_equipment (equipment_id);

-- Equipment of a paper (question bank); same rules. The links go with their
-- bank (reference added once the question banks exist).
CREATE TABLE IF NOT EXISTS question_bank_equipment (
    bank_id      BIGINT  NOT NULL,
    equipment_id BIGINT  NOT NULL REFERENCES lab_equipment (id),
    quantity     INTEGER NOT NULL DEFAULT 1,
    sort_order   INTEGER NOT NULL DEFAULT 0,
    PRIMARY KEY (bank_id, equipment_id)
);
CREATE INDEX IF NOT EXISTS question_bank_equipment_equipment_idx
    ON question_bank_equipment (equipment_id);

-- Upper node: one row per publication of an experiment to one child school.
-- version counts 1, 2, 3 ... per experiment and child. The rows go with
-- their experiment and their child (reference to the child registry added
-- once it exists).
CREATE TABLE IF NOT EXISTS template_publications (
    id            BIGSERIAL   PRIMARY KEY,
    experiment_id BIGINT      NOT NULL REFERENCES experiments (id) ON DELETE CASCADE,
    school_id     BIGINT      NOT NULL,
    version       INTEGER     NOT NULL,
    auto_enable   BOOLEAN     NOT NULL DEFAULT FALSE,
    -- "pending" until the child acknowledges, then "delivered"
    status        TEXT        NOT NULL DEFAULT 'pending',
    published_at  TIMESTAMPTZ NOT NULL DEFAULT now(),
    delivered_at  TIMESTAMPTZ,
    -- two simultaneous publishes cannot hand out the same version
    CONSTRAINT template_publications_version_key UNIQUE (experiment_id, school_id, version)
);
CREATE INDEX IF NOT EXISTS template_publications_school_status_idx
    ON template_publications (school_id, status, published_at, id);
CREATE INDEX IF NOT EXISTS template_publications_published_idx
    ON template_publications (published_at DESC, id DESC);
