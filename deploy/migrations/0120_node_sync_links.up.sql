-- Node synchronisation: the outbox's lease, the version an imported exam task was last built
-- from, one local copy per upper template and upper exam task, and the leases that keep a node
-- to one pull of each kind at a time across its processes.

-- A claimed outbox row is held until lease_until; its worker renews the lease while the row's
-- action runs, and a row whose lease lapsed (its process ended) is claimed again.
ALTER TABLE sync_outbox ADD COLUMN IF NOT EXISTS lease_until TIMESTAMPTZ;
CREATE INDEX IF NOT EXISTS sync_outbox_lease_idx
    ON sync_outbox (lease_until, id) WHERE status = 'processing';

-- The publication version of the upper node that an imported exam task was last built from
-- (0 for a task made here).
ALTER TABLE exam_tasks ADD COLUMN IF NOT EXISTS upper_publication_version INTEGER NOT NULL DEFAULT 0;

-- One local copy per upper template and per upper exam task. Where earlier imports left
-- several, the lowest id (the one every lookup found) keeps the link; the others become plain
-- local records.
UPDATE experiments e SET upper_template_id = NULL
 WHERE upper_template_id IS NOT NULL
   AND EXISTS (SELECT 1 FROM experiments o
                WHERE o.upper_template_id = e.upper_template_id AND o.id < e.id);
CREATE UNIQUE INDEX IF NOT EXISTS experiments_upper_template_key
    ON experiments (upper_template_id) WHERE upper_template_id IS NOT NULL;
UPDATE exam_tasks t SET upper_exam_task_id = NULL
 WHERE upper_exam_task_id IS NOT NULL
   AND EXISTS (SELECT 1 FROM exam_tasks o
                WHERE o.upper_exam_task_id = t.upper_exam_task_id AND o.id < t.id);
CREATE UNIQUE INDEX IF NOT EXISTS exam_tasks_upper_exam_task_key
    ON exam_tasks (upper_exam_task_id) WHERE upper_exam_task_id IS NOT NULL;

-- A pull of one kind ("templates", "exam_tasks", "gov_publications") held by one process until
-- expires_at; the holder renews it while it pulls and deletes it when done.
CREATE TABLE IF NOT EXISTS sync_pull_leases (
    kind       TEXT        PRIMARY KEY,
    holder     TEXT        NOT NULL,
    expires_at TIMESTAMPTZ NOT NULL
);
