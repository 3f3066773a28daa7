-- The role that model-written SQL runs as: it may SELECT the read-only "nl_" views and nothing
-- else of this database (0141 lets it log in; the server opens a connection of its own as it).
-- The views read their tables with their owner's rights, so the role needs no right on any table.
-- Roles belong to the whole cluster: made once, tolerating another database's migration making
-- it at the same moment, and only where the server's login may make roles; elsewhere the
-- operator makes it before the first start (config.example.yaml, nl_query.reader_password).
DO $$
BEGIN
    IF NOT EXISTS (SELECT 1 FROM pg_roles WHERE rolname = 'orvella_nl_reader') THEN
        CREATE ROLE orvella_nl_reader NOLOGIN NOSUPERUSER NOINHERIT NOCREATEDB NOCREATEROLE;
    END IF;
EXCEPTION WHEN duplicate_object OR unique_violation OR insufficient_privilege THEN
    NULL;
END
$$;

-- Rights in this database, which the owner of its objects grants; nothing when the role is
-- missing.
DO $$
DECLARE
    v record;
BEGIN
    IF NOT EXISTS (SELECT 1 FROM pg_roles WHERE rolname = 'orvella_nl_reader') THEN
        RETURN;
    END IF;
    BEGIN
        REVOKE ALL ON SCHEMA public FROM orvella_nl_reader;
        GRANT USAGE ON SCHEMA public TO orvella_nl_reader;
    EXCEPTION WHEN insufficient_privilege THEN
        NULL;  -- not the schema's owner: the role keeps what PUBLIC has
    END;
    FOR v IN SELECT viewname FROM pg_views
             WHERE schemaname = 'public' AND viewname LIKE 'nl\_%' LOOP
        EXECUTE format('GRANT SELECT ON public.%I TO orvella_nl_reader', v.viewname);
    END LOOP;
END
$$;
