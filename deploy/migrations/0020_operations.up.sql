-- Operations and updates: update releases for terminals and servers.

-- One row per component and version; a component has at most one current
-- release (the writers clear the others first, in the same transaction).
CREATE TABLE IF NOT EXISTS ota_releases (
    id            BIGSERIAL PRIMARY KEY,
    component     TEXT        NOT NULL,
    version       TEXT        NOT NULL,
    bucket        TEXT        NOT NULL DEFAULT 'updates',
    object_key    TEXT        NOT NULL DEFAULT '',
    release_notes TEXT,
    size_bytes    BIGINT      NOT NULL DEFAULT 0,
    is_current    BOOLEAN     NOT NULL DEFAULT FALSE,
    published_at  TIMESTAMPTZ NOT NULL DEFAULT now(),
    CONSTRAINT ota_releases_component_version_key UNIQUE (component, version)
);
CREATE UNIQUE INDEX IF NOT EXISTS ota_releases_one_current_idx
    ON ota_releases (component) WHERE is_current;
CREATE INDEX IF NOT EXISTS ota_releases_published_idx
    ON ota_releases (published_at DESC, id DESC);
