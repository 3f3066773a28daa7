-- The role that model-written SQL runs as (SET LOCAL ROLE inside its read-only transaction): it
-- logs in never and may SELECT the read-only "nl_" views and nothing else of this database. The
-- views read their tables with their owner's rights, so the role needs no right on any table.
-- Roles belong to the whole cluster: made once, tolerating another database's migration making
-- it at the same moment.
DO $$
BEGIN
    IF NOT EXISTS (SELECT 1 FROM pg_roles WHERE rolname = 'orvella_nl_reader') THEN
        CREATE ROLE orvella_nl_reader NOLOGIN NOSUPERUSER NOINHERIT NOCREATEDB NOCREATEROLE;
    END IF;
EXCEPTION WHEN duplicate_object OR unique_violation THEN
    NULL;
END
$$;

-- The server's own user may switch to it.
DO $$
BEGIN
    EXECUTE format('GRANT orvella_nl_reader TO %I', current_user);
EXCEPTION WHEN duplicate_object OR unique_violation THEN
    NULL;
END
$$;

REVOKE ALL ON SCHEMA public FROM orvella_nl_reader;
GRANT USAGE ON SCHEMA public TO orvella_nl_reader;

DO $$
DECLARE
    v record;
BEGIN
    FOR v IN SELECT viewname FROM pg_views
             WHERE schemaname = 'public' AND viewname LIKE 'nl\_%' LOOP
        EXECUTE format('GRANT SELECT ON public.%I TO orvella_nl_reader', v.viewname);
    END LOOP;
END
$$;
