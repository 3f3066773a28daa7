-- File dispatch: the upload slot a staged file was completed from, so that a completion sent
-- again for the same slot (a client retrying after a time-out) answers the row it made instead
-- of staging the object twice. Files taken from teaching assets have none ('').
ALTER TABLE file_dispatch_staged_files ADD COLUMN IF NOT EXISTS upload_id TEXT NOT NULL DEFAULT '';

CREATE UNIQUE INDEX IF NOT EXISTS uq_file_dispatch_staged_upload
    ON file_dispatch_staged_files (session_id, upload_id) WHERE upload_id <> '';
