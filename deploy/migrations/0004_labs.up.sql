-- Lab rooms and terminals: rooms and their seat grids, the terminal
-- registry, and the camera sources of each seat.

-- Laboratory rooms. room_type and the grid size may be NULL on old rows
-- (read as "lab" and 0).
CREATE TABLE IF NOT EXISTS labs (
    id          BIGSERIAL   PRIMARY KEY,
    name        TEXT        NOT NULL,
    subject     TEXT        NOT NULL DEFAULT '',
    room_type   TEXT        DEFAULT 'lab',
    location    TEXT        NOT NULL DEFAULT '',
    remark      TEXT        NOT NULL DEFAULT '',
    layout_rows INTEGER     DEFAULT 0,
    layout_cols INTEGER     DEFAULT 0,
    created_at  TIMESTAMPTZ NOT NULL DEFAULT now(),
    updated_at  TIMESTAMPTZ NOT NULL DEFAULT now()
);

-- Seats of a room, stored with their normalised seat number (digits only:
-- at least two digits). The seats go with their room.
CREATE TABLE IF NOT EXISTS seats (
    id         BIGSERIAL   PRIMARY KEY,
    lab_id     BIGINT      NOT NULL REFERENCES labs (id) ON DELETE CASCADE,
    seat_no    TEXT        NOT NULL,
    -- serial of the terminal hardware of the seat; '' when none
    device_sn  TEXT        NOT NULL DEFAULT '',
    remark     TEXT        NOT NULL DEFAULT '',
    -- 0-based grid position; NULL while the seat is not placed
    layout_row INTEGER,
    layout_col INTEGER,
    created_at TIMESTAMPTZ NOT NULL DEFAULT now(),
    updated_at TIMESTAMPTZ NOT NULL DEFAULT now(),
    -- seat creation upserts on (lab_id, seat_no)
    CONSTRAINT seats_lab_seat_no_key UNIQUE (lab_id, seat_no)
);
-- A hardware serial names at most one seat, so registration by serial finds
-- one seat. The placeholder serials that registration by seat writes into
-- serial-less seats ("SEAT-" and the seat number) repeat across rooms by
-- design and are left out.
CREATE UNIQUE INDEX IF NOT EXISTS seats_device_sn_idx
    ON seats (device_sn) WHERE device_sn <> '' AND device_sn NOT LIKE 'SEAT-%';

-- The terminal registry, one row per terminal, upserted on device_id at
-- every registration. status is "active", "disabled" or "displaced". A
-- deleted seat unbinds its terminals. token_hash is the SHA-256 hex of the
-- current local token.
CREATE TABLE IF NOT EXISTS client_devices (
    id                    BIGSERIAL   PRIMARY KEY,
    device_id             TEXT        NOT NULL,
    device_sn             TEXT        NOT NULL DEFAULT '',
    device_name           TEXT        NOT NULL DEFAULT '',
    platform              TEXT        NOT NULL DEFAULT '',
    seat_id               BIGINT      REFERENCES seats (id) ON DELETE SET NULL,
    status                TEXT        NOT NULL DEFAULT 'active',
    registered_at         TIMESTAMPTZ NOT NULL DEFAULT now(),
    last_seen_at          TIMESTAMPTZ,
    app_version           TEXT        NOT NULL DEFAULT '',
    -- telemetry documents, stored as the terminal sent them
    hardware_status_json  JSON,
    bandwidth_json        JSON,
    system_inventory_json JSON,
    token_hash            TEXT        NOT NULL DEFAULT '',
    -- copy of the seat's number, refreshed when the seat is renumbered
    seat_no               TEXT        NOT NULL DEFAULT '',
    updated_at            TIMESTAMPTZ NOT NULL DEFAULT now(),
    CONSTRAINT client_devices_device_id_key UNIQUE (device_id)
);
-- the active terminal of a seat, newest contact first
CREATE INDEX IF NOT EXISTS client_devices_seat_status_idx
    ON client_devices (seat_id, status, last_seen_at DESC);
CREATE INDEX IF NOT EXISTS client_devices_status_idx ON client_devices (status);

-- Camera sources of a seat, one per role ("top", "side", "front",
-- "microscope"); saves upsert on (seat_id, role). They go with their seat.
CREATE TABLE IF NOT EXISTS seat_video_sources (
    id             BIGSERIAL   PRIMARY KEY,
    seat_id        BIGINT      NOT NULL REFERENCES seats (id) ON DELETE CASCADE,
    role           TEXT        NOT NULL,
    -- "usb", "rtsp", "nvr_channel" or "desktop"
    source_type    TEXT        NOT NULL,
    rtsp_url       TEXT        NOT NULL DEFAULT '',
    usb_device_key TEXT        NOT NULL DEFAULT '',
    -- "terminal" or "server"
    record_owner   TEXT        NOT NULL DEFAULT 'terminal',
    enabled        BOOLEAN     NOT NULL DEFAULT TRUE,
    created_at     TIMESTAMPTZ NOT NULL DEFAULT now(),
    updated_at     TIMESTAMPTZ NOT NULL DEFAULT now(),
    CONSTRAINT seat_video_sources_seat_role_key UNIQUE (seat_id, role)
);
