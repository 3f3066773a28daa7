-- The SHA-256 of an uploaded release file, and the outside address a release published without
-- a file was given (both empty when there is none).
ALTER TABLE ota_releases ADD COLUMN IF NOT EXISTS sha256 TEXT NOT NULL DEFAULT '';
ALTER TABLE ota_releases ADD COLUMN IF NOT EXISTS download_url TEXT NOT NULL DEFAULT '';
