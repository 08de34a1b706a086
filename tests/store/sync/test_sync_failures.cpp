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
        { "host=" + server.socketFolder() + socket + " user=failures dbname=nosuchdatabase", "The server has no such database: ", false },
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
    EXPECT_TRUE (missing.result.getErrorMessage().contains ("quorvel sync --print-schema")) << missing.result.getErrorMessage();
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

TEST (SyncFailures, APasswordInTheConnectionStringIsLeftOutOfWhatIsSaved)
{
    const struct
    {
        const char* given;
        bool hadPassword;
        const char* saved;   // as given when it held no password; else in libpq's order of keywords
    } cases[] = {
        { "host=db.example.org dbname=quorvel", false, "host=db.example.org dbname=quorvel" },
        { "postgresql://alice@db.example.org/quorvel?sslmode=verify-full", false,
          "postgresql://alice@db.example.org/quorvel?sslmode=verify-full" },
        { "host=db.example.org password=s3cret dbname=quorvel", true, "dbname='quorvel' host='db.example.org'" },
        { "postgresql://alice:s3cret@db.example.org:5433/quorvel?sslmode=verify-full", true,
          "user='alice' dbname='quorvel' host='db.example.org' port='5433' sslmode='verify-full'" },
        { "postgresql://alice@db.example.org/quorvel?password=s3cret", true, "user='alice' dbname='quorvel' host='db.example.org'" },
        { "host=db.example.org password=s3cret application_name='it\\'s a \\\\ test'", true,
          "host='db.example.org' application_name='it\\'s a \\\\ test'" },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.given);
        bool hadPassword = ! c.hadPassword;
        const auto saved = withoutPassword (c.given, hadPassword);
        EXPECT_EQ (hadPassword, c.hadPassword);
        EXPECT_FALSE (saved.contains ("s3cret"));
        EXPECT_TRUE (checkConnectionString (saved).wasOk());
        EXPECT_EQ (saved, c.saved);
    }
}
