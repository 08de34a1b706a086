// SPDX-License-Identifier: GPL-3.0-or-later
// The search field's chain of view events through the groups list and the
// credentials table, driven by typing into the real field.
#include "tests/app/support/lists_fixture.h"
#include "store/SettingsStore.h"

using namespace lists_test;

namespace
{
    // Puts six credentials into groups 1, 2 and 5 and keeps their ids. The table's callback for
    // opening the generator is replaced by one that collects its arguments, so the tests can check
    // what Return would open without a dialog coming up.
    class SearchChain : public ViewTest
    {
    public:
        void SetUp() override
        {
            // The base class goes first: the calls below need its store and its table.
            ViewTest::SetUp();
            bankCid = addCredential (2, "bank.example.com", "alice");
            // Two renewals, so that the test for Return can tell the latest one from the first. As
            // the second credential of group 2 it is expected at row 1.
            bobCid = addCredential (2, "mybank.org", "Bob Smith", { "2016-05-01", "2016-09-01" });
            rootCid = addCredential (5, "db.internal", "root");
            // The trailing space belongs to the account: a search for "admin " has to find it, so
            // typed text must not be trimmed before it is compared.
            adminCid = addCredential (5, "postgres.local", "admin ");
            mongoCid = addCredential (5, "Mongo.Example", "carol");
            daveCid = addCredential (1, "mail.example", "dave");
            table().onOpenGenerator = [this] (const credential_record& c, bool renew, int height) {
                opened.push_back ({ c, renew, height });
            };
        }

        // The arguments of one call to the callback, copied so that they can be checked after the
        // call.
        struct Opened
        {
            credential_record credential;
            bool renew;
            int height;
        };

        juce::int64 bankCid, bobCid, rootCid, adminCid, mongoCid, daveCid;
        std::vector<Opened> opened;
    };
}

TEST_F (SearchChain, EachHitSelectsItsGroupThenItsRow)
{
    struct Step
    {
        const char* typed;
        int gid;
        int row;
        // A pointer to member, so that a step names the field and the id is read from the running
        // fixture with this->* in the loop.
        juce::int64 SearchChain::*cid;
    };

    // Consecutive steps: "bob" finds a row of the group "bank" has just shown,
    // so the groups list must announce the group again although it stays selected.
    const Step steps[] = {
        { "bank", 2, 0, &SearchChain::bankCid },
        { "BOB", 2, 1, &SearchChain::bobCid },
        { "mongo", 5, 2, &SearchChain::mongoCid },
        { "admin ", 5, 1, &SearchChain::adminCid },
        { "dave", 1, 0, &SearchChain::daveCid },
        { "ROOT", 5, 0, &SearchChain::rootCid },
        { "root", 5, 0, &SearchChain::rootCid },
    };

    for (const auto& step : steps)
    {
        SCOPED_TRACE (step.typed);
        // The recorder keeps the events of all steps, so each step compares only those after this
        // mark.
        const auto start = recorder->events.size();
        const auto gid = juce::String (step.gid);
        const auto cid = juce::String (this->*step.cid);

        typeIntoSearch (step.typed);

        // The row can be selected only when its group has been loaded, so the credential's event
        // comes last. The first three events carry the group id, the fourth the credential id.
        const std::vector<Event> expected {
            { qobj_event::EVENT_SHOW_GROUP, gid },
            { qobj_event::EVENT_GROUP_SELECTED, gid },
            { qobj_event::EVENT_GROUP_LOADED, gid },
            { qobj_event::EVENT_SHOW_CREDENTIAL, cid },
        };
        EXPECT_EQ (eventsSince (start), expected);
        // A row in the groups list is a position, not a group id, hence the conversion.
        EXPECT_EQ (groups().getList().getSelectedRow(), groupPositionOf (step.gid));
        EXPECT_EQ (table().getCurrentGroupId(), step.gid);
        EXPECT_EQ (table().getTable().getSelectedRow(), step.row);
        EXPECT_EQ (table().getTable().getNumSelectedRows(), 1);
        // Both ids must be used up by the chain. One left over could select a row when some group
        // is loaded later.
        EXPECT_TRUE (search().getPendingGroupId().isEmpty());
        EXPECT_TRUE (search().getPendingCredentialId().isEmpty());
    }
}

TEST_F (SearchChain, BlankTextOrNoHitChangesNothing)
{
    typeIntoSearch ("mongo");
    // A real hit comes first, so that there is a selection which the searches below could wrongly
    // move.
    const auto groupRow = groups().getList().getSelectedRow();
    const auto tableRow = table().getTable().getSelectedRow();
    ASSERT_EQ (tableRow, 2);

    // "bank " has a trailing space that no host or account holds.
    for (auto* typed : { "   ", " ", "zzz-not-there", "bank ", "\t" })
    {
        SCOPED_TRACE (typed);
        const auto start = recorder->events.size();
        typeIntoSearch (typed);
        // Not a single event may be sent, not even one that shows the same group again.
        EXPECT_TRUE (eventsSince (start).empty());
        EXPECT_EQ (groups().getList().getSelectedRow(), groupRow);
        EXPECT_EQ (table().getCurrentGroupId(), 5);
        EXPECT_EQ (table().getTable().getSelectedRow(), tableRow);
    }
}

TEST_F (SearchChain, ReturnOpensTheGeneratorForTheSelectedRow)
{
    typeIntoSearch ("bob");
    const auto start = recorder->events.size();
    search().keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
    // The callback arrives through the message loop, not during keyPressed(), so messages are
    // dispatched until it has come or three seconds have passed.
    dispatchUntil ([this] { return ! opened.empty(); }, 3000);

    ASSERT_EQ (opened.size(), 1u);
    EXPECT_EQ (opened[0].credential.CID, bobCid);
    EXPECT_EQ (opened[0].credential.HOST, "mybank.org");
    EXPECT_EQ (opened[0].credential.RDATE, "2016-09-01");   // the latest renewal
    EXPECT_FALSE (opened[0].renew);
    EXPECT_EQ (opened[0].height, 150);
    ASSERT_FALSE (eventsSince (start).empty());
    // Only the first event after Return is fixed here; what follows it is left open.
    EXPECT_EQ (eventsSince (start).front().first, (int) qobj_event::EVENT_GENERATE_SELECTED);
}

TEST_F (SearchChain, ReturnWithNothingFoundUsesTheRowAlreadySelected)
{
    typeIntoSearch ("mongo");
    // The failed search leaves the row of "mongo" selected, and Return goes by that selection, not
    // by the text in the field.
    typeIntoSearch ("nothing-like-this");
    search().keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
    dispatchUntil ([this] { return ! opened.empty(); }, 3000);

    ASSERT_EQ (opened.size(), 1u);
    EXPECT_EQ (opened[0].credential.CID, mongoCid);
    // This credential was added without a renewal, so its date is empty.
    EXPECT_EQ (opened[0].credential.RDATE, "");
}

TEST_F (SearchChain, ReturnWithoutAnySelectedRowOpensNothing)
{
    // The first group is shown at start, but no row of it is selected.
    ASSERT_EQ (table().getTable().getNumSelectedRows(), 0);
    search().keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
    // Nothing is expected to happen, so there is nothing to wait for; the 50 ms give a wrongly
    // sent request time to arrive.
    dispatchFor (50);
    EXPECT_TRUE (opened.empty());
}

TEST_F (SearchChain, AGroupLoadedWithNothingPendingSelectsNothing)
{
    typeIntoSearch ("dave");
    ASSERT_EQ (table().getTable().getSelectedRow(), 0);
    // With the row from the search deselected, any selection at the end could only come from
    // loading the next group.
    table().getTable().deselectAllRows();

    const auto start = recorder->events.size();
    // Selects a group without the search field taking part, so the chain must stop at the loaded
    // event with no credential to show.
    qobj_event::broadcast (qobj_event::EVENT_GROUP_SELECTED, "3");
    const std::vector<Event> expected { { qobj_event::EVENT_GROUP_SELECTED, "3" }, { qobj_event::EVENT_GROUP_LOADED, "3" } };
    EXPECT_EQ (eventsSince (start), expected);
    EXPECT_EQ (table().getTable().getNumSelectedRows(), 0);
}
