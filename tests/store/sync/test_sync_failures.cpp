// Quorvel tests — syncs that cannot happen: a clear message each, and the store left byte for byte as it was.
// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/store/sync/sync_test_support.h"

TEST (SyncFailures, EachSaysWhyAndLeavesTheStoreUntouched)
{
    auto& server = PostgresServer::instance();
    TempFolder temp, empty;
    Vault vault ("failures");
    ASSERT_TRUE (server.psql ("CREATE DATABASE pwvault OWNER " + juce::String (PostgresServer::passwordRole)));

    Machine a (temp.folder.getChildFile ("a"));
    a.renew (a.credential ("Forums", "vault.example"), { "2020-01-01" });
    syncOk (a, vault, at (1'000'000));
    a.renew (a.credential ("Forums", "vault.example"), { "2021-01-01" });

    const auto socket = " port=" + juce::String (server.socketPort());

    const struct
    {
        juce::String conninfo;
        const char* gist;
        bool unreachable;
    } cases[] = {
        { "host=" + server.socketFolder() + socket + " user=" + PostgresServer::passwordRole + " password=wrong dbname=pwvault",
          "The server refused the login: ", false },
        { "host=" + empty.folder.getFullPathName() + socket + " user=failures dbname=" + vault.database,
          "Cannot reach the server: ", true },
        { "host=127.0.0.1 port=1 connect_timeout=2 user=failures dbname=" + vault.database, "Cannot reach the server: ", true },
        { "postgresql://failures@/" + vault.database + "?host=" + server.socketFolder() + "&frobnicate=1",
          "The server connection string is not valid: ", false },
        { "garbage without equals", "The server connection string is not valid: ", false },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.conninfo);
        const auto before = bytesOf (a.file);
        const auto outcome = syncStoreWithServer (a.file, c.conninfo, at (2'000'000));
        EXPECT_TRUE (outcome.result.failed());
        EXPECT_TRUE (outcome.result.getErrorMessage().startsWith (c.gist)) << outcome.result.getErrorMessage();
        EXPECT_EQ (outcome.unreachable, c.unreachable);
        EXPECT_TRUE (bytesOf (a.file) == before);
    }

    // The wrong password's message names the cause, and the right one works.
    const auto wrong = syncStoreWithServer (a.file, cases[0].conninfo, at (2'000'000));
    EXPECT_TRUE (wrong.result.getErrorMessage().contains ("password authentication failed")) << wrong.result.getErrorMessage();
    const auto right = syncStoreWithServer (a.file, cases[0].conninfo.replace ("password=wrong", "password=" + juce::String (PostgresServer::password)),
                                            at (2'000'000));
    EXPECT_TRUE (right.result.wasOk()) << right.result.getErrorMessage();
}

TEST (SyncFailures, ARoleThatMayNotCreateOrUpgradeTheTablesIsToldSo)
{
    auto& server = PostgresServer::instance();
    TempFolder temp;
    Machine a (temp.folder.getChildFile ("a"));
    a.renew (a.credential ("Forums", "vault.example"), { "2020-01-01" });
    ASSERT_TRUE (server.psql ("CREATE ROLE plainuser LOGIN"));

    // A database the user may not create schemas in, without the tables.
    const auto database = server.newDatabase();
    const auto conninfo = server.conninfo ("plainuser", database);
    const auto before = bytesOf (a.file);
    const auto missing = syncStoreWithServer (a.file, conninfo, at (1'000'000));
    EXPECT_TRUE (missing.result.getErrorMessage().startsWith ("The server has no Quorvel tables yet and the role \"plainuser\" may not create them"))
        << missing.result.getErrorMessage();
    EXPECT_FALSE (missing.unreachable);
    EXPECT_TRUE (bytesOf (a.file) == before);

    // Tables of a newer version than this client knows.
    Vault newer ("newerschema");
    syncOk (a, newer, at (1'000'000));
    ASSERT_TRUE (server.psql ("UPDATE quorvel.schema_version SET version = version + 1", newer.database));
    const auto after = bytesOf (a.file);
    const auto tooNew = syncStoreWithServer (a.file, newer.conninfo(), at (2'000'000));
    EXPECT_TRUE (tooNew.result.getErrorMessage().contains ("newer than this version of Quorvel knows")) << tooNew.result.getErrorMessage();
    EXPECT_TRUE (bytesOf (a.file) == after);
}
