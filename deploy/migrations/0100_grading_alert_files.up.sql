-- An integrity alert names the file it was raised for, so a submission's file carries at most one
-- alert of a type: scanning again raises nothing new, and an acknowledged alert stays closed.
ALTER TABLE grading_alerts
    ADD COLUMN IF NOT EXISTS submission_file_id BIGINT REFERENCES submission_files (id) ON DELETE SET NULL;
CREATE UNIQUE INDEX IF NOT EXISTS grading_alerts_file_type_idx
    ON grading_alerts (submission_id, submission_file_id, alert_type)
    WHERE submission_file_id IS NOT NULL;
