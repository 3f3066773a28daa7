-- Model-written SQL runs on a connection of its own that logs in as orvella_nl_reader, so no
-- statement inside it can become the server's own user: the role may log in. Its password is the
-- operator's (nl_query.reader_password). Where the server's login may not alter roles, the
-- operator gives the role LOGIN (config.example.yaml).
DO $$
BEGIN
    IF EXISTS (SELECT 1 FROM pg_roles WHERE rolname = 'orvella_nl_reader' AND NOT rolcanlogin) THEN
        ALTER ROLE orvella_nl_reader LOGIN;
    END IF;
EXCEPTION WHEN insufficient_privilege THEN
    NULL;
END
$$;
