-- Question banks and papers: banks with their items, answer statistics,
-- question tags, and the question pool.

-- A paper. Editable while "draft" or "disabled"; "enabled" papers are in use.
-- Rows of other tables that use a paper refuse its deletion; its own items,
-- tag links and statistics go with it.
CREATE TABLE IF NOT EXISTS question_banks (
    id                       BIGSERIAL PRIMARY KEY,
    name                     TEXT             NOT NULL,
    paper_no                 TEXT             DEFAULT '',
    subject                  TEXT             NOT NULL DEFAULT '',
    grade_level              TEXT             DEFAULT '',
    summary                  TEXT             DEFAULT '',
    record_duration_minutes  INTEGER          NOT NULL DEFAULT 15,
    -- NULL reads as 60 and 90
    pass_score               INTEGER,
    target_difficulty        DOUBLE PRECISION,
    exam_duration_minutes    INTEGER,
    publish_at               TIMESTAMPTZ,
    -- composition rules; NULL reads as {}
    compose_rules            JSONB,
    status                   TEXT             NOT NULL DEFAULT 'draft',
    eyepiece_enabled         BOOLEAN          NOT NULL DEFAULT false,
    enabled_at               TIMESTAMPTZ,
    disabled_at              TIMESTAMPTZ,
    experiment_id            BIGINT           REFERENCES experiments (id) ON DELETE SET NULL,
    created_by               BIGINT           REFERENCES users (id) ON DELETE SET NULL,
    -- answer-sheet layout for answer-card recognition
    omr_enabled              BOOLEAN          NOT NULL DEFAULT false,
    omr_layout_json          JSONB,
    -- sum of max_score over the scoring points of all items, rounded; kept up
    -- to date from question_bank_items for readers that take it from the row
    total_score              INTEGER          NOT NULL DEFAULT 0,
    created_at               TIMESTAMPTZ      NOT NULL DEFAULT now(),
    updated_at               TIMESTAMPTZ      NOT NULL DEFAULT now()
);

CREATE INDEX IF NOT EXISTS idx_question_banks_experiment ON question_banks (experiment_id, id);
CREATE INDEX IF NOT EXISTS idx_question_banks_subject_status ON question_banks (subject, status);
CREATE INDEX IF NOT EXISTS idx_question_banks_publish
    ON question_banks (publish_at) WHERE status = 'draft' AND publish_at IS NOT NULL;

-- Items of a paper; replaced as a whole, so ids change on every replacement.
CREATE TABLE IF NOT EXISTS question_bank_items (
    id                BIGSERIAL PRIMARY KEY,
    bank_id           BIGINT      NOT NULL REFERENCES question_banks (id) ON DELETE CASCADE,
    question_type     TEXT        NOT NULL DEFAULT 'practical',
    title             TEXT        NOT NULL DEFAULT '',
    body_json         JSONB       NOT NULL DEFAULT '{}',
    answer_card_type  TEXT        NOT NULL DEFAULT 'image',
    scoring_points    JSONB       NOT NULL DEFAULT '[]',
    sort_order        INTEGER     NOT NULL DEFAULT 0,
    created_at        TIMESTAMPTZ NOT NULL DEFAULT now(),
    updated_at        TIMESTAMPTZ NOT NULL DEFAULT now()
);

CREATE INDEX IF NOT EXISTS idx_question_bank_items_bank ON question_bank_items (bank_id, sort_order, id);

-- Total score of a paper: max_score of every scoring point of every item; a
-- missing or non-numeric max_score counts 0.
CREATE OR REPLACE FUNCTION question_bank_total_score(p_bank_id BIGINT) RETURNS INTEGER
LANGUAGE sql STABLE AS $$
    SELECT COALESCE(ROUND(SUM(
               CASE WHEN jsonb_typeof(sp -> 'max_score') = 'number'
                    THEN (sp ->> 'max_score')::numeric ELSE 0 END)), 0)::integer
      FROM question_bank_items i
     CROSS JOIN LATERAL jsonb_array_elements(
               CASE WHEN jsonb_typeof(i.scoring_points) = 'array'
                    THEN i.scoring_points ELSE '[]'::jsonb END) AS sp
     WHERE i.bank_id = p_bank_id
$$;

-- Keeps question_banks.total_score in step with the items; updated_at of the
-- paper is left alone.
CREATE OR REPLACE FUNCTION question_bank_items_refresh_total() RETURNS trigger
LANGUAGE plpgsql AS $$
BEGIN
    IF TG_OP <> 'DELETE' THEN
        UPDATE question_banks SET total_score = question_bank_total_score(NEW.bank_id)
         WHERE id = NEW.bank_id;
    END IF;
    IF TG_OP = 'DELETE' OR (TG_OP = 'UPDATE' AND OLD.bank_id IS DISTINCT FROM NEW.bank_id) THEN
        UPDATE question_banks SET total_score = question_bank_total_score(OLD.bank_id)
         WHERE id = OLD.bank_id;
    END IF;
    RETURN NULL;
END
$$;

CREATE OR REPLACE TRIGGER trg_question_bank_items_total
    AFTER INSERT OR UPDATE OF bank_id, scoring_points OR DELETE ON question_bank_items
    FOR EACH ROW EXECUTE FUNCTION question_bank_items_refresh_total();

-- Answer statistics per paper and card question id (shared by card questions
-- of different items that carry the same id).
CREATE TABLE IF NOT EXISTS question_difficulty_stats (
    bank_id           BIGINT           NOT NULL REFERENCES question_banks (id) ON DELETE CASCADE,
    card_question_id  TEXT             NOT NULL,
    answered_count    INTEGER          NOT NULL DEFAULT 0,
    wrong_count       INTEGER          NOT NULL DEFAULT 0,
    correct_count     INTEGER          NOT NULL DEFAULT 0,
    -- wrong / answered, NULL below 10 answers
    difficulty_auto   DOUBLE PRECISION,
    last_answered_at  TIMESTAMPTZ,
    updated_at        TIMESTAMPTZ      NOT NULL DEFAULT now(),
    PRIMARY KEY (bank_id, card_question_id)
);

-- Question tags, unique by name within a subject.
CREATE TABLE IF NOT EXISTS question_tags (
    id          BIGSERIAL PRIMARY KEY,
    name        TEXT        NOT NULL,
    subject     TEXT        NOT NULL DEFAULT '',
    color       TEXT        NOT NULL DEFAULT '#409EFF',
    sort_order  INTEGER     NOT NULL DEFAULT 0,
    created_at  TIMESTAMPTZ NOT NULL DEFAULT now(),
    updated_at  TIMESTAMPTZ NOT NULL DEFAULT now(),
    CONSTRAINT uq_question_tags_name_subject UNIQUE (name, subject)
);

CREATE INDEX IF NOT EXISTS idx_question_tags_subject ON question_tags (subject, sort_order, id);

-- Tags on the card questions of a paper, keyed by the card question id.
CREATE TABLE IF NOT EXISTS question_tag_links (
    tag_id            BIGINT      NOT NULL REFERENCES question_tags (id) ON DELETE CASCADE,
    bank_id           BIGINT      NOT NULL REFERENCES question_banks (id) ON DELETE CASCADE,
    card_question_id  TEXT        NOT NULL,
    created_at        TIMESTAMPTZ NOT NULL DEFAULT now(),
    CONSTRAINT uq_question_tag_links UNIQUE (tag_id, bank_id, card_question_id)
);

CREATE INDEX IF NOT EXISTS idx_question_tag_links_bank ON question_tag_links (bank_id, card_question_id);

-- The shared question pool. A new item starts with the column default status;
-- textbook_id names a curriculum textbook and may come from another site.
CREATE TABLE IF NOT EXISTS question_pool_items (
    id                 BIGSERIAL PRIMARY KEY,
    subject            TEXT             NOT NULL DEFAULT '',
    question_type      TEXT             NOT NULL DEFAULT 'single_choice',
    title              TEXT             NOT NULL DEFAULT '',
    body_json          JSONB            NOT NULL DEFAULT '{}',
    status             TEXT             NOT NULL DEFAULT 'draft',
    grade_level        TEXT             NOT NULL DEFAULT '',
    grade              TEXT             NOT NULL DEFAULT '',
    term_volume        TEXT             NOT NULL DEFAULT '',
    textbook_id        BIGINT,
    difficulty_preset  DOUBLE PRECISION,
    difficulty_auto    DOUBLE PRECISION,
    created_by         BIGINT           REFERENCES users (id) ON DELETE SET NULL,
    created_at         TIMESTAMPTZ      NOT NULL DEFAULT now(),
    updated_at         TIMESTAMPTZ      NOT NULL DEFAULT now()
);

CREATE INDEX IF NOT EXISTS idx_question_pool_items_scope
    ON question_pool_items (subject, status, question_type);
CREATE INDEX IF NOT EXISTS idx_question_pool_items_textbook ON question_pool_items (textbook_id);

CREATE TABLE IF NOT EXISTS question_pool_tag_links (
    item_id     BIGINT      NOT NULL REFERENCES question_pool_items (id) ON DELETE CASCADE,
    tag_id      BIGINT      NOT NULL REFERENCES question_tags (id) ON DELETE CASCADE,
    created_at  TIMESTAMPTZ NOT NULL DEFAULT now(),
    PRIMARY KEY (item_id, tag_id)
);

CREATE INDEX IF NOT EXISTS idx_question_pool_tag_links_tag ON question_pool_tag_links (tag_id);
