-- Curriculum and teaching resources: the curriculum tree from edition series to
-- knowledge points, interdisciplinary activities, lesson plans, review
-- templates, rubric dimension catalogues, teaching scenarios with their
-- materials and questions, and the science courseware library.

-- Edition series of textbooks.
CREATE TABLE IF NOT EXISTS curriculum_edition_series (
    id             BIGSERIAL PRIMARY KEY,
    code           TEXT        NOT NULL,
    subject_code   TEXT        NOT NULL DEFAULT '',
    school_segment TEXT        NOT NULL DEFAULT 'junior',
    publisher      TEXT        NOT NULL DEFAULT '',
    series_name    TEXT        NOT NULL DEFAULT '',
    region_scope   TEXT        NOT NULL DEFAULT 'national',
    edition_year   INTEGER,
    sort_order     INTEGER     NOT NULL DEFAULT 0,
    enabled        BOOLEAN     NOT NULL DEFAULT TRUE,
    remark         TEXT        NOT NULL DEFAULT '',
    created_at     TIMESTAMPTZ NOT NULL DEFAULT now(),
    updated_at     TIMESTAMPTZ NOT NULL DEFAULT now(),
    CONSTRAINT curriculum_edition_series_code_key UNIQUE (code)
);
CREATE INDEX IF NOT EXISTS curriculum_edition_series_subject_idx
    ON curriculum_edition_series (subject_code, school_segment);

-- Textbooks; deleting a series takes its books out of it.
CREATE TABLE IF NOT EXISTS curriculum_textbooks (
    id              BIGSERIAL PRIMARY KEY,
    code            TEXT        NOT NULL,
    subject_code    TEXT        NOT NULL DEFAULT '',
    name            TEXT        NOT NULL DEFAULT '',
    publisher       TEXT        NOT NULL DEFAULT '',
    grade           TEXT        NOT NULL DEFAULT '',
    volume          TEXT        NOT NULL DEFAULT '',
    edition_year    INTEGER,
    isbn            TEXT,
    edition_label   TEXT,
    print_year      INTEGER,
    print_seq       INTEGER,
    standard_year   INTEGER,
    full_title      TEXT,
    editors         TEXT,
    cover_url       TEXT,
    adopted_regions TEXT,
    stage           TEXT        NOT NULL DEFAULT 'compulsory',
    school_segment  TEXT                 DEFAULT 'junior',
    series_id       BIGINT      REFERENCES curriculum_edition_series (id) ON DELETE SET NULL,
    sort_order      INTEGER     NOT NULL DEFAULT 0,
    enabled         BOOLEAN     NOT NULL DEFAULT TRUE,
    remark          TEXT        NOT NULL DEFAULT '',
    created_at      TIMESTAMPTZ NOT NULL DEFAULT now(),
    updated_at      TIMESTAMPTZ NOT NULL DEFAULT now(),
    CONSTRAINT curriculum_textbooks_code_key UNIQUE (code)
);
CREATE INDEX IF NOT EXISTS curriculum_textbooks_subject_idx
    ON curriculum_textbooks (subject_code, school_segment);
CREATE INDEX IF NOT EXISTS curriculum_textbooks_series_idx
    ON curriculum_textbooks (series_id);

-- Chapters ("units") of a textbook; the tree below a textbook goes with it.
CREATE TABLE IF NOT EXISTS curriculum_units (
    id           BIGSERIAL PRIMARY KEY,
    textbook_id  BIGINT      NOT NULL REFERENCES curriculum_textbooks (id) ON DELETE CASCADE,
    code         TEXT        NOT NULL,
    seq          INTEGER     NOT NULL DEFAULT 0,
    title        TEXT        NOT NULL DEFAULT '',
    summary      TEXT        NOT NULL DEFAULT '',
    content_json JSON                 DEFAULT '{}',
    sort_order   INTEGER     NOT NULL DEFAULT 0,
    enabled      BOOLEAN     NOT NULL DEFAULT TRUE,
    created_at   TIMESTAMPTZ NOT NULL DEFAULT now(),
    updated_at   TIMESTAMPTZ NOT NULL DEFAULT now(),
    CONSTRAINT curriculum_units_textbook_code_key UNIQUE (textbook_id, code)
);

CREATE TABLE IF NOT EXISTS curriculum_sections (
    id         BIGSERIAL PRIMARY KEY,
    chapter_id BIGINT      NOT NULL REFERENCES curriculum_units (id) ON DELETE CASCADE,
    code       TEXT        NOT NULL,
    seq        INTEGER     NOT NULL DEFAULT 0,
    title      TEXT        NOT NULL DEFAULT '',
    summary    TEXT        NOT NULL DEFAULT '',
    sort_order INTEGER     NOT NULL DEFAULT 0,
    enabled    BOOLEAN     NOT NULL DEFAULT TRUE,
    created_at TIMESTAMPTZ NOT NULL DEFAULT now(),
    updated_at TIMESTAMPTZ NOT NULL DEFAULT now(),
    CONSTRAINT curriculum_sections_chapter_code_key UNIQUE (chapter_id, code)
);

-- Knowledge points hang under a chapter and optionally one of its sections;
-- deleting the section leaves them directly under the chapter.
CREATE TABLE IF NOT EXISTS curriculum_knowledge_points (
    id                  BIGSERIAL PRIMARY KEY,
    chapter_id          BIGINT      NOT NULL REFERENCES curriculum_units (id) ON DELETE CASCADE,
    section_id          BIGINT      REFERENCES curriculum_sections (id) ON DELETE SET NULL,
    code                TEXT        NOT NULL,
    title               TEXT        NOT NULL DEFAULT '',
    seq                 INTEGER     NOT NULL DEFAULT 0,
    summary             TEXT        NOT NULL DEFAULT '',
    experiment_bindable BOOLEAN     NOT NULL DEFAULT FALSE,
    sort_order          INTEGER     NOT NULL DEFAULT 0,
    enabled             BOOLEAN     NOT NULL DEFAULT TRUE,
    created_at          TIMESTAMPTZ NOT NULL DEFAULT now(),
    updated_at          TIMESTAMPTZ NOT NULL DEFAULT now(),
    CONSTRAINT curriculum_knowledge_points_chapter_code_key UNIQUE (chapter_id, code)
);
CREATE INDEX IF NOT EXISTS curriculum_knowledge_points_section_idx
    ON curriculum_knowledge_points (section_id);

-- Experiments linked to a knowledge point (at most four, sort order 10..40).
-- The experiment is kept as a plain id: links of a deleted experiment are
-- skipped by the readers.
CREATE TABLE IF NOT EXISTS curriculum_kp_experiments (
    id                 BIGSERIAL PRIMARY KEY,
    knowledge_point_id BIGINT      NOT NULL REFERENCES curriculum_knowledge_points (id) ON DELETE CASCADE,
    experiment_id      BIGINT      NOT NULL,
    sort_order         INTEGER     NOT NULL DEFAULT 10,
    created_at         TIMESTAMPTZ NOT NULL DEFAULT now(),
    CONSTRAINT curriculum_kp_experiments_kp_experiment_key UNIQUE (knowledge_point_id, experiment_id)
);
CREATE INDEX IF NOT EXISTS curriculum_kp_experiments_experiment_idx
    ON curriculum_kp_experiments (experiment_id);

-- Interdisciplinary activities; the JSON columns hold JSON arrays.
CREATE TABLE IF NOT EXISTS interdisciplinary_activities (
    id               BIGSERIAL PRIMARY KEY,
    code             TEXT        NOT NULL,
    title            TEXT        NOT NULL DEFAULT '',
    subjects_json    JSON        NOT NULL DEFAULT '[]',
    stage            TEXT        NOT NULL DEFAULT 'junior',
    grade            TEXT        NOT NULL DEFAULT '',
    goal             TEXT        NOT NULL DEFAULT '',
    description      TEXT        NOT NULL DEFAULT '',
    steps_json       JSON        NOT NULL DEFAULT '[]',
    equipment_json   JSON        NOT NULL DEFAULT '[]',
    unit_codes_json  JSON        NOT NULL DEFAULT '[]',
    duration_minutes INTEGER     NOT NULL DEFAULT 45,
    review_status    TEXT        NOT NULL DEFAULT 'published',
    sort_order       INTEGER     NOT NULL DEFAULT 0,
    enabled          BOOLEAN     NOT NULL DEFAULT TRUE,
    remark           TEXT        NOT NULL DEFAULT '',
    created_at       TIMESTAMPTZ NOT NULL DEFAULT now(),
    updated_at       TIMESTAMPTZ NOT NULL DEFAULT now(),
    CONSTRAINT interdisciplinary_activities_code_key UNIQUE (code)
);

-- Lesson plans. The experiment and the creator may disappear; the plan stays.
CREATE TABLE IF NOT EXISTS lesson_plans (
    id            BIGSERIAL PRIMARY KEY,
    name          TEXT        NOT NULL DEFAULT '',
    subject       TEXT        NOT NULL DEFAULT '',
    grade_level   TEXT        NOT NULL DEFAULT '',
    summary       TEXT        NOT NULL DEFAULT '',
    status        TEXT        NOT NULL DEFAULT 'draft',
    is_sample     BOOLEAN              DEFAULT FALSE,
    design_type   TEXT                 DEFAULT 'subject',
    experiment_id BIGINT,
    sections_json JSON        NOT NULL DEFAULT '[]',
    created_by    BIGINT      REFERENCES users (id) ON DELETE SET NULL,
    published_at  TIMESTAMPTZ,
    created_at    TIMESTAMPTZ NOT NULL DEFAULT now(),
    updated_at    TIMESTAMPTZ NOT NULL DEFAULT now()
);
CREATE INDEX IF NOT EXISTS lesson_plans_status_idx
    ON lesson_plans (status, subject);
CREATE INDEX IF NOT EXISTS lesson_plans_updated_idx
    ON lesson_plans (updated_at DESC, id DESC);

-- Experiments linked to a lesson plan, removed with the plan.
CREATE TABLE IF NOT EXISTS lesson_plan_experiments (
    id             BIGSERIAL PRIMARY KEY,
    lesson_plan_id BIGINT      NOT NULL REFERENCES lesson_plans (id) ON DELETE CASCADE,
    experiment_id  BIGINT      NOT NULL,
    sort_order     INTEGER     NOT NULL DEFAULT 0,
    created_at     TIMESTAMPTZ NOT NULL DEFAULT now(),
    CONSTRAINT lesson_plan_experiments_plan_experiment_key UNIQUE (lesson_plan_id, experiment_id)
);
CREATE INDEX IF NOT EXISTS lesson_plan_experiments_experiment_idx
    ON lesson_plan_experiments (experiment_id);

-- Comment templates for reviews of submissions and review broadcasts.
CREATE TABLE IF NOT EXISTS review_templates (
    id            BIGSERIAL PRIMARY KEY,
    name          TEXT        NOT NULL DEFAULT '',
    category      TEXT        NOT NULL DEFAULT 'submission',
    title         TEXT        NOT NULL DEFAULT '',
    body          TEXT        NOT NULL DEFAULT '',
    experiment_id BIGINT,
    created_by    BIGINT      REFERENCES users (id) ON DELETE SET NULL,
    sort_order    INTEGER     NOT NULL DEFAULT 0,
    created_at    TIMESTAMPTZ NOT NULL DEFAULT now(),
    updated_at    TIMESTAMPTZ NOT NULL DEFAULT now()
);
CREATE INDEX IF NOT EXISTS review_templates_category_idx
    ON review_templates (category, sort_order, id);
CREATE INDEX IF NOT EXISTS review_templates_experiment_idx
    ON review_templates (experiment_id);

-- Rubric dimension catalogues. Codes are upper case and unique; a literacy
-- dimension names a subject of the catalogue.
CREATE TABLE IF NOT EXISTS assessment_dimensions (
    id           BIGSERIAL PRIMARY KEY,
    code         TEXT        NOT NULL,
    name         TEXT        NOT NULL DEFAULT '',
    dim_type     TEXT        NOT NULL DEFAULT 'ability',
    subject_code TEXT        REFERENCES subjects (code),
    stage        TEXT        NOT NULL DEFAULT '',
    description  TEXT        NOT NULL DEFAULT '',
    sort_order   INTEGER     NOT NULL DEFAULT 0,
    enabled      BOOLEAN     NOT NULL DEFAULT TRUE,
    remark       TEXT        NOT NULL DEFAULT '',
    created_at   TIMESTAMPTZ NOT NULL DEFAULT now(),
    updated_at   TIMESTAMPTZ NOT NULL DEFAULT now(),
    CONSTRAINT assessment_dimensions_code_key UNIQUE (code)
);
CREATE INDEX IF NOT EXISTS assessment_dimensions_type_idx
    ON assessment_dimensions (dim_type, sort_order, id);

CREATE TABLE IF NOT EXISTS material_collection_dimensions (
    id          BIGSERIAL PRIMARY KEY,
    code        TEXT        NOT NULL,
    name        TEXT        NOT NULL DEFAULT '',
    description TEXT        NOT NULL DEFAULT '',
    sort_order  INTEGER     NOT NULL DEFAULT 0,
    enabled     BOOLEAN     NOT NULL DEFAULT TRUE,
    remark      TEXT        NOT NULL DEFAULT '',
    created_at  TIMESTAMPTZ NOT NULL DEFAULT now(),
    updated_at  TIMESTAMPTZ NOT NULL DEFAULT now(),
    CONSTRAINT material_collection_dimensions_code_key UNIQUE (code)
);

CREATE TABLE IF NOT EXISTS process_eval_dimensions (
    id          BIGSERIAL PRIMARY KEY,
    code        TEXT        NOT NULL,
    name        TEXT        NOT NULL DEFAULT '',
    description TEXT        NOT NULL DEFAULT '',
    sort_order  INTEGER     NOT NULL DEFAULT 0,
    enabled     BOOLEAN     NOT NULL DEFAULT TRUE,
    remark      TEXT        NOT NULL DEFAULT '',
    created_at  TIMESTAMPTZ NOT NULL DEFAULT now(),
    updated_at  TIMESTAMPTZ NOT NULL DEFAULT now(),
    CONSTRAINT process_eval_dimensions_code_key UNIQUE (code)
);

-- Teaching scenarios; the three code lists are JSON values.
CREATE TABLE IF NOT EXISTS teaching_scenarios (
    id                            BIGSERIAL PRIMARY KEY,
    code                          TEXT        NOT NULL,
    title                         TEXT        NOT NULL DEFAULT '',
    subject_code                  TEXT        NOT NULL REFERENCES subjects (code),
    stage                         TEXT        NOT NULL DEFAULT 'compulsory',
    grade                         TEXT        NOT NULL DEFAULT '',
    scene_type                    TEXT        NOT NULL DEFAULT 'life',
    scenario_text                 TEXT        NOT NULL DEFAULT '',
    driving_question              TEXT        NOT NULL DEFAULT '',
    dimension_codes_json          JSON        NOT NULL DEFAULT '[]',
    material_dimension_codes_json JSON                 DEFAULT '[]',
    process_dimension_codes_json  JSON                 DEFAULT '[]',
    is_sample                     BOOLEAN     NOT NULL DEFAULT TRUE,
    sort_order                    INTEGER     NOT NULL DEFAULT 0,
    enabled                       BOOLEAN     NOT NULL DEFAULT TRUE,
    remark                        TEXT        NOT NULL DEFAULT '',
    created_at                    TIMESTAMPTZ NOT NULL DEFAULT now(),
    updated_at                    TIMESTAMPTZ NOT NULL DEFAULT now(),
    CONSTRAINT teaching_scenarios_code_key UNIQUE (code)
);
CREATE INDEX IF NOT EXISTS teaching_scenarios_subject_idx
    ON teaching_scenarios (subject_code, sort_order, id);

-- Materials of a scenario, removed with it.
CREATE TABLE IF NOT EXISTS teaching_scenario_materials (
    id                   BIGSERIAL PRIMARY KEY,
    scenario_id          BIGINT      NOT NULL REFERENCES teaching_scenarios (id) ON DELETE CASCADE,
    code                 TEXT        NOT NULL,
    title                TEXT        NOT NULL DEFAULT '',
    source_name          TEXT        NOT NULL DEFAULT '',
    source_url           TEXT        NOT NULL DEFAULT '',
    summary              TEXT        NOT NULL DEFAULT '',
    dimension_codes_json JSON        NOT NULL DEFAULT '[]',
    sort_order           INTEGER     NOT NULL DEFAULT 0,
    enabled              BOOLEAN     NOT NULL DEFAULT TRUE,
    remark               TEXT        NOT NULL DEFAULT '',
    created_at           TIMESTAMPTZ NOT NULL DEFAULT now(),
    updated_at           TIMESTAMPTZ NOT NULL DEFAULT now(),
    CONSTRAINT teaching_scenario_materials_code_key UNIQUE (code)
);
CREATE INDEX IF NOT EXISTS teaching_scenario_materials_scenario_idx
    ON teaching_scenario_materials (scenario_id, sort_order, id);

-- Scenario-based exam questions.
CREATE TABLE IF NOT EXISTS scenario_question_items (
    id            BIGSERIAL PRIMARY KEY,
    code          TEXT        NOT NULL,
    title         TEXT        NOT NULL DEFAULT '',
    subject_code  TEXT        NOT NULL REFERENCES subjects (code),
    stage         TEXT        NOT NULL DEFAULT 'compulsory',
    grade         TEXT        NOT NULL DEFAULT '',
    exam_scope    TEXT        NOT NULL DEFAULT 'zhongkao',
    question_type TEXT        NOT NULL DEFAULT 'choice',
    difficulty    TEXT        NOT NULL DEFAULT 'medium',
    scenario_text TEXT        NOT NULL DEFAULT '',
    stem          TEXT        NOT NULL DEFAULT '',
    options_json  JSON        NOT NULL DEFAULT '[]',
    answer_json   JSON        NOT NULL DEFAULT '{}',
    analysis      TEXT        NOT NULL DEFAULT '',
    is_sample     BOOLEAN     NOT NULL DEFAULT TRUE,
    sort_order    INTEGER     NOT NULL DEFAULT 0,
    enabled       BOOLEAN     NOT NULL DEFAULT TRUE,
    remark        TEXT        NOT NULL DEFAULT '',
    created_at    TIMESTAMPTZ NOT NULL DEFAULT now(),
    updated_at    TIMESTAMPTZ NOT NULL DEFAULT now(),
    CONSTRAINT scenario_question_items_code_key UNIQUE (code)
);
CREATE INDEX IF NOT EXISTS scenario_question_items_subject_idx
    ON scenario_question_items (subject_code, difficulty);

-- Science courseware library; rows are put in by the operator, the server
-- only reads them.
CREATE TABLE IF NOT EXISTS science_resources (
    id            BIGSERIAL PRIMARY KEY,
    code          TEXT        NOT NULL DEFAULT '',
    title         TEXT        NOT NULL DEFAULT '',
    resource_type TEXT        NOT NULL DEFAULT 'courseware',
    domain        TEXT        NOT NULL DEFAULT '',
    grade         TEXT        NOT NULL DEFAULT '',
    unit_name     TEXT        NOT NULL DEFAULT '',
    keywords      TEXT        NOT NULL DEFAULT '',
    summary       TEXT        NOT NULL DEFAULT '',
    content_json  JSON        NOT NULL DEFAULT '[]',
    media_url     TEXT        NOT NULL DEFAULT '',
    embed_url     TEXT        NOT NULL DEFAULT '',
    is_game       BOOLEAN     NOT NULL DEFAULT FALSE,
    sort_order    INTEGER     NOT NULL DEFAULT 0,
    status        TEXT        NOT NULL DEFAULT 'published',
    created_at    TIMESTAMPTZ NOT NULL DEFAULT now(),
    updated_at    TIMESTAMPTZ NOT NULL DEFAULT now()
);
CREATE INDEX IF NOT EXISTS science_resources_list_idx
    ON science_resources (status, sort_order, id);

-- A staff user's own coursewares.
CREATE TABLE IF NOT EXISTS my_coursewares (
    id                 BIGSERIAL PRIMARY KEY,
    user_id            BIGINT      REFERENCES users (id) ON DELETE SET NULL,
    title              TEXT        NOT NULL,
    source_resource_id BIGINT      REFERENCES science_resources (id) ON DELETE SET NULL,
    domain             TEXT        NOT NULL DEFAULT 'matter',
    grade              TEXT        NOT NULL DEFAULT '三年级',
    unit_name          TEXT        NOT NULL DEFAULT '',
    content_json       JSON        NOT NULL DEFAULT '[]',
    status             TEXT        NOT NULL DEFAULT 'draft',
    created_at         TIMESTAMPTZ NOT NULL DEFAULT now(),
    updated_at         TIMESTAMPTZ NOT NULL DEFAULT now()
);
CREATE INDEX IF NOT EXISTS my_coursewares_user_idx
    ON my_coursewares (user_id, updated_at DESC);

-- Public share links of own coursewares, removed with the courseware.
CREATE TABLE IF NOT EXISTS courseware_shares (
    id               BIGSERIAL PRIMARY KEY,
    my_courseware_id BIGINT      NOT NULL REFERENCES my_coursewares (id) ON DELETE CASCADE,
    token            TEXT        NOT NULL,
    expires_at       TIMESTAMPTZ,
    created_by       BIGINT      REFERENCES users (id) ON DELETE SET NULL,
    created_at       TIMESTAMPTZ NOT NULL DEFAULT now(),
    CONSTRAINT courseware_shares_token_key UNIQUE (token)
);
CREATE INDEX IF NOT EXISTS courseware_shares_courseware_idx
    ON courseware_shares (my_courseware_id);
