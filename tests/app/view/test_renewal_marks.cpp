// SPDX-License-Identifier: GPL-3.0-or-later
// Renewal reminders in the view: the limit counted across groups of a store, the
// marks and tooltips of the table, the status line, and a renewal taking a mark off.
#include "tests/app/support/lists_fixture.h"
#include "tests/app/support/gen_test_support.h"
#include "app/generate/Generator.h"
#include "app/style/LookAndFeel.h"
#include "app/services/RenewalReminder.h"
#include "store/SettingsStore.h"

using namespace lists_test;

namespace
{
    // Larger counts lie further back; a negative count gives a date in the future, as -30 does for
    // the "in the future" entry below.
    juce::String daysAgo (int today, int days) { return qobj_renewal_reminder::dateText (today - days); }

    // Adds two things to the shared view fixture: the reminder setting is emptied after each test,
    // and a credential id can be turned into the table row that shows it now. The tests ask for
    // the row anew each time instead of keeping row numbers across refreshes.
    class RenewalReminderTest : public ViewTest
    {
    public:
        void TearDown() override
        {
            // The tests write this key themselves, so it is emptied before the base class takes
            // its part down and no limit is left behind for another test.
            writeSetting (setting_keys::renewalReminderDays, juce::String());
            ViewTest::TearDown();
        }

        // Walks the rows of the table and reads the record at the same position of the current
        // group from the store, so it relies on both using one order. A credential of another
        // group gives -1.
        int rowOf (juce::int64 cid)
        {
            for (int row = 0; row < table().getNumRows(); ++row)
            {
                credential_record r;
                // The id is compared only after credentialAt() has succeeded, so an unfilled
                // record is never taken for a match.
                if (db_scope (&store(), table().getCurrentGroupId()).credentialAt (row, r) && r.CID == cid)
                    return row;
            }

            return -1;
        }
    };
}

//==============================================================================
TEST_F (RenewalReminderTest, DueFromTheDayTheLimitIsReachedCountedAcrossGroups)
{
    // A fixed day allows the expected dates to be written out. A renewal 400 days before
    // 2024-06-10 was on 2023-05-07, and 90 days after that is 2023-08-05.
    const int today = qobj_renewal_reminder::dayNumber ("2024-06-10").value();

    struct entry
    {
        const char* name;
        int gid;
        // Renewals in the order they are stored. The last one stored decides, not the newest date:
        // 3 days ago followed by 400 days ago is due.
        juce::StringArray dates;
        // Empty means not due.
        const char* dueSince;
    };

    // The first three entries fix the edge of a 90-day limit: 89 days is not due, 90 is due from
    // today, 91 has been due since yesterday. Four entries have a due date, and one of those is in
    // group 2.
    const std::vector<entry> entries {
        { "one day inside", 1, { daysAgo (today, 89) }, "" },
        { "on the day", 1, { daysAgo (today, 90) }, "2024-06-10" },
        { "one day past", 1, { daysAgo (today, 91) }, "2024-06-09" },
        { "old, then renewed", 1, { daysAgo (today, 400), daysAgo (today, 3) }, "" },
        { "the last one counts", 1, { daysAgo (today, 3), daysAgo (today, 400) }, "2023-08-05" },
        { "no history", 1, {}, "" },
        { "not a date", 1, { "soon" }, "" },
        { "in the future", 1, { daysAgo (today, -30) }, "" },
        { "another group", 2, { daysAgo (today, 365) }, "2023-09-09" },
    };

    std::vector<juce::int64> cids;

    // The ids are collected in the order of the entries, so cids[i] belongs to entries[i] in the
    // loop further down.
    for (auto& e : entries)
        cids.push_back (addCredential (e.gid, e.name, "me", e.dates));

    // A deleted credential's history stays in the table but does not count.
    credential_record gone;
    // At 500 days it would be a fifth due credential if its leftover history were counted.
    gone.CID = (juce::int32) addCredential (1, "deleted", "me", { daysAgo (today, 500) });
    ASSERT_TRUE (db_scope (&store(), 1).deleteCredential (gone));

    qobj_renewal_reminder reminder;
    reminder.refresh (store(), 90, today);
    EXPECT_EQ (reminder.getDueCount(), 4);

    for (size_t i = 0; i < entries.size(); ++i)
    {
        SCOPED_TRACE (entries[i].name);
        // The second argument of the scope is a credential id here, while the other scopes in this
        // test get a group id.
        auto latest = db_scope (&store(), cids[i]).latestRenewal();
        EXPECT_EQ (reminder.dueSince (latest), juce::String (entries[i].dueSince));
    }

    // Off: nothing due, nothing counted.
    reminder.refresh (store(), 0, today);
    EXPECT_EQ (reminder.getDueCount(), 0);
    // A limit of 0 switches reminders off, so even a renewal 1000 days old gives no due date.
    EXPECT_EQ (reminder.dueSince (daysAgo (today, 1000)), "");

    // A longer period moves the limit.
    reminder.refresh (store(), 365, today);
    // Left are the entry whose last renewal is 400 days old and the one at exactly 365 days, which
    // is due on the day itself.
    EXPECT_EQ (reminder.getDueCount(), 2);
}

TEST_F (RenewalReminderTest, TableMarksDueRowsAndTheStatusLineCountsThem)
{
    // The table works with a reminder of its own and the real date, so the expected dates are
    // computed from today instead of being written out.
    const int today = qobj_renewal_reminder::today();
    writeSetting (setting_keys::renewalReminderDays, "90");

    const auto inside = addCredential (1, "inside.example", "me", { daysAgo (today, 89) });
    const auto onTheDay = addCredential (1, "edge.example", "me", { daysAgo (today, 90) });
    const auto past = addCredential (1, "past.example", "me", { daysAgo (today, 91) });
    // Not among the three rows of group 1, yet it counts for the status line: the due ones are
    // those at 90, 91 and 200 days.
    addCredential (3, "elsewhere.example", "me", { daysAgo (today, 200) });
    // Sent once the setting and the credentials are in place, because this is what makes the table
    // load group 1.
    qobj_event::broadcast (qobj_event::EVENT_GROUP_SELECTED, "1");

    ASSERT_EQ (table().getNumRows(), 3);
    EXPECT_EQ (table().getCellTooltip (rowOf (inside), qcmp_CredentialsTable::renewalColumn), "");
    EXPECT_EQ (table().getCellTooltip (rowOf (onTheDay), qcmp_CredentialsTable::renewalColumn),
               "Due for renewal since " + qobj_renewal_reminder::dateText (today));
    // Asked for the host column on purpose: the tooltip of a due row is not limited to the renewal
    // cell.
    EXPECT_EQ (table().getCellTooltip (rowOf (past), qcmp_CredentialsTable::hostColumn),
               "Due for renewal since " + qobj_renewal_reminder::dateText (today - 1));
    EXPECT_EQ (table().getReminder().getDueCount(), 3);
    EXPECT_EQ (content->getStatusLine(), "Release: 1.0.2 | 3 passwords due for renewal");

    // The mark is drawn in the "Last Renewal" cell: the badge's colour at its right end.
    auto cell = [this] (juce::int64 cid) {
        // A cleared image of exactly one cell, so that the pixel read below can only come from
        // paintCell().
        juce::Image image (juce::Image::ARGB, 150, 25, true);
        juce::Graphics g (image);
        table().paintCell (g, rowOf (cid), qcmp_CredentialsTable::renewalColumn, 150, 25, false);
        // The point is x = 131, y = 12: 19 pixels in from the right edge of a cell 150 wide, and
        // halfway down its height of 25. It has to move if the badge is placed or sized
        // differently.
        return image.getPixelAt (150 - 8 - 11, 12);   // inside the badge, left of its "!"
    };
    // A distance of up to 3 leaves room for rounding when the badge is painted. The row that is
    // not due must be more than 100 away, so a faint mark would fail as well.
    EXPECT_LE (test_util::distance (cell (past), juce::Colour (quorvel_palette::renewalDue)), 3);
    EXPECT_GT (test_util::distance (cell (inside), juce::Colour (quorvel_palette::renewalDue)), 100);

    // Reminders off, saved from the settings: the marks and the count go with the refresh.
    writeSetting (setting_keys::renewalReminderDays, "0");
    // This one call must pick up the new setting and also bring the status line up to date.
    table().refreshRows();
    EXPECT_EQ (table().getCellTooltip (rowOf (past), qcmp_CredentialsTable::renewalColumn), "");
    EXPECT_EQ (content->getStatusLine(), "Release: 1.0.2");
}

TEST_F (RenewalReminderTest, ARenewalTakesTheMarkOffAtOnce)
{
    if (! gen_test::hasDisplay())
        GTEST_SKIP() << "the progress window needs a display";

    const int today = qobj_renewal_reminder::today();
    writeSetting (setting_keys::renewalReminderDays, "180");
    // One day past the limit of 180. The second credential is in group 2, so it shows in the count
    // but not in the table.
    const auto due = addCredential (1, "due.example", "me", { daysAgo (today, 181) });
    addCredential (2, "also-due.example", "me", { daysAgo (today, 400) });
    qobj_event::broadcast (qobj_event::EVENT_GROUP_SELECTED, "1");
    content->setVisible (true);

    // Makes sure the mark is there first; otherwise its absence at the end would prove nothing.
    ASSERT_NE (table().getDueSince (rowOf (due)), "");
    EXPECT_EQ (content->getStatusLine(), "Release: 1.0.2 | 2 passwords due for renewal");

    // Renewed for today through the generation run, with nobody refreshing the table afterwards.
    credential_record record;
    // The full stored record is passed on, with only its renewal date changed.
    ASSERT_TRUE (db_scope (&store(), 1).credentialAt (rowOf (due), record));
    record.RDATE = qobj_renewal_reminder::dateText (today);
    // The table is handed to the run, which is how the mark can go without a refresh from here.
    // The checks follow directly, with no messages dispatched in between.
    auto picker = generatePicker (record, "abcdefghijk", store(), &table());
    ASSERT_NE (picker, nullptr);

    EXPECT_EQ (table().getDueSince (rowOf (due)), "");
    EXPECT_EQ (table().getCellTooltip (rowOf (due), qcmp_CredentialsTable::renewalColumn), "");
    // The credential in group 2 is still due, and the text changes to the singular for one.
    EXPECT_EQ (content->getStatusLine(), "Release: 1.0.2 | 1 password due for renewal");
}

TEST_F (RenewalReminderTest, WithoutADateDueFromWhenRecordedAndOtherFormsAreMarkedNotUnderstood)
{
    // The three credentials stand for the three cases: no renewal at all, a renewal in another
    // date form, and one in the expected form that is 9 days old.
    const int today = qobj_renewal_reminder::dayNumber ("2024-06-10").value();
    const auto fresh = addCredential (1, "fresh.example", "me");
    const auto odd = addCredential (1, "odd.example", "me", { "1.6.2024" });
    const auto dated = addCredential (1, "dated.example", "me", { "2024-06-01" });

    qobj_renewal_reminder reminder;
    reminder.refresh (store(), 90, today);

    // Recorded at this refresh (now, after the given today): not due yet, but known.
    EXPECT_EQ (reminder.markOf (fresh).dueSince, "");
    EXPECT_FALSE (reminder.markOf (fresh).dateNotUnderstood);
    // A date that can't be read gets a mark of its own. It has no due date and is not part of the
    // due count.
    EXPECT_TRUE (reminder.markOf (odd).dateNotUnderstood);
    EXPECT_EQ (reminder.markOf (odd).dueSince, "");
    EXPECT_FALSE (reminder.markOf (dated).dateNotUnderstood);
    EXPECT_EQ (reminder.getDueCount(), 0);

    // Recorded on 2024-01-10 (local noon): due 90 days later, on 2024-04-09.
    const auto recorded = juce::Time (2024, 0, 10, 12, 0, 0, 0, true).toMilliseconds();
    ASSERT_TRUE (store().execute ("UPDATE CREDENTIAL_IDENTITY SET RECORDED = " + juce::String (recorded)
                                  + " WHERE CID = " + juce::String (fresh)));
    // The changed column is only seen after another refresh, as the marks are worked out there.
    reminder.refresh (store(), 90, today);
    EXPECT_EQ (reminder.markOf (fresh).dueSince, "2024-04-09");
    EXPECT_EQ (reminder.getDueCount(), 1);

    // The table shows both marks with their tooltips.
    writeSetting (setting_keys::renewalReminderDays, "90");
    // The table counts from the real date, not from the fixed day above. The due date still comes
    // out the same, because it depends only on the recorded day and the limit.
    qobj_event::broadcast (qobj_event::EVENT_GROUP_SELECTED, "1");
    EXPECT_EQ (table().getCellTooltip (rowOf (fresh), qcmp_CredentialsTable::renewalColumn), "Due for renewal since 2024-04-09");
    EXPECT_EQ (table().getCellTooltip (rowOf (odd), qcmp_CredentialsTable::renewalColumn),
               qobj_renewal_reminder::notUnderstoodText());
}
