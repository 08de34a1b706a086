// Quorvel tests — machines syncing with the private server: roles, databases, clocks and views.
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "tests/store/merge_test_support.h"
#include "tests/store/sync/postgres_server.h"
#include "store/sync/PgConnection.h"
#include "store/sync/ServerSync.h"

/** A vault: a database on the test server and a role that owns it (and so may create
    the tables there).
*/
struct Vault
{
    explicit Vault (const juce::String& roleName) : role (roleName)
    {
        auto& server = PostgresServer::instance();
        EXPECT_TRUE (server.psql ("DO $$ BEGIN IF NOT EXISTS (SELECT 1 FROM pg_roles WHERE rolname = '" + role + "') THEN CREATE ROLE "
                                  + role + " LOGIN; END IF; END $$"));
        const auto problems = PostgresServer::problems();
        database = server.newDatabase (role);
        EXPECT_EQ (PostgresServer::problems(), problems) << "the vault's database was not created";
    }

    juce::String conninfo() const { return PostgresServer::instance().conninfo (role, database); }

    /** One number from SQL run as the superuser in the vault's database. */
    juce::int64 number (const juce::String& sql) const
    {
        juce::String out;
        EXPECT_TRUE (PostgresServer::instance().psql (sql, database, &out)) << sql;
        return out.getLargeIntValue();
    }

    juce::String role, database;
};

/** A machine's clock for syncs: each sync's time is set by the test. */
inline SyncOptions at (juce::int64 nowMs)
{
    SyncOptions options;
    options.now = [nowMs] { return nowMs; };
    return options;
}

inline SyncReport syncOk (Machine& machine, const Vault& vault, const SyncOptions& options = {})
{
    const auto outcome = syncStoreWithServer (machine.file, vault.conninfo(), options);
    EXPECT_TRUE (outcome.result.wasOk()) << outcome.result.getErrorMessage();
    return outcome.report;
}

inline juce::int64 cidOf (Machine& machine, const juce::String& group, const juce::String& host)
{
    return machine.credential (group, host);
}

/** The bytes of a file, for "left untouched" checks. */
inline juce::MemoryBlock bytesOf (const juce::File& file)
{
    juce::MemoryBlock block;
    file.loadFileAsData (block);
    return block;
}
