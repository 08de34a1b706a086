// The main view's side of server sync: the groups menu's "Sync now", the status line,
// and the lists read again after a sync brought changes, with a job standing in for the server.
// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/app/support/lists_fixture.h"
#include "app/services/SyncScheduler.h"
#include "store/DatabaseLocation.h"
#include "store/SettingsStore.h"

using namespace lists_test;

namespace
{
    // Runs the real scheduler with a job that needs no server. The job notes the connection string
    // it was given, applies `change` through a second connection to the store file and returns a
    // fixed outcome. The view only gets a plain pointer to the scheduler, which the fixture owns,
    // so the two must be separated before the scheduler is destroyed.
    class SyncViewTest : public ViewTest
    {
    public:
        using Change = std::function<void (qobj_db& other)>;

        void TearDown() override
        {
            // Detached first, because the view would otherwise keep a pointer to a scheduler that
            // no longer exists.
            if (scheduler != nullptr)
                content->setSyncScheduler (nullptr);

            scheduler.reset();
            // Last, since the job uses the store file and the view that the base class looks
            // after.
            ViewTest::TearDown();
        }

        /** A scheduler whose job applies `change` to the store file through a
            connection of its own, as the engine does, and reports what it pulled. */
        void useScheduler (SyncOutcome outcome)
        {
            // The outcome is copied into the job, while `change` is read from the fixture when the
            // job runs. A test may therefore set `change` before or after this call, as long as it
            // does so before the sync starts.
            scheduler = std::make_unique<qobj_sync_scheduler> (databaseFile(), [this, outcome] (const juce::File& file, const juce::String& conninfo, const SyncOptions&) {
                {
                    // Held only for the entry in the list, not while `change` works on the store.
                    const juce::ScopedLock sl (lock);
                    conninfos.add (conninfo);
                }

                if (change != nullptr)
                {
                    // Lives in this block only, so the second connection is gone before the
                    // outcome is reported.
                    qobj_db other;

                    if (other.open (file).wasOk())
                        change (other);
                }

                return outcome;
            });

            content->setSyncScheduler (scheduler.get());
        }

        // A failed assertion here ends only this helper; the test that called it goes on to its
        // own checks.
        void waitForSync()
        {
            // A sync may still be queued when none is running, so both have to be over. The 20 ms
            // afterwards let the view handle what the end of the sync has posted.
            ASSERT_TRUE (dispatchUntil ([this] { return ! scheduler->isSyncing() && ! scheduler->hasQueuedSync(); }));
            dispatchFor (20);
        }

        // Returns a copy made under the lock, so the caller can compare it while the job may still
        // add to the list.
        juce::StringArray seen()
        {
            const juce::ScopedLock sl (lock);
            return conninfos;
        }

        static SyncOutcome pulledOne()
        {
            SyncOutcome o;
            o.report.pulled.credentials = 1;
            // Given in local time, so the status line reads 15:42 in whatever time zone the test
            // runs.
            o.report.finishedAtMs = juce::Time (2026, 11, 14, 15, 42, 0, 0, true).toMilliseconds();
            return o;
        }

        std::unique_ptr<qobj_sync_scheduler> scheduler;
        // Left empty by tests that only need the outcome; the job then leaves the store alone.
        Change change;
        // Guards conninfos, which the job writes and the test reads.
        juce::CriticalSection lock;
        juce::StringArray conninfos;
    };

    // True only if the item is enabled and its text is exactly "Sync now". A menu without the item
    // is recorded as a failure, so it can't pass for a greyed one.
    bool syncItemEnabled (qcmp_GroupsListBox& list)
    {
        const auto menu = list.createGroupMenu();   // the iterator only refers to it

        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
            if (it.getItem().itemID == qcmp_GroupsListBox::syncCommand)
                return it.getItem().isEnabled && it.getItem().text == "Sync now";

        ADD_FAILURE() << "no Sync now item";
        return false;
    }
}

//==============================================================================
TEST_F (SyncViewTest, MenuSyncNowIsGreyedWithoutAServerAndOtherwiseAsksTheScheduler)
{
    useScheduler (pulledOne());

    EXPECT_FALSE (syncItemEnabled (groups()));
    // Runs the command directly, past the greyed item: without a server it must not start a job
    // either.
    groups().runGroupCommand (qcmp_GroupsListBox::syncCommand);
    dispatchFor (100);
    EXPECT_TRUE (seen().isEmpty());

    // Read when the menu is built: no restart, no dialog needed.
    writeSetting (setting_keys::enterpriseServer, "host=/tmp dbname=menu");
    writeSetting (setting_keys::manuallySyncContacts, "1");
    EXPECT_TRUE (syncItemEnabled (groups()));

    groups().runGroupCommand (qcmp_GroupsListBox::syncCommand);
    waitForSync();
    // Exactly one entry: the command started one job, and nothing else started another.
    EXPECT_EQ (seen(), juce::StringArray ({ "host=/tmp dbname=menu" }));

    writeSetting (setting_keys::enterpriseServer, "");
    EXPECT_FALSE (syncItemEnabled (groups()));
}

TEST_F (SyncViewTest, StatusLineShowsTheSyncOnlyWhileAServerIsSet)
{
    SyncOutcome failed;
    // The view is expected to show its own wording for an unreachable server, not this message.
    failed.result = juce::Result::fail ("could not connect to server: No such file or directory");
    failed.unreachable = true;

    useScheduler (pulledOne());
    scheduler->start();
    // With no server set, a started scheduler adds nothing to the line.
    EXPECT_EQ (content->getStatusLine(), "Release: 1.0.2");

    writeSetting (setting_keys::enterpriseServer, "host=/tmp dbname=q");
    writeSetting (setting_keys::manuallySyncContacts, "1");
    ASSERT_TRUE (scheduler->syncNow());
    waitForSync();
    EXPECT_EQ (content->getStatusLine(), "Release: 1.0.2 | Synced 15:42");

    // Needed before the next line, which replaces the scheduler and so destroys the one the view
    // still points to.
    content->setSyncScheduler (nullptr);
    useScheduler (failed);
    ASSERT_TRUE (scheduler->syncNow());
    waitForSync();
    EXPECT_EQ (content->getStatusLine(), "Release: 1.0.2 | Server unreachable, working offline");

    writeSetting (setting_keys::enterpriseServer, "");
    // The scheduler is told of the cleared setting, after which the message of the failed sync
    // must be gone too.
    scheduler->settingsChanged();
    EXPECT_EQ (content->getStatusLine(), "Release: 1.0.2");
}

TEST_F (SyncViewTest, PulledChangesAreShownAndTheSelectionStays)
{
    // The id is kept instead of the position, because the position changes when the sync removes a
    // group above it.
    const auto keptGid = gidAt (3);
    const auto keptCid = addCredential (keptGid, "kept.example", "me");
    addCredential (keptGid, "b.example", "me");
    groups().getList().selectRow (3);
    table().getTable().selectRow (0);
    ASSERT_EQ (table().getNumRows(), 2);

    // Another machine deleted the first group and added a credential before the kept one.
    change = [keptGid] (qobj_db& other) {
        group_record first;
        // An assertion that fails in here leaves only the lambda; the row counts checked after the
        // sync would then be off as well.
        ASSERT_TRUE (other.groupAt (0, first));
        ASSERT_TRUE (other.deleteGroup (first));
        credential_record added;
        added.HOST = "a.example";
        added.ACCOUNT = "other";
        added.COMPLEXITY = 1;
        added.PLENGTH = 16;
        ASSERT_GT (db_scope (&other, keptGid).insertCredential (added), 0);
    };

    writeSetting (setting_keys::enterpriseServer, "host=/tmp dbname=q");
    writeSetting (setting_keys::manuallySyncContacts, "1");
    useScheduler (pulledOne());
    // Taken after the selections above, so that their own events are not counted against the sync.
    const auto start = recorder->events.size();
    ASSERT_TRUE (scheduler->syncNow());
    waitForSync();

    EXPECT_EQ (groups().getNumRows(), 5);
    // The deleted group was at row 0, so the selected one moves from row 3 to row 2, and five of
    // the six groups are left.
    EXPECT_EQ (groups().getSelectedRow(), 2);
    EXPECT_EQ (table().getCurrentGroupId(), keptGid);
    ASSERT_EQ (table().getNumRows(), 3);

    // Still the same credential selected, wherever its row is now.
    const auto row = table().getTable().getSelectedRow();
    credential_record selected;
    ASSERT_TRUE (db_scope (&store(), keptGid).credentialAt (row, selected));
    EXPECT_EQ (selected.CID, keptCid);

    // The same group stayed selected: nobody was told of another one.
    for (auto& e : eventsSince (start))
        EXPECT_NE (e.first, qobj_event::EVENT_GROUP_SELECTED) << e.second;
}

TEST_F (SyncViewTest, AGroupDeletedElsewhereHandsTheSelectionToItsNeighbour)
{
    groups().getList().selectRow (2);
    const auto deletedGid = gidAt (2);
    // Read before the sync, while the neighbour is still at row 3.
    const auto neighbourGid = gidAt (3);

    change = [deletedGid] (qobj_db& other) {
        group_record g;
        ASSERT_TRUE (other.groupById (deletedGid, g));
        ASSERT_TRUE (other.deleteGroup (g));
    };

    writeSetting (setting_keys::enterpriseServer, "host=/tmp dbname=q");
    writeSetting (setting_keys::manuallySyncContacts, "1");
    auto outcome = pulledOne();
    // Replaces the counts from pulledOne() so that only the fourth is set. That alone must be
    // enough to have the lists read again.
    outcome.report.pulled = { 0, 0, 0, 1 };
    useScheduler (outcome);
    ASSERT_TRUE (scheduler->syncNow());
    waitForSync();

    // The row number stays 2, but the group there is now the one that used to be at row 3.
    EXPECT_EQ (groups().getSelectedRow(), 2);
    EXPECT_EQ (table().getCurrentGroupId(), neighbourGid);
}
