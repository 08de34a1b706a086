// SPDX-License-Identifier: GPL-3.0-or-later
// The credentials table: columns, button rules, keys, double-click, deletion,
// view events, painting and the agreement of what it shows with the store.
#include "tests/app/support/lists_fixture.h"
#include "store/SettingsStore.h"

using namespace lists_test;

namespace
{
    // Drives the real table inside the main view that ViewTest builds, but swaps the two callbacks
    // that would open the generator and the editor for ones that append to `opened` and `added`. A
    // test selects a group by broadcasting an event, acts on the table, then compares its rows,
    // its buttons or the recorded calls with the store. Clicks made through triggerClick are
    // delivered by the message loop, so a test must dispatch before it looks at their effect.
    class CredentialsTableTest : public ViewTest
    {
    public:
        void SetUp() override
        {
            // The base has to run first: it creates `content`, and table() reaches the table
            // through it.
            ViewTest::SetUp();
            table().onOpenGenerator = [this] (const credential_record& c, bool renew, int height) {
                opened.push_back ({ c, renew, height });
            };
            table().onAddCredential = [this] (const credential_record& c) { added.push_back (c); };
        }

        /** Shows group 1 with three credentials, the middle one with dates. */
        void fillFirstGroup()
        {
            // The rows follow the order of insertion, so alpha is row 0, beta row 1 and gamma row
            // 2. Complexities 1, 2 and 3 and the differing date lists let a test tell which record
            // a cell or callback came from.
            first = addCredential (1, "alpha.example", "ann", {}, 1);
            middle = addCredential (1, "beta.example", "ben", { "2016-05-01", "2016-09-01" }, 2);
            last = addCredential (1, "gamma.example", "gus", { "2017-01-01" }, 3);
            // The inserts above go straight to the store; this event makes the table load them. It
            // is handled before broadcast returns, so callers can read the rows at once.
            qobj_event::broadcast (qobj_event::EVENT_GROUP_SELECTED, "1");
        }

        // Expected values are written as bare braces in the order add, remove, renew, generate: {
        // true, false, false, false } means that only Add new is enabled.
        struct ButtonStates
        {
            bool add, remove, renew, generate;

            bool operator== (const ButtonStates& o) const
            {
                return add == o.add && remove == o.remove && renew == o.renew && generate == o.generate;
            }
        };

        ButtonStates buttonStates()
        {
            return { table().getAddButton().isEnabled(), table().getDeleteButton().isEnabled(),
                     table().getRenewButton().isEnabled(), table().getGenerateButton().isEnabled() };
        }

        /** Puts the view on screen, where clicks and keys arrive through a window. */
        void showOnScreen()
        {
            // Being on the desktop gives the view a native window, and with it the peer that
            // doubleClickRow needs.
            content->addToDesktop (0);
            content->setTopLeftPosition (0, 0);
            content->setVisible (true);
            dispatchFor (50);
        }

        // Feeds two press and release pairs to the window's peer, so that JUCE itself recognises
        // the double-click and finds the row under the pointer. Needs showOnScreen first. A
        // missing peer ends only this helper, not the calling test.
        void doubleClickRow (int row)
        {
            auto& t = table().getTable();
            auto* peer = t.getPeer();
            ASSERT_NE (peer, nullptr);
            auto area = t.getRowPosition (row, true);
            // The peer takes coordinates relative to its window, hence the way from the list over
            // the screen to the peer. The point lies a quarter of the row's width left of its
            // centre: in a row 752 pixels wide that is x = 188, within the 255 pixels of the Host
            // column.
            auto where = peer->globalToLocal (t.localPointToGlobal (area.getCentre().translated (-area.getWidth() / 4, 0)).toFloat());
            // The events carry made-up times that do not depend on how fast the test runs: press
            // at t, release at t + 5, second press at t + 30, release at t + 35, close enough
            // together for JUCE to count a double-click.
            auto time = juce::Time::currentTimeMillis();

            for (int click = 0; click < 2; ++click)
            {
                peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, where,
                                        juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier),
                                        juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation, time);
                // The same position with no button in the modifiers is how the peer learns of the
                // release.
                peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, where, juce::ModifierKeys(),
                                        juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation, time + 5);
                time += 30;
            }

            dispatchFor (20);
        }

        // One call of onOpenGenerator. The credential is held by value, so it stays readable after
        // the callback has returned.
        struct Opened
        {
            credential_record credential;
            bool renew;
            int height;
        };

        // The CIDs that fillFirstGroup received from the store; 0 until it has run.
        juce::int64 first = 0, middle = 0, last = 0;
        std::vector<Opened> opened;
        std::vector<credential_record> added;
    };
}

TEST_F (CredentialsTableTest, ColumnsInOrderWithTheirWidthsAndOnlyDraggable)
{
    auto& header = table().getTable().getHeader();
    struct Column
    {
        int id;
        const char* title;
        int width;
    };
    // The ids are also the column numbers that the other tests pass to getCellText, so renumbering
    // a column breaks those as well.
    const Column columns[] = { { 1, "Host", 255 }, { 2, "Account", 265 }, { 3, "Last Renewal", 150 }, { 4, "Complexity", 82 } };

    ASSERT_EQ (header.getNumColumns (true), 4);

    for (int i = 0; i < 4; ++i)
    {
        SCOPED_TRACE (columns[i].title);
        EXPECT_EQ (header.getColumnIdOfIndex (i, true), columns[i].id);
        EXPECT_EQ (header.getColumnName (columns[i].id), columns[i].title);
        EXPECT_EQ (header.getColumnWidth (columns[i].id), columns[i].width);
    }

    // With the header's menu off, a user can't hide columns, and a sort column of 0 means that no
    // column is sorted: the rows keep the order of the store.
    EXPECT_FALSE (header.isPopupMenuActive());
    EXPECT_EQ (header.getSortColumnId(), 0);
    EXPECT_EQ (table().getTable().getRowHeight(), 25);
}

TEST_F (CredentialsTableTest, ButtonsFollowTheGroupAndTheSelection)
{
    struct Case
    {
        const char* state;
        std::function<void (CredentialsTableTest&)> arrange;
        ButtonStates expected;
    };

    // The cases run in this order on one table, each starting from the state the one before left.
    // "selection cleared", for instance, only means something because row 1 was selected just
    // before.
    const Case cases[] = {
        { "group shown, no row selected", [] (CredentialsTableTest&) {}, { true, false, false, false } },
        { "a row selected", [] (CredentialsTableTest& t) { t.table().getTable().selectRow (1); }, { true, true, true, true } },
        { "selection cleared", [] (CredentialsTableTest& t) { t.table().getTable().deselectAllRows(); }, { true, false, false, false } },
        { "selected again", [] (CredentialsTableTest& t) { t.table().getTable().selectRow (2); }, { true, true, true, true } },
        { "no group (-1)", [] (CredentialsTableTest&) { qobj_event::broadcast (qobj_event::EVENT_GROUP_SELECTED, "-1"); }, { false, false, false, false } },
        { "an empty group", [] (CredentialsTableTest&) { qobj_event::broadcast (qobj_event::EVENT_GROUP_SELECTED, "4"); }, { true, false, false, false } },
        { "back to group 1, row selected", [] (CredentialsTableTest& t) {
             // The group has to be loaded again before row 0 can be selected, since the case
             // before left the empty group 4 on show.
             qobj_event::broadcast (qobj_event::EVENT_GROUP_SELECTED, "1");
             t.table().getTable().selectRow (0);
         },
          { true, true, true, true } },
        { "behind an overlay", [] (CredentialsTableTest& t) {
             // This case comes last because nothing takes the overlay away again. Row 0 is still
             // selected here, so it is the overlay alone that turns all four buttons off.
             t.content->showOverlay (std::make_unique<juce::Component>(), 400, 150);
         },
          { false, false, false, false } },
    };

    fillFirstGroup();

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.state);
        c.arrange (*this);
        EXPECT_TRUE (buttonStates() == c.expected);
    }
}

TEST_F (CredentialsTableTest, NoGroupLoadsNothingAndIsStillAnnounced)
{
    fillFirstGroup();
    ASSERT_EQ (table().getNumRows(), 3);

    // The second round selects -1 while -1 is already current, and must still bring the loaded
    // event.
    for (int repeat = 0; repeat < 2; ++repeat)
    {
        const auto start = recorder->events.size();
        qobj_event::broadcast (qobj_event::EVENT_GROUP_SELECTED, "-1");
        // The vectors are compared whole: the selection comes first, the loaded event second, and
        // a third event of any kind would fail the test.
        const std::vector<Event> expected { { qobj_event::EVENT_GROUP_SELECTED, "-1" }, { qobj_event::EVENT_GROUP_LOADED, "-1" } };
        EXPECT_EQ (eventsSince (start), expected);
        EXPECT_EQ (table().getNumRows(), 0);
        EXPECT_EQ (table().getCurrentGroupId(), -1);
        EXPECT_FALSE (table().getAddButton().isEnabled());
    }
}

TEST_F (CredentialsTableTest, TheSameGroupIsAnnouncedEveryTime)
{
    fillFirstGroup();

    // fillFirstGroup has already shown group 1, so all three rounds select a group that is
    // current.
    for (int repeat = 0; repeat < 3; ++repeat)
    {
        const auto start = recorder->events.size();
        qobj_event::broadcast (qobj_event::EVENT_GROUP_SELECTED, "1");
        // An assertion that ends the test, because the next line indexes the second event.
        ASSERT_EQ (eventsSince (start).size(), 2u);
        EXPECT_EQ (eventsSince (start)[1], Event (qobj_event::EVENT_GROUP_LOADED, "1"));
    }
}

TEST_F (CredentialsTableTest, CellsShowTheStoreAfterEveryRefresh)
{
    fillFirstGroup();

    // Reads each row afresh from the store and compares it with the cells. The second argument of
    // db_scope is a group id where credentials are listed and a CID where renewals are read, hence
    // the separate scope for the date column.
    auto expectTableEqualsStore = [this] {
        const db_scope scope (&store(), 1);
        ASSERT_EQ (table().getNumRows(), scope.countCredentialsInGroup());

        for (int row = 0; row < table().getNumRows(); ++row)
        {
            credential_record c;
            ASSERT_TRUE (scope.credentialAt (row, c));
            EXPECT_EQ (table().getCellText (row, 1), c.HOST);
            EXPECT_EQ (table().getCellText (row, 2), c.ACCOUNT);
            EXPECT_EQ (table().getCellText (row, 3), db_scope (&store(), c.CID).latestRenewal());
            EXPECT_EQ (table().getCellText (row, 4), juce::String (c.COMPLEXITY));
        }
    };

    expectTableEqualsStore();
    // Fixed values beside the comparison, so that a store and a table that are wrong in the same
    // way don't pass: alpha has no renewal and shows an empty cell, beta shows the second of its
    // two.
    EXPECT_EQ (table().getCellText (0, 3), "");
    EXPECT_EQ (table().getCellText (1, 3), "2016-09-01");

    // A renewal, a new credential and a removed one, each followed by a refresh.
    db_scope (&store(), first).insertRenewal ("2024-02-29");
    // The store was changed behind the table's back, so the table must be told to read it again.
    table().refreshRows();
    expectTableEqualsStore();
    EXPECT_EQ (table().getCellText (0, 3), "2024-02-29");

    addCredential (1, "delta.example", "dot", { "2020-01-01", "2019-01-01" });
    table().refreshRows();
    expectTableEqualsStore();
    EXPECT_EQ (table().getCellText (3, 3), "2019-01-01");   // the last recorded, not the greatest

    credential_record gone;
    // Only the CID is filled in; the deletion has to find its credential by that alone.
    gone.CID = (juce::int32) middle;
    db_scope (&store(), 1).deleteCredential (gone);
    table().refreshRows();
    expectTableEqualsStore();
    EXPECT_EQ (table().getCellText (1, 1), "gamma.example");
    // Three rows are left, so row 7 doesn't exist: asking for its text must give an empty string.
    EXPECT_EQ (table().getCellText (7, 1), "");
}

TEST_F (CredentialsTableTest, DeleteAsksWithTheHostAndOnlyOkDeletes)
{
    fillFirstGroup();
    table().getTable().selectRow (1);

    struct Answer
    {
        const char* how;
        std::function<void (juce::AlertWindow&)> answer;
        int rowsAfter;
    };
    // The two refusals come first and must leave all three rows; Ok comes last because it removes
    // the credential the others ask about. The Escape key is sent through the Component base,
    // whose virtual keyPressed leads to the alert's own handling.
    const Answer answers[] = {
        { "Cancel button", [] (juce::AlertWindow& a) { a.triggerButtonClick ("Cancel"); }, 3 },
        { "Escape key", [] (juce::AlertWindow& a) { static_cast<juce::Component&> (a).keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)); }, 3 },
        { "Ok button", [] (juce::AlertWindow& a) { a.triggerButtonClick ("Ok"); }, 2 },
    };

    for (const auto& a : answers)
    {
        SCOPED_TRACE (a.how);
        // Selected anew in each round, so that every question is about beta whatever the answer
        // before did to the selection.
        table().getTable().selectRow (1);
        table().getTable().keyPressed (juce::KeyPress (juce::KeyPress::deleteKey));

        auto* alert = waitForAlert();
        ASSERT_NE (alert, nullptr);
        EXPECT_EQ (alert->getName(), "Warning");
        EXPECT_EQ (alertMessage (*alert), "Are you sure to delete beta.example host ?");
        EXPECT_EQ (alert->getAlertType(), juce::MessageBoxIconType::WarningIcon);
        EXPECT_EQ (alertButtons (*alert), juce::StringArray ({ "Ok", "Cancel" }));

        a.answer (*alert);
        dispatchUntil ([] { return currentAlert() == nullptr; }, 5000);
        // The alert can be gone before its answer has been acted on; these few milliseconds let
        // the deletion finish before the rows are counted.
        dispatchFor (20);
        EXPECT_EQ (table().getNumRows(), a.rowsAfter);
        // The store is counted as well as the table, as a row could vanish from view and still be
        // stored.
        EXPECT_EQ (db_scope (&store(), 1).countCredentialsInGroup(), a.rowsAfter);
    }

    EXPECT_EQ (table().getCellText (1, 1), "gamma.example");
}

TEST_F (CredentialsTableTest, DeleteButtonAsksTooAndNothingWithoutSelection)
{
    fillFirstGroup();
    table().getDeleteButton().triggerClick();
    // triggerClick only posts the click. Without running the loop the check below would pass
    // before the button had a chance to react.
    dispatchFor (30);
    EXPECT_EQ (currentAlert(), nullptr);

    // The Delete key without a selected row does nothing either.
    table().getTable().keyPressed (juce::KeyPress (juce::KeyPress::deleteKey));
    dispatchFor (30);
    EXPECT_EQ (currentAlert(), nullptr);

    table().getTable().selectRow (0);
    table().getDeleteButton().triggerClick();
    auto* alert = waitForAlert();
    ASSERT_NE (alert, nullptr);
    EXPECT_EQ (alertMessage (*alert), "Are you sure to delete alpha.example host ?");
    answerAlert ("Ok");
    EXPECT_EQ (table().getCellText (0, 1), "beta.example");
}

TEST_F (CredentialsTableTest, GeneratorOpensWithTheLatestDateAtItsHeight)
{
    fillFirstGroup();

    struct Case
    {
        const char* how;
        bool askOnce;
        bool renew;
        int height;
    };
    // Renew needs 50 pixels more than Generate, and asking for the password once takes 30 off
    // either: 150 and 200 become 120 and 170.
    const Case cases[] = {
        { "Generate", false, false, 150 },
        { "Renew", false, true, 200 },
        { "Generate", true, false, 120 },
        { "Renew", true, true, 170 },
    };

    table().getTable().selectRow (1);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.how) + (c.askOnce ? " asking once" : ""));
        // Written while the table already exists, so a value remembered from when the view was
        // built would fail the last two cases.
        writeSetting (setting_keys::askPasswordOnce, c.askOnce ? "1" : "0");
        // Emptied before the click, so that the wait below ends on this case's call and not on an
        // earlier one.
        opened.clear();
        (c.renew ? table().getRenewButton() : table().getGenerateButton()).triggerClick();
        dispatchUntil ([this] { return ! opened.empty(); }, 3000);

        ASSERT_EQ (opened.size(), 1u);
        EXPECT_EQ (opened[0].renew, c.renew);
        EXPECT_EQ (opened[0].height, c.height);
        EXPECT_EQ (opened[0].credential.CID, middle);
        // The record handed over must carry the latest renewal of beta, which is stored apart from
        // the credential itself.
        EXPECT_EQ (opened[0].credential.RDATE, "2016-09-01");
        EXPECT_EQ (opened[0].credential.COMPLEXITY, 2);
    }
}

TEST_F (CredentialsTableTest, ReturnAndDoubleClickGenerateOnlyWhenTheyCould)
{
    fillFirstGroup();
    showOnScreen();

    struct Step
    {
        const char* what;
        std::function<void (CredentialsTableTest&)> act;
        size_t openedAfter;
    };
    // `openedAfter` is a running total, not a count per step: it reaches 2 with the double-click
    // on row 0 and must stay there through the three steps behind the overlay.
    const Step steps[] = {
        { "Return without selection", [] (CredentialsTableTest& t) { t.table().getTable().keyPressed (juce::KeyPress (juce::KeyPress::returnKey)); }, 0 },
        { "Return with row 2 selected", [] (CredentialsTableTest& t) {
             t.table().getTable().selectRow (2);
             t.table().getTable().keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
         },
          1 },
        { "double-click on row 0", [] (CredentialsTableTest& t) { t.doubleClickRow (0); }, 2 },
        { "double-click behind an overlay", [] (CredentialsTableTest& t) {
             t.content->showOverlay (std::make_unique<juce::Component>(), 400, 150);
             // Calls the table's handler directly, as do the two steps after it, so the refusal
             // has to come from the handler itself and not from the overlay catching the input.
             t.table().cellDoubleClicked (0, 1, juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), {}, {}, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, &t.table(), &t.table(), juce::Time::getCurrentTime(), {}, juce::Time::getCurrentTime(), 2, false));
         },
          2 },
        { "Return behind an overlay", [] (CredentialsTableTest& t) { t.table().returnKeyPressed (0); }, 2 },
        { "Delete behind an overlay", [] (CredentialsTableTest& t) { t.table().deleteKeyPressed (0); }, 2 },
    };

    for (const auto& step : steps)
    {
        SCOPED_TRACE (step.what);
        step.act (*this);
        dispatchFor (20);
        EXPECT_EQ (opened.size(), step.openedAfter);
    }

    // Also covers the last step: Delete behind the overlay must not bring up its question.
    EXPECT_EQ (currentAlert(), nullptr);
    ASSERT_EQ (opened.size(), 2u);
    // The Return key acted on row 2, which is gamma, and the double-click on row 0, which is
    // alpha.
    EXPECT_EQ (opened[0].credential.CID, last);
    EXPECT_EQ (opened[1].credential.CID, first);
    content->removeFromDesktop();
}

TEST_F (CredentialsTableTest, AddNewPreparesAnEmptyCredentialOfTheGroup)
{
    fillFirstGroup();
    table().getAddButton().triggerClick();
    dispatchUntil ([this] { return ! added.empty(); }, 3000);

    ASSERT_EQ (added.size(), 1u);
    EXPECT_EQ (added[0].GID, 1);
    // The store gives out ids above 0, so a CID of 0 marks a credential that has not been stored
    // yet.
    EXPECT_EQ (added[0].CID, 0);
    EXPECT_EQ (added[0].HOST, "");
    EXPECT_EQ (added[0].ACCOUNT, "");
    EXPECT_EQ (added[0].RDATE, "");
    EXPECT_EQ (added[0].COMPLEXITY, 1);
    EXPECT_EQ (added[0].PLENGTH, 16);
}

TEST_F (CredentialsTableTest, ShowCredentialSelectsAndRevealsItsRow)
{
    juce::Array<juce::int64> cids;

    // 120 rows of 25 pixels need 3000, far more than the 600 of the whole view, so most rows can
    // be seen only after scrolling.
    for (int i = 0; i < 120; ++i)
        cids.add (addCredential (3, "host" + juce::String (i) + ".example", "user"));

    qobj_event::broadcast (qobj_event::EVENT_GROUP_SELECTED, "3");
    auto& t = table().getTable();

    // The jumps go down, up, to the very last row and back to the middle, so that revealing is
    // tried in both directions.
    for (int row : { 110, 3, 119, 60 })
    {
        SCOPED_TRACE (row);
        qobj_event::broadcast (qobj_event::EVENT_SHOW_CREDENTIAL, juce::String (cids[row]));
        EXPECT_EQ (t.getSelectedRow(), row);
        EXPECT_EQ (t.getNumSelectedRows(), 1);
        // The row's area and the viewport's bounds are both relative to the list, so they can be
        // compared directly. The whole row has to be visible, not just a part.
        const auto rowArea = t.getRowPosition (row, true);
        EXPECT_TRUE (t.getViewport()->getBounds().contains (rowArea)) << rowArea.toString();
    }

    // A credential of another group leaves the selection alone.
    const auto elsewhere = addCredential (1, "other.example", "x");
    qobj_event::broadcast (qobj_event::EVENT_SHOW_CREDENTIAL, juce::String (elsewhere));
    // 60 is the row the loop above ended on.
    EXPECT_EQ (t.getSelectedRow(), 60);
}

TEST_F (CredentialsTableTest, RowsAreShadedAlternatelyAndTheSelectedOneBlue)
{
    fillFirstGroup();
    addCredential (1, "delta.example", "dot");
    table().refreshRows();
    table().getTable().selectRow (2);

    auto image = table().getTable().createComponentSnapshot (table().getTable().getLocalBounds(), false, 1.0f);
    const auto header = table().getTable().getHeaderHeight();
    // Even rows are white and odd ones grey. Row 2 would be white, so its blue shows that the
    // selection wins over the shading.
    const juce::uint32 expected[] = { 0xffffffff, 0xfff3f3f3, 0xffd6edfa, 0xfff3f3f3 };

    for (int row = 0; row < 4; ++row)
    {
        SCOPED_TRACE (row);
        // Left of the text, above the gauge: plain row background.
        const auto pixel = image.getPixelAt (4, header + row * 25 + 2);
        EXPECT_EQ (pixel.getARGB(), expected[row]);
    }
}

TEST_F (CredentialsTableTest, GaugeKnobSitsByLevel)
{
    struct Case
    {
        int level;
        int knobX;
        juce::uint32 colour;
    };
    // Knob left edges for an 82 x 25 cell: m = 62, g = 31.
    const Case cases[] = { { 1, 10, 0xff58baee }, { 2, 25, 0xff499bc6 }, { 3, 41, 0xff3a7c9e }, { 0, 0, 0xff58baee }, { 9, 0, 0xff58baee } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.level);
        juce::Image image (juce::Image::ARGB, 82, 25, true);
        {
            juce::Graphics g (image);
            qcmp_CredentialsTable::paintComplexityGauge (g, c.level, 82, 25);
        }

        // Just inside the knob's middle, and just outside its right end.
        auto inside = image.getPixelAt (c.knobX + 15, 12);
        auto outside = image.getPixelAt (c.knobX + 31 + 3, 12);
        // The gradient only brightens the level's colour.
        const juce::Colour knob (c.colour);
        // The allowance of 2 takes up rounding in the gradient.
        EXPECT_GE (inside.getRed() + 2, knob.getRed()) << inside.toDisplayString (true);
        EXPECT_GE (inside.getBlue() + 2, knob.getBlue()) << inside.toDisplayString (true);
        // Tells the blue knob from a grey background: the plain colour of level 1 has blue 238 and
        // red 88, a difference of 150.
        EXPECT_GT (inside.getBlue() - inside.getRed(), 40) << inside.toDisplayString (true);
        // Skips level 3, whose sample would lie at 41 + 34 = 75, too near the end of the gauge to
        // say anything; level 2 is sampled at 59.
        if (c.knobX + 34 < 74)
        {
            EXPECT_LT (std::abs (outside.getBlue() - outside.getRed()), 10) << outside.toDisplayString (true);
        }
    }
}

TEST_F (CredentialsTableTest, ASelectionNeverOutlivesItsGroupOrItsCredential)
{
    fillFirstGroup();
    addCredential (2, "other.example", "oz");
    addCredential (2, "second.example", "sy");

    // Row 0 of group 1, then group 2: its row 0 is another credential, not a choice made.
    table().getTable().selectRow (0);
    // Group 2 has a row 0 of its own, so a selection kept as a bare row number would silently pass
    // to another credential.
    qobj_event::broadcast (qobj_event::EVENT_GROUP_SELECTED, "2");
    EXPECT_EQ (table().getTable().getNumSelectedRows(), 0);
    EXPECT_TRUE (buttonStates() == (ButtonStates { true, false, false, false }));
    table().getGenerateButton().triggerClick();
    table().getTable().keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
    dispatchFor (30);
    EXPECT_TRUE (opened.empty()) << "nothing generates for a credential nobody chose";

    // Deleting the selected credential leaves nothing selected (not its neighbour).
    qobj_event::broadcast (qobj_event::EVENT_GROUP_SELECTED, "1");
    // The middle row is chosen because gamma moves up into row 1 after the deletion, where a
    // selection left behind would catch it.
    table().getTable().selectRow (1);
    table().getDeleteButton().triggerClick();
    ASSERT_NE (waitForAlert(), nullptr);
    answerAlert ("Ok");
    EXPECT_EQ (table().getNumRows(), 2);
    EXPECT_EQ (table().getTable().getNumSelectedRows(), 0);
    EXPECT_TRUE (buttonStates() == (ButtonStates { true, false, false, false }));
}

TEST_F (CredentialsTableTest, AnEmptyGroupSaysWhatToDo)
{
    // The dash is spelled as its UTF-8 bytes, and fromUTF8 is needed because a juce::String made
    // from a plain literal expects ASCII.
    const auto hint = juce::String::fromUTF8 ("No credentials in this group yet \xe2\x80\x94 Add new, or import an export file");

    qobj_event::broadcast (qobj_event::EVENT_GROUP_SELECTED, "4");
    ASSERT_EQ (table().getNumRows(), 0);
    EXPECT_EQ (table().getEmptyHint(), hint);

    // The hint is painted in the list's area: dark text pixels where an empty list is plain.
    auto countDark = [this] {
        auto image = table().createComponentSnapshot (table().getTable().getBounds(), true);
        int dark = 0;

        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                if (image.getPixelAt (x, y).getBrightness() < 0.6f)
                    ++dark;

        return dark;
    };

    EXPECT_GT (countDark(), 50);

    // A group with credentials, or no group at all, shows no hint.
    addCredential (4, "now.example", "me");
    table().refreshRows();
    EXPECT_EQ (table().getEmptyHint(), "");
    qobj_event::broadcast (qobj_event::EVENT_GROUP_SELECTED, "-1");
    // No group has no rows either, so an empty table alone must not bring up the hint.
    EXPECT_EQ (table().getEmptyHint(), "");
}

TEST_F (CredentialsTableTest, ACredentialJustAddedIsSelectedAndShown)
{
    // Without the recording callback the button takes the table's own way to the editor, which
    // this test needs.
    table().onAddCredential = nullptr;
    table().setSize (700, 200);   // room for a few rows only
    qobj_event::broadcast (qobj_event::EVENT_GROUP_SELECTED, "1");

    // The fillers take rows 0 to 11, so the new credential must land in row 12. Thirteen rows of
    // 25 pixels need 325, more than the table's 200, so it can't be in view without scrolling.
    for (int i = 0; i < 12; ++i)
        addCredential (1, "filler" + juce::String (i) + ".example", "me");

    table().refreshRows();
    table().getAddButton().triggerClick();
    dispatchFor (50);

    // What the editor's Save does: store the credential, then report 0.
    const auto cid = addCredential (1, "new.example", "me");
    qcmp_CredentialsTable::credentialEditorFinished (0, &table());
    // Add new becoming enabled again is the sign that the editor is gone and the table has dealt
    // with the result.
    dispatchUntil ([this] { return table().getAddButton().isEnabled(); }, 3000);

    const auto row = table().getTable().getSelectedRow();
    ASSERT_EQ (row, 12);
    credential_record shown;
    ASSERT_TRUE (db_scope (&store(), 1).credentialAt (row, shown));
    EXPECT_EQ (shown.CID, cid);
    auto& list = table().getTable();
    const auto position = list.getRowPosition (row, true);
    // The list's own coordinates include the header, so a row counts as visible only between the
    // header's lower edge and the bottom of the list.
    EXPECT_GE (position.getY(), list.getHeader().getHeight()) << "the new row is scrolled into view";
    EXPECT_LE (position.getBottom(), list.getHeight()) << "the new row is scrolled into view";
    EXPECT_TRUE (buttonStates() == (ButtonStates { true, true, true, true }));

    // Cancelled: the selection stays where it was.
    table().getTable().selectRow (0);
    table().getAddButton().triggerClick();
    dispatchFor (50);
    // A result of 2 with nothing stored stands for Cancel; the table must not select the last row
    // as it does after 0.
    qcmp_CredentialsTable::credentialEditorFinished (2, &table());
    dispatchUntil ([this] { return table().getAddButton().isEnabled(); }, 3000);
    EXPECT_EQ (table().getTable().getSelectedRow(), 0);
}
