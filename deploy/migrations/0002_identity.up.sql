-- Identity and access: staff accounts, the permission catalogue and role
-- groups, jurisdiction scopes, and the workspace records (login events,
-- messages, security audits, background business failures).

-- Staff accounts. Accounts are deactivated rather than deleted; only the
-- re-initialisation of setup removes rows, so every business reference to a
-- user lets go of it (SET NULL or, for per-user link rows, CASCADE).
-- college_id and major_id refer to the organisation roster; their foreign
-- keys are added once those tables exist.
CREATE TABLE IF NOT EXISTS users (
    id                   BIGSERIAL   PRIMARY KEY,
    username             TEXT        NOT NULL,
    password_hash        TEXT        NOT NULL DEFAULT '',
    display_name         TEXT        NOT NULL DEFAULT '',
    role                 TEXT        NOT NULL,
    subject              TEXT        NOT NULL DEFAULT '',
    email                TEXT        NOT NULL DEFAULT '',
    is_active            BOOLEAN     NOT NULL DEFAULT TRUE,
    -- NULL reads as false
    must_change_password BOOLEAN     DEFAULT FALSE,
    login_count          INTEGER     NOT NULL DEFAULT 0,
    last_login_at        TIMESTAMPTZ,
    previous_login_at    TIMESTAMPTZ,
    college_id           BIGINT,
    major_id             BIGINT,
    created_at           TIMESTAMPTZ NOT NULL DEFAULT now(),
    updated_at           TIMESTAMPTZ NOT NULL DEFAULT now(),
    CONSTRAINT users_username_key UNIQUE (username)
);
CREATE INDEX IF NOT EXISTS users_role_idx ON users (role, is_active);
CREATE INDEX IF NOT EXISTS users_college_idx ON users (college_id);
CREATE INDEX IF NOT EXISTS users_major_idx ON users (major_id);

-- The permission catalogue, seeded by the server at every start (upsert on
-- code); rows are never deleted.
CREATE TABLE IF NOT EXISTS permissions (
    id          BIGSERIAL PRIMARY KEY,
    code        TEXT      NOT NULL,
    name        TEXT      NOT NULL DEFAULT '',
    description TEXT      NOT NULL DEFAULT '',
    category    TEXT      NOT NULL DEFAULT '',
    sort_order  INTEGER   NOT NULL DEFAULT 0,
    CONSTRAINT permissions_code_key UNIQUE (code)
);

-- Role groups: the system groups (seeded by the server, upsert on code, one
-- per legacy role) and custom groups (code and legacy_role NULL).
CREATE TABLE IF NOT EXISTS role_groups (
    id          BIGSERIAL   PRIMARY KEY,
    code        TEXT,
    name        TEXT        NOT NULL,
    description TEXT        NOT NULL DEFAULT '',
    is_system   BOOLEAN     NOT NULL DEFAULT FALSE,
    legacy_role TEXT,
    created_at  TIMESTAMPTZ NOT NULL DEFAULT now(),
    updated_at  TIMESTAMPTZ NOT NULL DEFAULT now(),
    CONSTRAINT role_groups_code_key UNIQUE (code)
);

-- Permission codes granted by a group; they go with the group. A code
-- appears at most once per group.
CREATE TABLE IF NOT EXISTS role_group_permissions (
    role_group_id BIGINT NOT NULL REFERENCES role_groups (id) ON DELETE CASCADE,
    permission_id BIGINT NOT NULL REFERENCES permissions (id) ON DELETE CASCADE,
    PRIMARY KEY (role_group_id, permission_id)
);
CREATE INDEX IF NOT EXISTS role_group_permissions_permission_idx
    ON role_group_permissions (permission_id);

-- Groups held by a user. The rows go with the user; a group that users hold
-- cannot be deleted (the store refuses first, the key backs it up).
CREATE TABLE IF NOT EXISTS user_role_groups (
    user_id       BIGINT      NOT NULL REFERENCES users (id) ON DELETE CASCADE,
    role_group_id BIGINT      NOT NULL REFERENCES role_groups (id),
    is_primary    BOOLEAN     NOT NULL DEFAULT FALSE,
    created_at    TIMESTAMPTZ NOT NULL DEFAULT now(),
    PRIMARY KEY (user_id, role_group_id)
);
CREATE INDEX IF NOT EXISTS user_role_groups_group_idx
    ON user_role_groups (role_group_id);
-- at most one primary group per user
CREATE UNIQUE INDEX IF NOT EXISTS user_role_groups_one_primary_idx
    ON user_role_groups (user_id) WHERE is_primary;

-- Child nodes a user may see on an upper node; no rows means unrestricted.
-- child_id is the registry ID of a child school and stays a plain number:
-- a list may still name a child that was removed (it then grants nothing).
CREATE TABLE IF NOT EXISTS user_jurisdiction_scopes (
    user_id    BIGINT      NOT NULL REFERENCES users (id) ON DELETE CASCADE,
    child_id   BIGINT      NOT NULL,
    created_at TIMESTAMPTZ NOT NULL DEFAULT now(),
    PRIMARY KEY (user_id, child_id)
);

-- One row per login attempt. user_id is NULL when no account had the name;
-- it is kept as written when the account is removed later (such logins are
-- reported under the role "unknown"), so it carries no foreign key.
CREATE TABLE IF NOT EXISTS login_events (
    id         BIGSERIAL   PRIMARY KEY,
    user_id    BIGINT,
    username   TEXT        NOT NULL DEFAULT '',
    success    BOOLEAN     NOT NULL DEFAULT FALSE,
    ip         TEXT        NOT NULL DEFAULT '',
    user_agent TEXT        NOT NULL DEFAULT '',
    created_at TIMESTAMPTZ NOT NULL DEFAULT now()
);
CREATE INDEX IF NOT EXISTS login_events_created_idx ON login_events (created_at);
CREATE INDEX IF NOT EXISTS login_events_success_created_idx
    ON login_events (success, created_at);

-- Notices of the system to one staff user; they go with the user.
CREATE TABLE IF NOT EXISTS user_messages (
    id         BIGSERIAL   PRIMARY KEY,
    user_id    BIGINT      NOT NULL REFERENCES users (id) ON DELETE CASCADE,
    category   TEXT        NOT NULL DEFAULT '',
    title      TEXT        NOT NULL DEFAULT '',
    body       TEXT        NOT NULL DEFAULT '',
    link       TEXT        NOT NULL DEFAULT '',
    is_read    BOOLEAN     NOT NULL DEFAULT FALSE,
    created_at TIMESTAMPTZ NOT NULL DEFAULT now()
);
CREATE INDEX IF NOT EXISTS user_messages_user_created_idx
    ON user_messages (user_id, created_at DESC);
CREATE INDEX IF NOT EXISTS user_messages_user_unread_idx
    ON user_messages (user_id) WHERE NOT is_read;

-- Security actions of users (insert only). Like login events, the acting
-- user's ID is history and stays as written.
CREATE TABLE IF NOT EXISTS security_audit_logs (
    id         BIGSERIAL   PRIMARY KEY,
    user_id    BIGINT,
    username   TEXT        NOT NULL DEFAULT '',
    action     TEXT        NOT NULL DEFAULT '',
    detail     TEXT        NOT NULL DEFAULT '',
    ip         TEXT        NOT NULL DEFAULT '',
    created_at TIMESTAMPTZ NOT NULL DEFAULT now()
);
CREATE INDEX IF NOT EXISTS security_audit_logs_user_idx
    ON security_audit_logs (user_id, created_at);

-- Failures of background business work (insert only), e.g. sync deliveries
-- put back for a retry.
CREATE TABLE IF NOT EXISTS business_failure_events (
    id         BIGSERIAL   PRIMARY KEY,
    kind       TEXT        NOT NULL DEFAULT '',
    summary    TEXT        NOT NULL DEFAULT '',
    detail     TEXT        NOT NULL DEFAULT '',
    created_at TIMESTAMPTZ NOT NULL DEFAULT now()
);
CREATE INDEX IF NOT EXISTS business_failure_events_created_idx
    ON business_failure_events (created_at);
