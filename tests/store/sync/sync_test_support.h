// Quorvel tests — machines syncing with the private server: roles, databases, clocks and views.
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "tests/store/merge_test_support.h"
#include "tests/store/sync/postgres_server.h"
#include "store/sync/PgConnection.h"
#include "store/sync/ServerSchema.h"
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

/** A session of a role of the test server's, as another program (or an attacker) would hold one. */
struct RoleConnection
{
    RoleConnection (const juce::String& role, const juce::String& database)
    {
        const auto opened = connection.open (PostgresServer::instance().conninfo (role, database), {});
        EXPECT_TRUE (opened.wasOk()) << opened.getErrorMessage();
    }

    server_sync::PgConnection connection;
};

/** The administrator's set-up: a database and a role that cannot log in own the tables,
    made with the script that "quorvel sync --print-schema" prints; the users only have
    the rights the schema grants. Returns the database.
*/
inline juce::String administeredDatabase (const juce::String& owner, const juce::StringArray& users)
{
    auto& server = PostgresServer::instance();
    EXPECT_TRUE (server.psql ("CREATE ROLE " + owner + " NOLOGIN"));

    for (auto& user : users)
        EXPECT_TRUE (server.psql ("CREATE ROLE " + user + " LOGIN"));

    const auto database = server.newDatabase (owner);
    EXPECT_TRUE (server.psql ("SET ROLE " + owner + ";\n" + server_sync::serverSchemaScript(), database));
    return database;
}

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
