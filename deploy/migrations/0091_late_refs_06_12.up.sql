-- References from the session tables to papers and exam candidates, which are
-- created after them. A paper in use by a session or an answer sheet cannot
-- be deleted; a deleted candidate leaves the session records in place.

DO $$
BEGIN
    IF NOT EXISTS (SELECT 1 FROM pg_constraint WHERE conname = 'fk_sessions_question_bank') THEN
        ALTER TABLE sessions
            ADD CONSTRAINT fk_sessions_question_bank
            FOREIGN KEY (question_bank_id) REFERENCES question_banks (id);
    END IF;

    IF NOT EXISTS (SELECT 1 FROM pg_constraint WHERE conname = 'fk_session_exam_answers_question_bank') THEN
        ALTER TABLE session_exam_answers
            ADD CONSTRAINT fk_session_exam_answers_question_bank
            FOREIGN KEY (question_bank_id) REFERENCES question_banks (id);
    END IF;

    IF NOT EXISTS (SELECT 1 FROM pg_constraint WHERE conname = 'fk_session_devices_verified_candidate') THEN
        ALTER TABLE session_devices
            ADD CONSTRAINT fk_session_devices_verified_candidate
            FOREIGN KEY (verified_candidate_id) REFERENCES exam_candidates (id) ON DELETE SET NULL;
    END IF;

    IF NOT EXISTS (SELECT 1 FROM pg_constraint WHERE conname = 'fk_submissions_exam_candidate') THEN
        ALTER TABLE submissions
            ADD CONSTRAINT fk_submissions_exam_candidate
            FOREIGN KEY (exam_candidate_id) REFERENCES exam_candidates (id) ON DELETE SET NULL;
    END IF;

    IF NOT EXISTS (SELECT 1 FROM pg_constraint WHERE conname = 'fk_session_recordings_exam_candidate') THEN
        ALTER TABLE session_recordings
            ADD CONSTRAINT fk_session_recordings_exam_candidate
            FOREIGN KEY (exam_candidate_id) REFERENCES exam_candidates (id) ON DELETE SET NULL;
    END IF;
END
$$;
