-- File dispatch: the SHA-256 digest of every staged and dispatched file (lower-case hex, empty
-- until computed), which terminals verify before running a file, and the lookup of the task
-- files made from a staged file (a staged file in use by a task is kept).
ALTER TABLE file_dispatch_staged_files ADD COLUMN IF NOT EXISTS sha256 TEXT NOT NULL DEFAULT '';
ALTER TABLE file_dispatch_files ADD COLUMN IF NOT EXISTS sha256 TEXT NOT NULL DEFAULT '';

CREATE INDEX IF NOT EXISTS idx_file_dispatch_files_staged ON file_dispatch_files (staged_id);
