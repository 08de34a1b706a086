// Quorvel tests — one vault per database role, enforced by the server against hand-written SQL.
// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/store/sync/sync_test_support.h"
#include "store/sync/ServerSchema.h"

TEST (SyncVaults, RolesNeitherSeeNorChangeEachOthersRows)
{
    // The administrator's set-up: a database and a role that cannot log in own the
    // tables; the users only have the rights the schema grants.
    auto& server = PostgresServer::instance();
    ASSERT_TRUE (server.psql ("CREATE ROLE vault_owner NOLOGIN"));
    ASSERT_TRUE (server.psql ("CREATE ROLE alice LOGIN"));
    ASSERT_TRUE (server.psql ("CREATE ROLE bob LOGIN"));
    const auto database = server.newDatabase ("vault_owner");
    ASSERT_TRUE (server.psql ("SET ROLE vault_owner;\n" + juce::String (server_sync::serverSchemaScript()), database));

    TempFolder temp;
    Machine a (temp.folder.getChildFile ("a")), b (temp.folder.getChildFile ("b"));
    a.renew (a.credential ("Forums", "alice.example"), { "2020-01-01" });
    b.renew (b.credential ("Forums", "bob.example"), { "2021-01-01" });

    for (auto [machine, role] : { std::pair { &a, "alice" }, std::pair { &b, "bob" } })
    {
        const auto outcome = syncStoreWithServer (machine->file, server.conninfo (role, database), at (1'000'000));
        ASSERT_TRUE (outcome.result.wasOk()) << outcome.result.getErrorMessage();
    }

    // Each machine got only its own role's rows back.
    for (auto [machine, role] : { std::pair { &a, "alice" }, std::pair { &b, "bob" } })
        syncStoreWithServer (machine->file, server.conninfo (role, database), at (2'000'000));

    EXPECT_TRUE (viewOf (a.store).at ("Forums [c4a062ad7/]").count ("alice.example|ann|2|16") == 1);
    EXPECT_TRUE (viewOf (a.store).at ("Forums [c4a062ad7/]").count ("bob.example|ann|2|16") == 0);
    EXPECT_TRUE (viewOf (b.store).at ("Forums [c4a062ad7/]").count ("alice.example|ann|2|16") == 0);

    juce::String bobsRows;
    ASSERT_TRUE (server.psql ("SELECT string_agg (host || seq, ',' ORDER BY uuid) FROM quorvel.credentials WHERE owner = 'bob'", database, &bobsRows));
    ASSERT_TRUE (bobsRows.startsWith ("bob.example"));

    RoleConnection alice ("alice", database);
    auto& sql = alice.connection;

    // Reading: only her own rows, whatever the query asks for.
    const auto seen = sql.query ("SELECT count(*), count(*) FILTER (WHERE owner <> current_user) FROM quorvel.credentials");
    ASSERT_TRUE (seen.ok()) << seen.error();
    EXPECT_EQ (seen.number (0, 0), 1);
    EXPECT_EQ (seen.number (0, 1), 0);

    // Changing: nothing of bob's is reached.
    const auto updated = sql.query ("WITH u AS (UPDATE quorvel.credentials SET host = 'stolen' WHERE owner = 'bob' RETURNING 1)"
                                    " SELECT count(*) FROM u");
    ASSERT_TRUE (updated.ok()) << updated.error();
    EXPECT_EQ (updated.number (0, 0), 0);

    const auto deleted = sql.query ("DELETE FROM quorvel.credentials WHERE owner = 'bob'");
    EXPECT_TRUE (! deleted.ok() || deleted.rows() == 0);

    const auto moved = sql.query ("WITH u AS (UPDATE quorvel.credentials SET owner = 'bob' RETURNING 1) SELECT count(*) FROM u");
    EXPECT_FALSE (moved.ok()) << "a row handed to another role";

    const auto planted = sql.query ("INSERT INTO quorvel.credentials (owner, uuid, group_uuid, recorded, changed, host, account,"
                                    " complexity, length) VALUES ('bob', 'planted', 'g', 0, 0, 'evil.example', '', 1, 8)");
    EXPECT_FALSE (planted.ok());
    EXPECT_EQ (planted.state(), "42501") << planted.error();

    const auto disabled = sql.query ("ALTER TABLE quorvel.credentials DISABLE ROW LEVEL SECURITY");
    EXPECT_FALSE (disabled.ok());

    // Row-level security holds for the tables' owner too, which owns no rows.
    juce::String ownerSees;
    ASSERT_TRUE (server.psql ("SET ROLE vault_owner; SELECT count(*) FROM quorvel.credentials", database, &ownerSees));
    EXPECT_EQ (ownerSees, "0");

    juce::String after;
    ASSERT_TRUE (server.psql ("SELECT string_agg (host || seq, ',' ORDER BY uuid) FROM quorvel.credentials WHERE owner = 'bob'", database, &after));
    EXPECT_EQ (after, bobsRows);

    // A team shares a vault by sharing a role: a second machine of bob's gets bob's rows.
    Machine c (temp.folder.getChildFile ("c"));
    ASSERT_TRUE (syncStoreWithServer (c.file, server.conninfo ("bob", database), at (3'000'000)).result.wasOk());
    EXPECT_EQ (viewOf (c.store), viewOf (b.store));
}

TEST (SyncVaults, ARemovedUsersVaultGoesWithTheDocumentedStepsAndNoNewRoleOfTheNameFindsIt)
{
    auto& server = PostgresServer::instance();
    const auto database = administeredDatabase ("leaver_owner", { "leaver" });
    TempFolder temp;
    Machine old (temp.folder.getChildFile ("old"));
    old.renew (old.credential ("Forums", "leaver.example"), { "2020-01-01" });
    ASSERT_TRUE (syncStoreWithServer (old.file, server.conninfo ("leaver", database), at (1'000'000)).result.wasOk());

    // The administrator's steps, as README gives them.
    ASSERT_TRUE (server.psql ("DELETE FROM quorvel.renewals WHERE owner = 'leaver';"
                              " DELETE FROM quorvel.credentials WHERE owner = 'leaver';"
                              " DELETE FROM quorvel.groups WHERE owner = 'leaver';"
                              " DELETE FROM quorvel.sync_lock WHERE owner = 'leaver';"
                              " DROP ROLE leaver",
                              database));

    // Someone else, given the same name later, starts from an empty vault.
    ASSERT_TRUE (server.psql ("CREATE ROLE leaver LOGIN"));
    Machine newcomer (temp.folder.getChildFile ("new"));
    const auto before = viewOf (newcomer.store);
    const auto outcome = syncStoreWithServer (newcomer.file, server.conninfo ("leaver", database), at (2'000'000));
    ASSERT_TRUE (outcome.result.wasOk()) << outcome.result.getErrorMessage();
    EXPECT_TRUE (outcome.report.pulled.isEmpty());
    EXPECT_EQ (viewOf (newcomer.store), before);

    // The script run again over tables of its own version changes nothing and fails nothing.
    ASSERT_TRUE (server.psql ("SET ROLE leaver_owner;\n" + server_sync::serverSchemaScript(), database));
    juce::String version;
    ASSERT_TRUE (server.psql ("SELECT string_agg (version::text, ',') FROM quorvel.schema_version", database, &version));
    EXPECT_EQ (version, "3");
}
