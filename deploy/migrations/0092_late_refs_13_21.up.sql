-- References from node-synchronisation tables to the child registry of the
-- upper node, which is created after them.

DO $$
BEGIN
    -- publications to a child go with the child's registry row
    IF NOT EXISTS (SELECT 1 FROM pg_constraint
                    WHERE conname = 'exam_task_publications_school_id_fkey') THEN
        ALTER TABLE exam_task_publications
            ADD CONSTRAINT exam_task_publications_school_id_fkey
            FOREIGN KEY (school_id) REFERENCES registered_schools (id) ON DELETE CASCADE;
    END IF;

    -- audit rows are records: they keep the child's code and name in clear
    IF NOT EXISTS (SELECT 1 FROM pg_constraint
                    WHERE conname = 'sync_downlink_audit_child_id_fkey') THEN
        ALTER TABLE sync_downlink_audit
            ADD CONSTRAINT sync_downlink_audit_child_id_fkey
            FOREIGN KEY (child_id) REFERENCES registered_schools (id) ON DELETE SET NULL;
    END IF;
END
$$;
