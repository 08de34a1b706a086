// The sync scheduler's rules, driven with a job the test controls instead of a server.
// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/app/support/gen_test_support.h"
#include "app/services/SyncScheduler.h"

#include <atomic>

namespace
{
    /** Stands in for the sync engine: counts runs, can hold a run until released,
        and notes what each run was given. */
    struct fake_engine
    {
        // The gate starts open, so runs pass straight through unless a test resets it first.
        fake_engine() { gate.signal(); }

        qobj_sync_scheduler::Job job()
        {
            return [this] (const juce::File&, const juce::String& conninfo, const SyncOptions& options) {
                const auto now = ++running;
                auto seen = maxRunning.load();

                // Raises the maximum without a lock. When another thread changed it first, the
                // exchange reloads seen and the loop tries again, or ends because the stored value
                // is already as high as now.
                while (now > seen && ! maxRunning.compare_exchange_weak (seen, now))
                {}

                if (juce::MessageManager::getInstance()->isThisTheMessageThread())
                    ranOnMessageThread = true;

                {
                    // The lock covers only the list, not the wait below, so a test can call seen()
                    // while a run is being held.
                    const juce::ScopedLock sl (lock);
                    conninfos.add (conninfo);
                }

                // Counted after the connection text is noted, so a test that has seen this number
                // rise also finds the text in seen().
                ++started;
                // The outcome is copied at the start of the run. Tests therefore set result before
                // they ask for the sync, not while it runs.
                SyncOutcome outcome = result;

                // Held runs end when released or when asked to stop.
                while (! gate.wait (5))
                {
                    if (options.shouldCancel != nullptr && options.shouldCancel())
                    {
                        // A step that takes its time to notice.
                        juce::Thread::sleep (lingerAfterCancelMs);
                        sawCancel = true;
                        outcome.result = juce::Result::fail ("cancelled");
                        break;
                    }
                }

                --running;
                // Reached on the cancelled path too, after the lingering sleep, so ended shows
                // that a job really came to its end.
                ++ended;
                return outcome;
            };
        }

        juce::StringArray seen()
        {
            const juce::ScopedLock sl (lock);
            return conninfos;
        }

        std::atomic<int> started { 0 }, ended { 0 }, running { 0 }, maxRunning { 0 };
        int lingerAfterCancelMs = 0;
        std::atomic<bool> ranOnMessageThread { false }, sawCancel { false };
        // Manual reset: once signalled the gate stays open for all later runs, until a test calls
        // reset().
        juce::WaitableEvent gate { true };
        SyncOutcome result;
        juce::CriticalSection lock;
        juce::StringArray conninfos;
    };

    // Keeps its lists without a lock, relying on the callbacks arriving on the message thread,
    // where the tests read them. An entry in onMessageThread belongs to the outcome at the same
    // index.
    struct recorder : qobj_sync_scheduler::Listener
    {
        void syncStarted() override { ++starts; }

        void syncFinished (const SyncOutcome& outcome) override
        {
            outcomes.push_back (outcome);
            onMessageThread.push_back (juce::MessageManager::getInstance()->isThisTheMessageThread());
        }

        int starts = 0;
        std::vector<SyncOutcome> outcomes;
        std::vector<bool> onMessageThread;
    };

    qobj_sync_scheduler::Timing fastTiming()
    {
        qobj_sync_scheduler::Timing t;
        t.debounceMs = 200;
        // An hour, so that no periodic sync disturbs the counts unless a test shortens it.
        t.periodMs = 60 * 60 * 1000;
        t.pollMs = 20;
        t.busyRetryMs = 20;
        return t;
    }

    struct scheduler_fixture : testing::Test
    {
        void SetUp() override { gen_test::clearSettings(); }
        void TearDown() override { gen_test::clearSettings(); }

        // Only writes the settings and does not tell the scheduler, so a test shows whether they
        // are read when needed.
        static void setServer (const juce::String& server, const juce::String& manual)
        {
            writeSetting (setting_keys::enterpriseServer, server);
            writeSetting (setting_keys::manuallySyncContacts, manual);
        }

        std::unique_ptr<qobj_sync_scheduler> make (qobj_sync_scheduler::Timing t = fastTiming())
        {
            // The path need not exist, because the fake job ignores the file it is given. The job
            // and the listener refer to fixture members, which outlive the scheduler held by the
            // test body.
            auto s = std::make_unique<qobj_sync_scheduler> (juce::File ("/nonexistent/store.quorvel"), engine.job(), t);
            s->addListener (&events);
            return s;
        }

        /** Waits until a pending change has had its quiet time, every run so far has been
            delivered and nothing is running. */
        void settle (qobj_sync_scheduler& s)
        {
            // All three must be false in the same check, since a change moves from waiting to
            // queued or running. A timeout here leaves only settle; the calling test goes on with
            // its failure recorded.
            ASSERT_TRUE (test_util::dispatchUntil ([&] {
                return ! s.isWaitingForChanges() && ! s.isSyncing() && ! s.hasQueuedSync();
            }));
        }

        fake_engine engine;
        recorder events;
    };
}

//==============================================================================
struct StartCase
{
    const char* server;
    const char* manual;
    int syncsAtStart;
    int syncsAfterChanges;
    int syncsNow;
};

class SchedulerRules : public scheduler_fixture,
                       public testing::WithParamInterface<StartCase>
{
};

TEST_P (SchedulerRules, StartChangesAndSyncNowFollowTheSettings)
{
    const auto c = GetParam();
    setServer (c.server, c.manual);

    auto s = make();
    s->start();
    settle (*s);
    EXPECT_EQ (engine.started.load(), c.syncsAtStart);

    s->localChangeMade();
    // The wait begins in every row, even without a server or with the box ticked. Whether a sync
    // follows is decided when the wait is over.
    ASSERT_TRUE (s->isWaitingForChanges());
    settle (*s);
    EXPECT_EQ (engine.started.load(), c.syncsAtStart + c.syncsAfterChanges);

    EXPECT_EQ (s->syncNow(), c.syncsNow == 1);
    settle (*s);
    EXPECT_EQ (engine.started.load(), c.syncsAtStart + c.syncsAfterChanges + c.syncsNow);

    for (auto& conninfo : engine.seen())
        EXPECT_EQ (conninfo, c.server);
}

INSTANTIATE_TEST_SUITE_P (Table, SchedulerRules, testing::Values (
    StartCase { "", "0", 0, 0, 0 },                          // no server: nothing, not even on request
    StartCase { "", "1", 0, 0, 0 },
    StartCase { "host=/tmp dbname=q", "0", 1, 1, 1 },        // automatic
    StartCase { "host=/tmp dbname=q", "1", 0, 0, 1 },        // manual: only when asked
    StartCase { "host=/tmp dbname=q", "", 1, 1, 1 },         // a missing box counts as unticked
    StartCase { "   ", "0", 0, 0, 0 }));   // blank is no server

TEST_F (scheduler_fixture, ABurstOfChangesMakesOneSyncAfterTheLastChange)
{
    setServer ("host=/tmp dbname=q", "0");
    auto timing = fastTiming();
    timing.debounceMs = 500;
    auto s = make (timing);

    // Changes 50 ms apart: each restarts the 500 ms wait.
    // Longer in all than the wait itself, so a wait that is not restarted shows.
    for (int i = 0; i < 16; ++i)
    {
        s->localChangeMade();
        test_util::dispatchFor (50);
        EXPECT_EQ (engine.started.load(), 0) << "synced during the burst, after change " << i;
    }

    ASSERT_TRUE (test_util::dispatchUntil ([&] { return engine.started.load() == 1; }));
    // Longer than the 500 ms wait, so a second sync left over from the burst would have started by
    // now.
    test_util::dispatchFor (800);
    settle (*s);
    EXPECT_EQ (engine.started.load(), 1);
    EXPECT_FALSE (s->isWaitingForChanges());
}

TEST_F (scheduler_fixture, PeriodicSyncOnlyWhenAutomatic)
{
    auto timing = fastTiming();
    timing.periodMs = 100;

    setServer ("host=/tmp dbname=q", "1");
    {
        auto s = make (timing);
        s->start();
        // Room for about four periods of 100 ms, none of which may start a sync while the box is
        // ticked.
        test_util::dispatchFor (450);
        settle (*s);
        EXPECT_EQ (engine.started.load(), 0);
    }

    setServer ("host=/tmp dbname=q", "0");
    {
        auto s = make (timing);
        s->start();
        // One of the three is the sync at start, so at least two must come from the period.
        ASSERT_TRUE (test_util::dispatchUntil ([&] { return engine.started.load() >= 3; }));
        settle (*s);
    }
}

TEST_F (scheduler_fixture, SettingsAreReadAnewForEverySync)
{
    setServer ("host=/tmp dbname=first", "0");
    auto s = make();
    s->start();
    settle (*s);

    setServer ("host=/tmp dbname=second", "0");
    // No settingsChanged() is called after the settings are rewritten, so the new server can only
    // come from a fresh read.
    s->localChangeMade();
    ASSERT_TRUE (test_util::dispatchUntil ([&] { return engine.started.load() == 2; }));
    settle (*s);

    // Ticking the box stops automatic syncs without a restart; emptying the server stops all.
    setServer ("host=/tmp dbname=second", "1");
    s->localChangeMade();
    ASSERT_TRUE (s->isWaitingForChanges());
    settle (*s);

    setServer ("", "0");
    s->localChangeMade();
    ASSERT_TRUE (s->isWaitingForChanges());
    settle (*s);
    EXPECT_FALSE (s->syncNow());
    settle (*s);

    // Two entries prove both points: each sync used the text stored at the time, and neither the
    // two later changes nor the refused request ran anything.
    EXPECT_EQ (engine.seen(), juce::StringArray ({ "host=/tmp dbname=first", "host=/tmp dbname=second" }));
}

TEST_F (scheduler_fixture, OneSyncAtATimeAndExactlyOneQueued)
{
    setServer ("host=/tmp dbname=q", "1");
    auto s = make();
    // Closing the gate holds the first run, so the requests below arrive while it is still going.
    engine.gate.reset();

    ASSERT_TRUE (s->syncNow());
    ASSERT_TRUE (test_util::dispatchUntil ([&] { return engine.started.load() == 1; }));

    // Any number of requests while one runs: one more waits.
    for (int i = 0; i < 5; ++i)
        EXPECT_TRUE (s->syncNow());

    // With the box ticked this change must not ask for a sync of its own; the queued one comes
    // from the requests above.
    s->localChangeMade();
    ASSERT_TRUE (test_util::dispatchUntil ([&] { return ! s->isWaitingForChanges(); }));
    EXPECT_TRUE (s->isSyncing());
    EXPECT_TRUE (s->hasQueuedSync());
    EXPECT_EQ (engine.started.load(), 1);

    engine.gate.signal();
    settle (*s);
    // Longer than the 200 ms quiet time, to give an unwanted third run the chance to start. The
    // two expected are the held run and one for all five requests.
    test_util::dispatchFor (300);
    settle (*s);

    EXPECT_EQ (engine.started.load(), 2);
    EXPECT_EQ (engine.maxRunning.load(), 1);
    EXPECT_EQ (events.outcomes.size(), 2u);
    EXPECT_EQ (events.starts, 2);
}

TEST_F (scheduler_fixture, ResultsArriveOnTheMessageThreadWhileTheJobRunsElsewhere)
{
    setServer ("host=/tmp dbname=q", "1");
    engine.result.result = juce::Result::fail ("could not connect");
    // This flag selects the fixed status text checked below; the error message still reaches the
    // listener unchanged.
    engine.result.unreachable = true;

    auto s = make();
    ASSERT_TRUE (s->syncNow());
    settle (*s);

    EXPECT_FALSE (engine.ranOnMessageThread.load());
    ASSERT_EQ (events.outcomes.size(), 1u);
    EXPECT_TRUE (events.onMessageThread[0]);
    EXPECT_EQ (events.outcomes[0].result.getErrorMessage(), "could not connect");
    EXPECT_EQ (s->getStatusText(), "Server unreachable, working offline");
}

TEST_F (scheduler_fixture, SyncNowWithUsesTheGivenTextWhateverIsStored)
{
    // Nothing is stored and the box is ticked, so a run can only come from the text passed in.
    setServer ("", "1");
    auto s = make();

    EXPECT_FALSE (s->syncNowWith (""));
    EXPECT_TRUE (s->syncNowWith ("host=/tmp dbname=typed"));
    settle (*s);

    EXPECT_EQ (engine.seen(), juce::StringArray ({ "host=/tmp dbname=typed" }));
}

TEST_F (scheduler_fixture, DestroyingCancelsTheRunningSyncAndWaitsForIt)
{
    setServer ("host=/tmp dbname=q", "1");
    // The gate is never opened in this test, so the run can end only by cancellation. A destructor
    // that waited without asking it to stop would hang.
    engine.gate.reset();

    {
        auto s = make();
        ASSERT_TRUE (s->syncNow());
        ASSERT_TRUE (test_util::dispatchUntil ([&] { return engine.started.load() == 1; }));
        s->removeListener (&events);
    }

    // The job was told to stop and had ended by the time the destructor returned.
    EXPECT_TRUE (engine.sawCancel.load());
    EXPECT_EQ (engine.ended.load(), 1);

    // Dispatches anything the cancelled run may have posted, now that the scheduler is gone.
    test_util::dispatchFor (100);
    EXPECT_TRUE (events.outcomes.empty());
}

TEST_F (scheduler_fixture, DestroyingWaitsForASyncSlowToStopAndNeverKillsIt)
{
    setServer ("host=/tmp dbname=q", "1");
    engine.gate.reset();

    // Longer than any timeout the scheduler knows of: the sync still ends by itself.
    engine.lingerAfterCancelMs = 8000;
    auto timing = fastTiming();
    // The run lingers for 8 s against a 1 s connect timeout. Had the destructor given up waiting
    // or killed the thread, ended would still be 0 below.
    timing.connectTimeoutSeconds = 1;

    {
        auto s = make (timing);
        ASSERT_TRUE (s->syncNow());
        ASSERT_TRUE (test_util::dispatchUntil ([&] { return engine.started.load() == 1; }));
        s->removeListener (&events);
    }

    EXPECT_TRUE (engine.sawCancel.load());
    EXPECT_EQ (engine.ended.load(), 1);
}

TEST_F (scheduler_fixture, StoreChangesAreNoticedAndNoSyncStartsWhileTheStoreIsBusy)
{
    setServer ("host=/tmp dbname=q", "0");
    // Declared before the scheduler, whose two callbacks hold references to them.
    std::atomic<juce::int64> stamp { 7 };
    std::atomic<bool> busy { false };

    auto s = make();
    s->watchStore ([&] { return stamp.load(); }, [&] { return busy.load(); });
    // Longer than the quiet time and several polls: the first stamp seen is a starting point, not
    // a change.
    test_util::dispatchFor (400);
    EXPECT_EQ (engine.started.load(), 0);

    stamp = 8;
    busy = true;
    // The change has had its quiet time, but the busy store holds the sync back as queued instead
    // of dropping it.
    ASSERT_TRUE (test_util::dispatchUntil ([&] { return s->hasQueuedSync(); }));
    test_util::dispatchFor (300);
    EXPECT_EQ (engine.started.load(), 0);

    busy = false;
    // No new change is made here; the queued sync starts by itself once the store is free.
    ASSERT_TRUE (test_util::dispatchUntil ([&] { return engine.started.load() == 1; }));
    settle (*s);
    test_util::dispatchFor (400);
    EXPECT_EQ (engine.started.load(), 1);
}

TEST_F (scheduler_fixture, StatusLineFollowsTheServerAndTheLastOutcome)
{
    setServer ("", "0");
    auto s = make();
    s->start();
    EXPECT_EQ (s->getStatusText(), "");

    // The box is ticked so that only syncNow starts a run, and each status belongs to the outcome
    // set just before it.
    setServer ("host=/tmp dbname=q", "1");
    s->settingsChanged();
    EXPECT_TRUE (s->hasServer());

    // Months count from 0, so 11 is December. The last argument makes this local time, so the text
    // reads 15:42 in whatever zone the test runs.
    const juce::Time at (2026, 11, 14, 15, 42, 5, 0, true);
    engine.result.report.finishedAtMs = at.toMilliseconds();
    ASSERT_TRUE (s->syncNow());
    settle (*s);
    EXPECT_EQ (s->getStatusText(), "Synced 15:42");

    // A weak link is said with every sync.
    engine.result.linkWarning = "The link to the server is not encrypted (sslmode=disable): anyone on the way can read it.";
    ASSERT_TRUE (s->syncNow());
    settle (*s);
    EXPECT_EQ (s->getStatusText(), "Synced 15:42, link not encrypted");

    engine.result.linkWarning = "The link to the server is encrypted but the server's identity is not checked (sslmode=require).";
    ASSERT_TRUE (s->syncNow());
    settle (*s);
    EXPECT_EQ (s->getStatusText(), "Synced 15:42, server's identity not checked");
    engine.result.linkWarning = {};

    // Two lines, of which only the first may reach the status. The finishing time is still set
    // from before, so this also shows that a failure takes the place of the synced text.
    engine.result.result = juce::Result::fail ("FATAL:  password authentication failed for user \"q\"\nmore detail");
    ASSERT_TRUE (s->syncNow());
    settle (*s);
    EXPECT_EQ (s->getStatusText(), "FATAL:  password authentication failed for user \"q\"");

    setServer ("", "1");
    // Without a server the line is empty, even though the last sync failed.
    s->settingsChanged();
    EXPECT_EQ (s->getStatusText(), "");
}

struct ShortCase
{
    const char* message;
    int maxLength;
    const char* expected;
};

class SchedulerShortening : public testing::TestWithParam<ShortCase>
{
};

TEST_P (SchedulerShortening, CutsToOneLine)
{
    EXPECT_EQ (qobj_sync_scheduler::shortened (GetParam().message, GetParam().maxLength), GetParam().expected);
}

// The dots count towards the length: with 10, seven characters and three dots remain, while a text
// of exactly 10 is left whole. With 8, the cut leaves "0123 " and the space before the dots goes
// too, giving 7 characters.
INSTANTIATE_TEST_SUITE_P (Table, SchedulerShortening, testing::Values (
    ShortCase { "short", 60, "short" },
    ShortCase { "  first line  \nsecond line", 60, "first line" },
    ShortCase { "0123456789abcdef", 10, "0123456..." },
    ShortCase { "0123456789", 10, "0123456789" },
    ShortCase { "0123 56789abcdef", 8, "0123..." }));
