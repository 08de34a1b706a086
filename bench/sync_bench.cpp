// Quorvel bench — syncing 10,000 credentials with 100,000 renewal dates with a private PostgreSQL server.
// SPDX-License-Identifier: GPL-3.0-or-later
#include "store/Database.h"
#include "store/DbScope.h"
#include "store/sync/ServerSync.h"
#include "bench/bench_group.h"
#include "tests/store/sync/postgres_server.h"
#include <chrono>
#include <cstdio>

namespace
{
    constexpr int credentialCount = 10000;
    // Ten dates for each of 10,000 credentials make the 100,000 named in the labels below.
    constexpr int datesEach = 10;

    struct Target
    {
        const char* label;
        // The target time, which the measured time is divided by: 150 ms against 200 prints 0.75.
        double milliseconds;
    };

    // Syncs the store file with the server and prints one line, with the report on success or the
    // error text on failure. Missing the target changes nothing but the printed ratio; callers
    // look at the outcome's result.
    SyncOutcome timed (const Target& target, const juce::File& store, const juce::String& conninfo)
    {
        const auto start = std::chrono::steady_clock::now();
        const auto outcome = syncStoreWithServer (store, conninfo);
        const auto ms = std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - start).count();
        std::printf ("%-44s %9.1f ms (%.2f of the %.0f ms target) %s\n", target.label, ms, ms / target.milliseconds,
                     target.milliseconds,
                     outcome.result.wasOk() ? describeSyncReport (outcome.report).toRawUTF8()
                                            : outcome.result.getErrorMessage().toRawUTF8());
        // Shows each line at once, even through a pipe, while the next long sync is running.
        std::fflush (stdout);
        return outcome;
    }
}

int main()
{
    auto& server = PostgresServer::instance();

    // The role is created once the server is up; if start fails, psql isn't called.
    if (! server.start() || ! server.psql ("CREATE ROLE bench LOGIN"))
        return 1;

    const auto database = server.newDatabase ("bench");
    const auto conninfo = server.conninfo ("bench", database);
    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("quorvel_sync_bench", "");
    folder.createDirectory();
    const auto first = folder.getChildFile ("first.quorvel");
    const auto second = folder.getChildFile ("second.quorvel");
    bool ok = true;

    {
        // The block closes the store before timed is handed the same file by its path.
        qobj_db store;
        ok = store.open (first).wasOk();
        fillBenchGroup (store, credentialCount, [] (const db_scope& credential, int) {
            // Dates run from 2010-05-01 to 2019-05-01.
            for (int k = 0; k < datesEach; ++k)
                credential.insertRenewal (juce::String (2010 + k) + "-05-01");
        });
    }

    {
        qobj_db empty;
        // Creates the second machine's store with no credentials, so that its first sync has
        // everything to pull.
        ok = ok && empty.open (second).wasOk();
    }

    // The order matters: this sync fills the server, the next one empties it into the second
    // store, and the third finds both sides equal. After a failure the && chain skips the
    // remaining syncs, but the clean-up still runs and the exit status is 1.
    ok = ok && timed ({ "first sync, 10,000 credentials / 100,000 dates", 10000 }, first, conninfo).result.wasOk();
    ok = ok && timed ({ "second machine's first sync (pull all)", 10000 }, second, conninfo).result.wasOk();
    ok = ok && timed ({ "sync with nothing to do", 200 }, first, conninfo).result.wasOk();

    {
        qobj_db store;
        ok = ok && store.open (first).wasOk();
        const db_scope credential (&store, 1234);
        // 2030 lies outside the filled years, so this is one new date for the next sync to push.
        ok = ok && credential.recordRenewal ("2030-01-01");
    }

    ok = ok && timed ({ "sync carrying one renewal (push)", 200 }, first, conninfo).result.wasOk();
    // Has to follow the push above, which puts the new date on the server.
    ok = ok && timed ({ "sync carrying one renewal (pull)", 200 }, second, conninfo).result.wasOk();
    ok = ok && timed ({ "sync with nothing to do (second machine)", 200 }, second, conninfo).result.wasOk();

    folder.deleteRecursively();
    server.stop();
    return ok ? 0 : 1;
}
