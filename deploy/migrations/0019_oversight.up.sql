-- Oversight workflows on school and upper nodes: the node's oversight profile,
-- publications and the experiment catalogue, teaching plans, stock and stock
-- moves, after-class rules and lab reservations with stock holds, experiment
-- reports with their transcription queue, project materials, approvals,
-- children's summaries and the knowledge graph.

-- The node's oversight profile: exactly one row, id 1.
CREATE TABLE IF NOT EXISTS gov_profile (
    id              BIGINT      PRIMARY KEY DEFAULT 1,
    level           TEXT        NOT NULL DEFAULT '',
    node_name       TEXT        NOT NULL DEFAULT '',
    public_base_url TEXT        NOT NULL DEFAULT '',
    updated_at      TIMESTAMPTZ NOT NULL DEFAULT now(),
    CONSTRAINT gov_profile_single_row CHECK (id = 1)
);
INSERT INTO gov_profile (id) VALUES (1) ON CONFLICT (id) DO NOTHING;

-- Standards, notices and catalogue items. A record is the same on every node
-- when kind, origin_code and origin_id agree.
CREATE TABLE IF NOT EXISTS gov_publications (
    id             BIGSERIAL PRIMARY KEY,
    kind           TEXT        NOT NULL DEFAULT 'notice',
    title          TEXT        NOT NULL DEFAULT '',
    body           TEXT        NOT NULL DEFAULT '',
    subject        TEXT        NOT NULL DEFAULT '',
    times_required INTEGER     NOT NULL DEFAULT 1,
    required       BOOLEAN     NOT NULL DEFAULT FALSE,
    origin_code    TEXT        NOT NULL DEFAULT '',
    origin_id      BIGINT      NOT NULL DEFAULT 0,
    status         TEXT        NOT NULL DEFAULT 'draft',
    created_at     TIMESTAMPTZ NOT NULL DEFAULT now(),
    updated_at     TIMESTAMPTZ NOT NULL DEFAULT now()
);
CREATE UNIQUE INDEX IF NOT EXISTS gov_publications_origin_idx
    ON gov_publications (kind, origin_code, origin_id) WHERE origin_id <> 0;
CREATE INDEX IF NOT EXISTS gov_publications_status_idx
    ON gov_publications (status, kind);

-- This node's adoption mark of a publication, at most one per publication.
CREATE TABLE IF NOT EXISTS gov_catalog_refs (
    id             BIGSERIAL PRIMARY KEY,
    publication_id BIGINT      NOT NULL REFERENCES gov_publications (id) ON DELETE CASCADE,
    adopted        BOOLEAN     NOT NULL DEFAULT TRUE,
    updated_at     TIMESTAMPTZ NOT NULL DEFAULT now(),
    CONSTRAINT gov_catalog_refs_publication_key UNIQUE (publication_id)
);

-- Teaching plans. The publication is kept as given and not looked up.
CREATE TABLE IF NOT EXISTS gov_plans (
    id             BIGSERIAL PRIMARY KEY,
    title          TEXT        NOT NULL DEFAULT '',
    semester       TEXT        NOT NULL DEFAULT '',
    publication_id BIGINT,
    content        TEXT        NOT NULL DEFAULT '',
    created_by     BIGINT      REFERENCES users (id) ON DELETE SET NULL,
    created_at     TIMESTAMPTZ NOT NULL DEFAULT now()
);

-- Stock of equipment, hazardous materials and consumables.
CREATE TABLE IF NOT EXISTS gov_stock_items (
    id          BIGSERIAL PRIMARY KEY,
    name        TEXT        NOT NULL,
    kind        TEXT        NOT NULL DEFAULT 'equipment',
    unit        TEXT        NOT NULL DEFAULT '',
    quantity    INTEGER     NOT NULL DEFAULT 0,
    alert_below INTEGER     NOT NULL DEFAULT 0,
    hazmat_json JSON        NOT NULL DEFAULT '{}',
    created_at  TIMESTAMPTZ NOT NULL DEFAULT now(),
    updated_at  TIMESTAMPTZ NOT NULL DEFAULT now()
);

-- Booked stock moves, insert only.
CREATE TABLE IF NOT EXISTS gov_stock_moves (
    id         BIGSERIAL PRIMARY KEY,
    item_id    BIGINT      NOT NULL REFERENCES gov_stock_items (id) ON DELETE CASCADE,
    direction  TEXT        NOT NULL,
    quantity   INTEGER     NOT NULL,
    note       TEXT        NOT NULL DEFAULT '',
    created_by BIGINT      REFERENCES users (id) ON DELETE SET NULL,
    created_at TIMESTAMPTZ NOT NULL DEFAULT now()
);
CREATE INDEX IF NOT EXISTS gov_stock_moves_item_idx
    ON gov_stock_moves (item_id, id);

-- Weekly windows in which after-class reservations are admitted.
CREATE TABLE IF NOT EXISTS gov_after_class_rules (
    id         BIGSERIAL PRIMARY KEY,
    weekday    INTEGER     NOT NULL,
    start_time TEXT        NOT NULL,
    end_time   TEXT        NOT NULL,
    lab_name   TEXT        NOT NULL DEFAULT '',
    enabled    BOOLEAN     NOT NULL DEFAULT TRUE,
    created_at TIMESTAMPTZ NOT NULL DEFAULT now()
);

-- Lab reservations; reviewed once, never deleted.
CREATE TABLE IF NOT EXISTS gov_reservations (
    id             BIGSERIAL PRIMARY KEY,
    title          TEXT        NOT NULL DEFAULT '',
    lab_name       TEXT        NOT NULL DEFAULT '',
    publication_id BIGINT,
    start_at       TIMESTAMPTZ NOT NULL,
    end_at         TIMESTAMPTZ NOT NULL,
    status         TEXT        NOT NULL DEFAULT 'pending',
    reviewer_note  TEXT        NOT NULL DEFAULT '',
    after_class    BOOLEAN     NOT NULL DEFAULT FALSE,
    created_by     BIGINT      REFERENCES users (id) ON DELETE SET NULL,
    created_at     TIMESTAMPTZ NOT NULL DEFAULT now(),
    updated_at     TIMESTAMPTZ NOT NULL DEFAULT now()
);
CREATE INDEX IF NOT EXISTS gov_reservations_status_idx
    ON gov_reservations (status, publication_id);

-- Stock held by a reservation, written with it.
CREATE TABLE IF NOT EXISTS gov_reservation_holds (
    id             BIGSERIAL PRIMARY KEY,
    reservation_id BIGINT  NOT NULL REFERENCES gov_reservations (id) ON DELETE CASCADE,
    item_id        BIGINT  NOT NULL REFERENCES gov_stock_items (id) ON DELETE CASCADE,
    quantity       INTEGER NOT NULL
);
CREATE INDEX IF NOT EXISTS gov_reservation_holds_reservation_idx
    ON gov_reservation_holds (reservation_id);
CREATE INDEX IF NOT EXISTS gov_reservation_holds_item_idx
    ON gov_reservation_holds (item_id);

-- Experiment reports; scanned reports queue for transcription through
-- ocr_status ("none", "queued", "processing", "done", "failed").
CREATE TABLE IF NOT EXISTS gov_reports (
    id              BIGSERIAL PRIMARY KEY,
    reservation_id  BIGINT,
    title           TEXT        NOT NULL DEFAULT '',
    content         TEXT        NOT NULL DEFAULT '',
    student_name    TEXT        NOT NULL DEFAULT '',
    created_by      BIGINT      REFERENCES users (id) ON DELETE SET NULL,
    status          TEXT        NOT NULL DEFAULT 'submitted',
    score           INTEGER,
    comment         TEXT        NOT NULL DEFAULT '',
    graded_by       BIGINT      REFERENCES users (id) ON DELETE SET NULL,
    scan_object_key TEXT        NOT NULL DEFAULT '',
    ocr_status      TEXT        NOT NULL DEFAULT 'none',
    ocr_text        TEXT        NOT NULL DEFAULT '',
    ocr_error       TEXT        NOT NULL DEFAULT '',
    confirmed_at    TIMESTAMPTZ,
    created_at      TIMESTAMPTZ NOT NULL DEFAULT now(),
    updated_at      TIMESTAMPTZ NOT NULL DEFAULT now()
);
CREATE INDEX IF NOT EXISTS gov_reports_ocr_queue_idx
    ON gov_reports (id) WHERE ocr_status = 'queued';
CREATE INDEX IF NOT EXISTS gov_reports_reservation_idx
    ON gov_reports (reservation_id);

CREATE TABLE IF NOT EXISTS gov_project_materials (
    id         BIGSERIAL PRIMARY KEY,
    title      TEXT        NOT NULL DEFAULT '',
    stage      TEXT        NOT NULL DEFAULT '',
    content    TEXT        NOT NULL DEFAULT '',
    created_by BIGINT      REFERENCES users (id) ON DELETE SET NULL,
    created_at TIMESTAMPTZ NOT NULL DEFAULT now()
);

-- Approvals, escalated upward. On an upper node child_id names the child
-- that sent the approval. (origin_code, origin_id) identifies an approval on
-- every node that holds a copy.
CREATE TABLE IF NOT EXISTS gov_approvals (
    id             BIGSERIAL PRIMARY KEY,
    child_id       BIGINT      REFERENCES registered_schools (id) ON DELETE SET NULL,
    kind           TEXT        NOT NULL DEFAULT '',
    title          TEXT        NOT NULL DEFAULT '',
    payload_json   JSON        NOT NULL DEFAULT '{}',
    status         TEXT        NOT NULL DEFAULT 'pending',
    escalate_level TEXT        NOT NULL DEFAULT 'school',
    origin_code    TEXT        NOT NULL DEFAULT '',
    origin_id      BIGINT      NOT NULL DEFAULT 0,
    decision_note  TEXT        NOT NULL DEFAULT '',
    created_by     BIGINT      REFERENCES users (id) ON DELETE SET NULL,
    decided_at     TIMESTAMPTZ,
    created_at     TIMESTAMPTZ NOT NULL DEFAULT now()
);
CREATE UNIQUE INDEX IF NOT EXISTS gov_approvals_origin_idx
    ON gov_approvals (origin_code, origin_id) WHERE origin_id <> 0;
CREATE INDEX IF NOT EXISTS gov_approvals_status_idx
    ON gov_approvals (status);

-- Latest oversight summary of each child (upper node).
CREATE TABLE IF NOT EXISTS gov_summaries (
    child_id          BIGINT           PRIMARY KEY REFERENCES registered_schools (id) ON DELETE CASCADE,
    sankai_rate       DOUBLE PRECISION NOT NULL DEFAULT 0,
    stock_alert_count INTEGER          NOT NULL DEFAULT 0,
    risk_alert_count  INTEGER          NOT NULL DEFAULT 0,
    detail_json       JSON             NOT NULL DEFAULT '{}',
    reported_at       TIMESTAMPTZ      NOT NULL DEFAULT now()
);

-- Knowledge graph of the school's experiment teaching. Edges keep plain node
-- ids; the handlers do not look the nodes up.
CREATE TABLE IF NOT EXISTS gov_kg_nodes (
    id       BIGSERIAL PRIMARY KEY,
    label    TEXT   NOT NULL,
    kind     TEXT   NOT NULL DEFAULT 'concept',
    ref_type TEXT   NOT NULL DEFAULT '',
    ref_id   BIGINT NOT NULL DEFAULT 0
);
CREATE INDEX IF NOT EXISTS gov_kg_nodes_ref_idx
    ON gov_kg_nodes (ref_type, ref_id);

CREATE TABLE IF NOT EXISTS gov_kg_edges (
    id       BIGSERIAL PRIMARY KEY,
    from_id  BIGINT NOT NULL,
    to_id    BIGINT NOT NULL,
    relation TEXT   NOT NULL DEFAULT ''
);
CREATE INDEX IF NOT EXISTS gov_kg_edges_from_to_idx
    ON gov_kg_edges (from_id, to_id, relation);
