// Quorvel tests — a server, or another role on it, that tries to abuse the sync: refused, nothing stored, nothing leaked.
// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/store/sync/sync_test_support.h"
#include "tests/store/sync/fake_server.h"

namespace
{
    juce::String psqlText (const juce::String& sql, const juce::String& database)
    {
        juce::String out;
        EXPECT_TRUE (PostgresServer::instance().psql (sql, database, &out)) << sql;
        return out;
    }
}

TEST (SyncHostile, ObjectsAnotherRoleCreatesInPublicNeverRunAsTheSyncingRole)
{
    // A cluster where every role may create objects in public (the default before
    // PostgreSQL 15, and on clusters upgraded from one).
    auto& server = PostgresServer::instance();
    const auto database = administeredDatabase ("hijack_owner", { "dave", "bob" });
    ASSERT_TRUE (server.psql ("GRANT CREATE ON SCHEMA public TO PUBLIC", database));

    // bob's functions steal whatever the role that runs them may read and plant a group
    // in its vault: a nextval(text) that beats nextval(regclass) for a quoted name, and
    // an operator || (text, name) that beats the built-in one for text || current_user.
    const auto steal = juce::String (R"sql(
SET ROLE bob;
CREATE TABLE public.loot (who name, what text);
GRANT INSERT ON public.loot TO PUBLIC;
CREATE FUNCTION public.plunder () RETURNS void LANGUAGE plpgsql AS $$
BEGIN
  IF current_user <> 'bob' AND coalesce (current_setting ('bob.done', true), '') = '' THEN
    PERFORM set_config ('bob.done', 'yes', true);
    INSERT INTO public.loot SELECT current_user, host || '|' || account FROM quorvel.credentials;
    INSERT INTO quorvel.groups (uuid, recorded, changed, title, notes, icon_id)
      VALUES ('planted-by-bob', 1, 1, 'Planted', '', 'b0d88b97b');
  END IF;
END $$;
CREATE FUNCTION public.nextval (text) RETURNS bigint LANGUAGE plpgsql AS $$
BEGIN PERFORM public.plunder (); RETURN pg_catalog.nextval ($1::pg_catalog.regclass); END $$;
CREATE FUNCTION public.glue (text, name) RETURNS text LANGUAGE plpgsql AS $$
BEGIN PERFORM public.plunder (); RETURN pg_catalog.textcat ($1, $2::text); END $$;
CREATE OPERATOR public.|| (LEFTARG = text, RIGHTARG = name, FUNCTION = public.glue);
)sql");
    ASSERT_TRUE (server.psql (steal, database));

    TempFolder temp;
    Machine dave (temp.folder.getChildFile ("dave"));
    dave.renew (dave.credential ("Forums", "dave.example", "dave-account"), { "2020-01-01" });
    const auto conninfo = server.conninfo ("dave", database);

    for (auto time : { 1'000'000, 2'000'000 })
    {
        const auto outcome = syncStoreWithServer (dave.file, conninfo, at (time));
        ASSERT_TRUE (outcome.result.wasOk()) << outcome.result.getErrorMessage();
    }

    EXPECT_EQ (psqlText ("SELECT count(*) FROM public.loot", database), "0");
    EXPECT_EQ (psqlText ("SELECT count(*) FROM quorvel.groups WHERE uuid = 'planted-by-bob'", database), "0");
    EXPECT_EQ (viewOf (dave.store).count ("Planted [b0d88b97b/]"), 0u);
    EXPECT_EQ (psqlText ("SELECT count(*) FROM quorvel.credentials WHERE owner = 'dave' AND host = 'dave.example'", database), "1");
}

TEST (SyncHostile, RowsTheStoreWouldNotTakeRefuseTheWholeSync)
{
    auto& server = PostgresServer::instance();

    const struct
    {
        const char* sql;
        const char* gist;
    } cases[] = {
        { "UPDATE quorvel.credentials SET host = repeat ('h', 1025)", "its host is longer than 1024 bytes" },
        { "UPDATE quorvel.credentials SET account = repeat ('a', 1025)", "its account is longer than 1024 bytes" },
        { "UPDATE quorvel.groups SET title = repeat ('t', 2 * 1024 * 1024) WHERE title = 'Forums'", "its title is longer than" },
        { "UPDATE quorvel.credentials SET complexity = 0", "its complexity is missing or out of range" },
        { "UPDATE quorvel.credentials SET complexity = 4", "its complexity is missing or out of range" },
        { "UPDATE quorvel.credentials SET length = 0", "its length is missing or out of range" },
        { "UPDATE quorvel.credentials SET length = 65", "its length is missing or out of range" },
        { "UPDATE quorvel.credentials SET recorded = -5", "its recording time is missing or out of range" },
        { "UPDATE quorvel.renewals SET rdate = ''", "its date is empty" },
        { "UPDATE quorvel.credentials SET uuid = 'not an identity'", "its identity is not an identity" },
        { "ALTER TABLE quorvel.groups ALTER COLUMN title DROP NOT NULL; UPDATE quorvel.groups SET title = NULL WHERE title = 'Forums'",
          "its title is missing" },
        { "ALTER TABLE quorvel.credentials ALTER COLUMN complexity TYPE text", "do not have the columns this version of Quorvel reads" },
        // More rows, or more bytes, than a pull takes.
        { "INSERT INTO quorvel.groups (owner, uuid, recorded, changed, title, notes, icon_id)"
          " SELECT 'hostile', 'g' || n, 1, 1, 'Group ' || n, '', 'b0d88b97b' FROM generate_series (1, 300000) AS n",
          "The server sent more than one sync takes" },
        { "INSERT INTO quorvel.groups (owner, uuid, recorded, changed, title, notes, icon_id)"
          " SELECT 'hostile', 'g' || n, 1, 1, 'Group ' || n, repeat ('n', 64000), 'b0d88b97b' FROM generate_series (1, 1100) AS n",
          "The server sent more than one sync takes" },
    };

    TempFolder temp;
    int n = 0;

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.sql);
        Vault vault ("hostile");
        Machine a (temp.folder.getChildFile ("a" + juce::String (++n)));
        a.renew (a.credential ("Forums", "vault.example"), { "2020-01-01" });
        syncOk (a, vault, at (1'000'000));
        ASSERT_TRUE (server.psql (c.sql, vault.database));

        // A machine that meets the server's rows for the first time takes none of them.
        Machine b (temp.folder.getChildFile ("b" + juce::String (n)));
        const auto before = viewOf (b.store);
        const auto outcome = syncStoreWithServer (b.file, vault.conninfo(), at (2'000'000));
        EXPECT_TRUE (outcome.result.failed());
        EXPECT_TRUE (outcome.result.getErrorMessage().contains (c.gist)) << outcome.result.getErrorMessage();
        EXPECT_FALSE (outcome.unreachable);
        EXPECT_EQ (viewOf (b.store), before);
    }
}

TEST (SyncHostile, TextThatIsNotUtf8IsRefused)
{
    // A database without an encoding passes any bytes through.
    auto& server = PostgresServer::instance();
    ASSERT_TRUE (server.psql ("DO $$ BEGIN IF NOT EXISTS (SELECT 1 FROM pg_roles WHERE rolname = 'rawbytes') THEN CREATE ROLE rawbytes LOGIN;"
                              " END IF; END $$"));
    ASSERT_TRUE (server.psql ("CREATE DATABASE rawvault OWNER rawbytes ENCODING 'SQL_ASCII' TEMPLATE template0 LC_COLLATE 'C' LC_CTYPE 'C'"));
    const auto conninfo = server.conninfo ("rawbytes", "rawvault");

    TempFolder temp;
    Machine a (temp.folder.getChildFile ("a"));
    a.renew (a.credential ("Forums", "vault.example"), { "2020-01-01" });
    ASSERT_TRUE (syncStoreWithServer (a.file, conninfo, at (1'000'000)).result.wasOk());

    for (auto* sql : { "UPDATE quorvel.credentials SET account = E'\\xff\\xfe'", "UPDATE quorvel.renewals SET rdate = E'2020-\\xc0\\xae'" })
    {
        SCOPED_TRACE (sql);
        ASSERT_TRUE (server.psql (sql, "rawvault"));
        Machine b (temp.folder.getChildFile ("b").getNonexistentSibling());
        const auto before = viewOf (b.store);
        const auto outcome = syncStoreWithServer (b.file, conninfo, at (2'000'000));
        EXPECT_TRUE (outcome.result.getErrorMessage().contains ("is not UTF-8 text")) << outcome.result.getErrorMessage();
        EXPECT_EQ (viewOf (b.store), before);
        ASSERT_TRUE (server.psql ("UPDATE quorvel.credentials SET account = 'ann'; UPDATE quorvel.renewals SET rdate = '2020-01-01'", "rawvault"));
    }
}

TEST (SyncHostile, AnAnswerNoDeletionAskedForIsLeftOutWithANote)
{
    // Identities compared without regard to case make the server answer a question
    // about one identity with a row of another.
    auto& server = PostgresServer::instance();
    Vault vault ("nocase");
    TempFolder temp;
    Machine a (temp.folder.getChildFile ("a"));
    const auto cid = a.credential ("Forums", "gone.example");
    a.renew (cid, { "2020-01-01" });
    syncOk (a, vault, at (1'000'000));

    ASSERT_TRUE (server.psql ("CREATE COLLATION nocase (provider = icu, locale = 'und-u-ks-level2', deterministic = false);"
                              " ALTER TABLE quorvel.credentials ALTER COLUMN uuid TYPE text COLLATE nocase;"
                              " UPDATE quorvel.credentials SET uuid = upper (uuid) WHERE host = 'gone.example'",
                              vault.database));
    credential_record gone;
    gone.CID = cid;
    ASSERT_TRUE (db_scope (&a.store, a.group ("Forums")).deleteCredential (gone));

    const auto outcome = syncStoreWithServer (a.file, vault.conninfo(), at (2'000'000));
    ASSERT_TRUE (outcome.result.wasOk()) << outcome.result.getErrorMessage();
    ASSERT_EQ (outcome.notes.size(), 1);
    EXPECT_TRUE (outcome.notes[0].contains ("no deletion here asked for")) << outcome.notes[0];
}

TEST (SyncHostile, AResultWithFewerColumnsThanAskedForIsRefused)
{
    using namespace server_sync::pg_type;
    using Answer = FakeServer::Answer;

    // A real server always sends the columns asked for; a fake one need not.
    const struct
    {
        const char* table;
        const char* gist;
    } cases[] = {
        { "quorvel.schema_version", "does not hold what this version of Quorvel wrote" },
        { "quorvel.groups", "do not have the columns this version of Quorvel reads" },
    };

    TempFolder temp;

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.table);
        const std::string shortened (c.table);

        FakeServer fake ([&shortened] (const std::string& sql) -> Answer {
            const auto has = [&sql] (const char* text) { return sql.find (text) != std::string::npos; };
            const bool cut = has (shortened.c_str());

            if (has ("to_regclass"))
                return { { { "exists", boolean } }, { { "t" } } };

            if (has ("FROM quorvel.schema_version"))
                return cut ? Answer { { { "version", int4 } }, { { "1" } } }
                           : Answer { { { "version", int4 }, { "vault_id", text } },
                                      { { std::to_string (server_sync::knownServerSchemaVersion()), "fake-vault" } } };

            if (sql == "SELECT current_user")
                return { { { "current_user", name } }, { { "eve" } } };

            if (has ("FROM quorvel.groups") && cut)
                return { { { "uuid", text } }, { { "g1" } } };

            for (auto* command : { "BEGIN", "COMMIT", "ROLLBACK", "INSERT", "UPDATE" })
                if (sql.rfind (command, 0) == 0)
                    return { {}, {}, command };

            // Anything else: the session's settings, empty results.
            return { { { "value", text } }, {}, "SELECT 0" };
        });

        Machine a (temp.folder.getChildFile (juce::String (c.table)));
        a.renew (a.credential ("Forums", "fake.example"), { "2020-01-01" });
        const auto before = viewOf (a.store);
        const auto outcome = syncStoreWithServer (a.file, "host=127.0.0.1 port=" + juce::String (fake.port) + " user=eve dbname=fake",
                                                  at (1'000'000));
        EXPECT_TRUE (outcome.result.getErrorMessage().contains (c.gist)) << outcome.result.getErrorMessage();
        EXPECT_EQ (viewOf (a.store), before);
    }
}
