// Quorvel tests — waits a sync must not make endless: locks another role holds, a server that stops answering, a store kept busy.
// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/store/sync/sync_test_support.h"
#include <atomic>
#include <csignal>
#include <thread>

namespace
{
    // Short limits for syncs that are expected to give up or must not be held. The lock limit is
    // below the statement limit, so a statement stuck behind a lock meets the lock limit first.
    SyncOptions quick (juce::int64 nowMs)
    {
        auto options = at (nowMs);
        options.lockTimeoutSeconds = 1;
        options.statementTimeoutSeconds = 2;
        return options;
    }

    /** The server processes of a role's sessions that the sync opened. */
    juce::StringArray backendsOf (const juce::String& role)
    {
        juce::String pids;
        EXPECT_TRUE (PostgresServer::instance().psql (
            "SELECT string_agg (pid::text, ' ') FROM pg_stat_activity WHERE usename = '" + role + "' AND application_name = 'quorvel'",
            "postgres", &pids));
        // The query joins the process ids with spaces, so "812 815" becomes two entries.
        return juce::StringArray::fromTokens (pids, " ", {});
    }
}

TEST (SyncWaits, LocksOtherRolesTakeDoNotHoldAVaultsSync)
{
    auto& server = PostgresServer::instance();
    const auto database = administeredDatabase ("waits_owner", { "wendy", "mallory" });
    TempFolder temp;
    Machine a (temp.folder.getChildFile ("a"));
    a.renew (a.credential ("Forums", "wendy.example"), { "2020-01-01" });
    // This sync puts the credential on the server, so the report checked at the end has only the
    // second renewal date to count.
    ASSERT_TRUE (syncStoreWithServer (a.file, server.conninfo ("wendy", database), quick (500'000)).result.wasOk());
    a.renew (a.credential ("Forums", "wendy.example"), { "2021-01-01" });

    // mallory holds every lock she can that has wendy's name on it.
    RoleConnection mallory ("mallory", database);
    // Any role may take an advisory lock on any key, even one made from wendy's name. It belongs
    // to the session, so it is held until this connection closes.
    ASSERT_TRUE (mallory.connection.query ("SELECT pg_advisory_lock (hashtextextended ('quorvel vault wendy', 0))").ok());
    ASSERT_TRUE (mallory.connection.query ("BEGIN").ok());
    // PostgreSQL doesn't allow FOR UPDATE together with an aggregate, hence the inner SELECT that
    // does the locking. The open transaction would keep any row lock it got.
    const auto locked = mallory.connection.query ("SELECT count(*) FROM (SELECT 1 FROM quorvel.sync_lock WHERE owner = 'wendy' FOR UPDATE) AS x");
    ASSERT_TRUE (locked.ok()) << locked.error();
    EXPECT_EQ (locked.number (0, 0), 0) << "another role's lock row is not even seen";
    // This comes last because a failed statement aborts the transaction, after which further
    // queries in it are refused. The advisory lock outlives that, so it is still held during
    // wendy's sync.
    EXPECT_FALSE (mallory.connection.query ("INSERT INTO quorvel.sync_lock (owner) VALUES ('wendy')").ok());

    const auto outcome = syncStoreWithServer (a.file, server.conninfo ("wendy", database), quick (1'000'000));
    EXPECT_TRUE (outcome.result.wasOk()) << outcome.result.getErrorMessage();
    EXPECT_EQ (describeSyncReport (outcome.report), "pushed 1 renewal date");
}

TEST (SyncWaits, ASecondSyncOfTheSameVaultGivesUpWithAMessage)
{
    Vault vault ("twice");
    TempFolder temp;
    Machine a (temp.folder.getChildFile ("a")), b (temp.folder.getChildFile ("b"));
    syncOk (a, vault, at (1'000'000));
    b.renew (b.credential ("Forums", "b.example"), { "2020-01-01" });

    // Another machine of the same role is in the middle of a sync.
    RoleConnection other ("twice", vault.database);
    ASSERT_TRUE (other.connection.query ("BEGIN").ok());
    // Whether the row is new or already there, this statement locks it until the transaction ends.
    // The owner isn't given, so the column's default fills it in.
    ASSERT_TRUE (other.connection.query ("INSERT INTO quorvel.sync_lock (taken) VALUES (1) ON CONFLICT (owner) DO UPDATE SET taken = 2").ok());

    const auto before = viewOf (b.store);
    const auto waited = syncStoreWithServer (b.file, vault.conninfo(), quick (2'000'000));
    EXPECT_TRUE (waited.result.getErrorMessage().contains ("Another sync of this vault is still running")) << waited.result.getErrorMessage();
    EXPECT_EQ (viewOf (b.store), before);

    // Ending the transaction frees the row. The same sync then gets through under the same short
    // limits, which shows that the lock alone had stopped it.
    ASSERT_TRUE (other.connection.query ("COMMIT").ok());
    syncOk (b, vault, quick (3'000'000));
}

TEST (SyncWaits, TheSchemaLockTimesOutWithAMessage)
{
    auto& server = PostgresServer::instance();
    ASSERT_TRUE (server.psql ("CREATE ROLE schema_squatter LOGIN"));
    Vault vault ("schemawait");
    // Advisory locks count per database, so the squatter has to connect to the vault's own
    // database to be in the way.
    RoleConnection squatter ("schema_squatter", vault.database);
    ASSERT_TRUE (squatter.connection.query ("SELECT pg_advisory_lock (7426837150301)").ok());

    TempFolder temp;
    Machine a (temp.folder.getChildFile ("a"));
    const auto outcome = syncStoreWithServer (a.file, vault.conninfo(), quick (1'000'000));
    EXPECT_TRUE (outcome.result.getErrorMessage().contains ("Another client holds the lock for setting up")) << outcome.result.getErrorMessage();
}

TEST (SyncWaits, TheStoreStaysWritableWhileTheServerIsWaitedFor)
{
    Vault vault ("writable");
    TempFolder temp;
    Machine a (temp.folder.getChildFile ("a"));
    a.renew (a.credential ("Forums", "a.example"), { "2020-01-01" });
    syncOk (a, vault, at (1'000'000));

    // While the sync reads from the server, another program (here: another connection)
    // writes the store at once, rather than waiting for the sync to end.
    bool written = false;
    auto options = at (2'000'000);
    // The sync calls this when it reaches a step and goes on after it returns. If the sync kept
    // the store locked during the pull, the insert couldn't wait for it to finish and would fail.
    options.reachedStep = [&] (const char* step) {
        if (juce::String (step) != "pull")
            return;

        qobj_db other;
        ASSERT_TRUE (other.open (a.file).wasOk());
        group_record g;
        g.TITLE = "Written meanwhile";
        g.ICON_ID = "b0d88b97b";
        written = other.insertGroup (g);
    };

    const auto outcome = syncStoreWithServer (a.file, vault.conninfo(), options);
    EXPECT_TRUE (outcome.result.wasOk()) << outcome.result.getErrorMessage();
    EXPECT_TRUE (written);

    // The next sync sends it.
    Machine b (temp.folder.getChildFile ("b"));
    // The order matters: a has to send the group before b can fetch it.
    syncOk (a, vault, at (3'000'000));
    syncOk (b, vault, at (3'000'000));
    EXPECT_EQ (viewOf (b.store).count ("Written meanwhile [b0d88b97b/]"), 1u);
}

TEST (SyncWaits, AServerThatStopsAnsweringIsGivenUpOn)
{
    Vault vault ("silent");
    TempFolder temp;
    Machine a (temp.folder.getChildFile ("a"));
    a.renew (a.credential ("Forums", "a.example"), { "2020-01-01" });
    syncOk (a, vault, at (1'000'000));

    // The server process stops in the middle of the pull: it neither answers nor closes.
    juce::StringArray stopped;
    auto options = quick (2'000'000);
    options.reachedStep = [&] (const char* step) {
        if (juce::String (step) != "pull")
            return;

        stopped = backendsOf ("silent");

        // A stopped process keeps its connection open, so the client sees neither an error nor an
        // end of data. The server's own timeouts can't fire in it either, which leaves only a
        // limit on the client's side to end the wait.
        for (auto& pid : stopped)
            kill (pid.getIntValue(), SIGSTOP);
    };

    const auto before = viewOf (a.store);
    const auto outcome = syncStoreWithServer (a.file, vault.conninfo(), options);

    // The processes are woken before any ASSERT can leave the test, or a stopped one would stay
    // behind in the server the other tests share.
    for (auto& pid : stopped)
        kill (pid.getIntValue(), SIGCONT);

    // With no session found, nothing would have been stopped and the checks below would prove
    // nothing.
    ASSERT_EQ (stopped.size(), 1);
    EXPECT_TRUE (outcome.result.getErrorMessage().contains ("the server stopped answering")) << outcome.result.getErrorMessage();
    EXPECT_TRUE (outcome.unreachable);
    EXPECT_EQ (viewOf (a.store), before);
    syncOk (a, vault, at (3'000'000));
}

TEST (SyncWaits, ACancelStopsASyncWhileItWaitsForTheServer)
{
    Vault vault ("cancelled");
    TempFolder temp;
    Machine a (temp.folder.getChildFile ("a"));
    syncOk (a, vault, at (1'000'000));
    a.renew (a.credential ("Forums", "a.example"), { "2020-01-01" });

    // The vault's lock is held elsewhere for longer than anyone would wait to quit.
    RoleConnection other ("cancelled", vault.database);
    ASSERT_TRUE (other.connection.query ("BEGIN").ok());
    ASSERT_TRUE (other.connection.query ("INSERT INTO quorvel.sync_lock (taken) VALUES (1) ON CONFLICT (owner) DO UPDATE SET taken = 2").ok());

    // Cancelled once the server shows the sync waiting for that lock.
    std::atomic<bool> waiting { false };
    // Looks about every 100 ms and at most 300 times, so the thread ends after some 30 seconds of
    // sleeping even if the sync is never seen waiting, and join() returns.
    std::thread watcher ([&waiting] {
        for (int i = 0; i < 300 && ! waiting; ++i)
        {
            juce::String found;
            PostgresServer::instance().psql ("SELECT count(*) FROM pg_stat_activity WHERE usename = 'cancelled'"
                                             " AND application_name = 'quorvel' AND wait_event_type = 'Lock'",
                                             "postgres", &found);
            waiting = found == "1";
            juce::Thread::sleep (100);
        }
    });

    auto options = at (2'000'000);
    // Far longer than the watcher looks, so that the cancel ends the wait and not the lock limit.
    options.lockTimeoutSeconds = 600;
    options.shouldCancel = [&waiting] { return waiting.load(); };

    const auto before = viewOf (a.store);
    const auto outcome = syncStoreWithServer (a.file, vault.conninfo(), options);
    // A thread must be joined before it is destroyed, or the program terminates. It also uses the
    // waiting flag by reference.
    watcher.join();
    EXPECT_TRUE (waiting.load());
    EXPECT_TRUE (outcome.result.getErrorMessage().startsWith ("Sync cancelled")) << outcome.result.getErrorMessage();
    // A cancel says nothing about the server, so it isn't reported as unreachable.
    EXPECT_FALSE (outcome.unreachable);
    EXPECT_EQ (viewOf (a.store), before);

    // The server let go of the abandoned session: the next sync, once the lock is free, works.
    ASSERT_TRUE (other.connection.query ("COMMIT").ok());
    // The lock limit is one second here, so an abandoned session still holding the vault's lock
    // would make this sync fail.
    syncOk (a, vault, quick (3'000'000));
}
