// SPDX-License-Identifier: GPL-3.0-or-later
// The groups list: start-up selection, rows and icons, the footer buttons and
// menu, deletion, EVENT_SHOW_GROUP and the group editor's completion.
#include "tests/app/support/lists_fixture.h"
#include "app/editors/Credential.h"
#include "app/editors/Group.h"
#include "store/IconCatalogue.h"

using namespace lists_test;

namespace
{
    /** A db view alone over its own database file, recorded from before it exists. */
    class StandaloneView : public testing::Test
    {
    public:
        // Leaves the store open but builds no view, so a test can still change the data before
        // calling build(). The file lies in a folder of its own, so no test sees another's groups.
        void SetUp() override
        {
            folder = makeTempFolder ("quorvel_lists_standalone");
            ASSERT_TRUE (folder.isDirectory());
            store = std::make_unique<qobj_db>();
            ASSERT_TRUE (store->open (folder.getChildFile ("default_db.quorvel")).wasOk());
            storeRef = store.get();
        }

        // The order matters: the view was handed the store, so it must go before the folder that
        // holds the database file is deleted.
        void TearDown() override
        {
            view.reset();
            recorder.reset();
            folder.deleteRecursively();
        }

        // Moves the store into the view, so `store` is null afterwards and any change to the data
        // must come before this call. The recorder is made first because the view sends its first
        // events while it is being set up.
        void build()
        {
            recorder = std::make_unique<EventRecorder>();
            view = std::make_unique<qcmp_db_view> (std::move (store));
            view->setSize (800, 500);
        }

        juce::File folder;
        std::unique_ptr<qobj_db> store;
        qobj_db* storeRef = nullptr;
        std::unique_ptr<EventRecorder> recorder;
        std::unique_ptr<qcmp_db_view> view;
    };

    class GroupsListTest : public ViewTest
    {
    public:
        // Returns null when the overlay content is some other component or there is none. A closed
        // dialog can remain the overlay content, so a non-null result does not prove that the
        // editor is on screen; check isOverlayShown() for that.
        qcmp_Group* shownEditor()
        {
            return dynamic_cast<qcmp_Group*> (content->getOverlayContent());
        }

        // Deletes through the user interface: clicks minus, checks the warning, then presses the
        // named button, "Ok" or "Cancel". triggerClick() only posts the click, so waitForAlert()
        // has to let it arrive. A failed ASSERT here leaves this helper but not the calling test,
        // which goes on without an answered alert.
        void clickMinusAndAnswer (const juce::String& button, juce::String* message = nullptr)
        {
            groups().getMinusButton().triggerClick();
            auto* alert = waitForAlert();
            ASSERT_NE (alert, nullptr);
            EXPECT_EQ (alert->getName(), "Warning");
            EXPECT_EQ (alert->getAlertType(), juce::MessageBoxIconType::WarningIcon);
            EXPECT_EQ (alertButtons (*alert), juce::StringArray ({ "Ok", "Cancel" }));

            // The text has to be read while the alert is still up, so this comes before the
            // answer.
            if (message != nullptr)
                *message = alertMessage (*alert);

            answerAlert (button);
        }
    };

    // The parts of a popup menu item that the tests compare, copied out so that they outlive the
    // menu.
    struct MenuItem
    {
        int id;
        juce::String text;
        bool enabled;

        // Lets EXPECT_EQ compare whole vectors, which also makes the order and the number of items
        // part of each check.
        bool operator== (const MenuItem& o) const { return id == o.id && text == o.text && enabled == o.enabled; }
    };

    // Copies the items in menu order. The iterator is not recursive by default, so the contents of
    // a submenu would not appear.
    std::vector<MenuItem> itemsOf (const juce::PopupMenu& menu)
    {
        std::vector<MenuItem> items;

        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
            items.push_back ({ it.getItem().itemID, it.getItem().text, it.getItem().isEnabled });

        return items;
    }
}

//==============================================================================
TEST_F (StandaloneView, StartUpSelectsTheLowestGroupAndLoadsIt)
{
    build();
    // Recorded in delivery order: the recorder listens first, so it hears last,
    // after the table's nested EVENT_GROUP_LOADED.
    const std::vector<Event> expected { { qobj_event::EVENT_GROUP_LOADED, "1" }, { qobj_event::EVENT_GROUP_SELECTED, "1" } };
    // Comparing the whole recording also proves that start-up announces the group once, with no
    // earlier event for an empty selection.
    EXPECT_EQ (recorder->events, expected);
    EXPECT_EQ (view->getGroupsList().getList().getSelectedRow(), 0);
    EXPECT_TRUE (view->getGroupsList().getMinusButton().isEnabled());
    EXPECT_TRUE (view->getCredentialsTable().getAddButton().isEnabled());
    EXPECT_EQ (view->getCredentialsTable().getCurrentGroupId(), 1);
}

TEST_F (StandaloneView, EmptyStoreSendsNothingAndOffersOnlyImport)
{
    // Row 0 is read again on each pass because the remaining groups move up after a deletion. The
    // loop ends when groupAt() finds no row, and the ASSERT stops it from spinning if a deletion
    // fails.
    group_record group;

    while (store->groupAt (0, group))
        ASSERT_TRUE (store->deleteGroup (group));

    build();
    EXPECT_TRUE (recorder->events.empty());
    auto& list = view->getGroupsList();
    EXPECT_EQ (list.getNumRows(), 0);
    EXPECT_FALSE (list.getMinusButton().isEnabled());
    EXPECT_TRUE (list.getPlusButton().isEnabled());
    EXPECT_TRUE (list.getSettingsButton().isEnabled());
    EXPECT_FALSE (view->getCredentialsTable().getAddButton().isEnabled());

    // Without groups "Export all" is disabled too, which is the one difference from a filled list
    // with no row selected. The import and merge items need no existing group and stay enabled.
    const std::vector<MenuItem> expected { { 5, "Edit..", false }, { 8, "Export all", false }, { 7, "Export group", false }, { 9, "Import", true }, { 10, "Merge from file...", true }, { 11, "Sync now", false }, { 12, "Import from another program...", true } };
    EXPECT_EQ (itemsOf (list.createGroupMenu()), expected);
}

TEST_F (StandaloneView, LayoutOfListAndFooter)
{
    build();
    auto& list = view->getGroupsList();
    // The footer is measured from the bottom right corner. The buttons are 25 high, so they start
    // at 400 - 25 = 375, one pixel below the list's 374. Across, plus starts at 200 - 25 = 175,
    // minus at 175 - 2 - 25 = 148 after a gap of two, and settings at 148 - 25 = 123 with no gap.
    list.setSize (200, 400);
    EXPECT_EQ (list.getList().getBounds(), juce::Rectangle<int> (0, 0, 200, 374));
    EXPECT_EQ (list.getPlusButton().getBounds(), juce::Rectangle<int> (175, 375, 25, 25));
    EXPECT_EQ (list.getMinusButton().getBounds(), juce::Rectangle<int> (148, 375, 25, 25));
    EXPECT_EQ (list.getSettingsButton().getBounds(), juce::Rectangle<int> (123, 375, 25, 25));
    EXPECT_EQ (list.getList().getRowHeight(), 50);
}

//==============================================================================
TEST_F (GroupsListTest, MenuItemsFollowTheSelection)
{
    // "Edit.." and "Export group" act on the selected group and follow the selection. "Export all"
    // needs only that groups exist, so it is enabled in both lists.
    const std::vector<MenuItem> withSelection { { 5, "Edit..", true }, { 8, "Export all", true }, { 7, "Export group", true }, { 9, "Import", true }, { 10, "Merge from file...", true }, { 11, "Sync now", false }, { 12, "Import from another program...", true } };
    const std::vector<MenuItem> withoutSelection { { 5, "Edit..", false }, { 8, "Export all", true }, { 7, "Export group", false }, { 9, "Import", true }, { 10, "Merge from file...", true }, { 11, "Sync now", false }, { 12, "Import from another program...", true } };

    // The list already has a selected row at this point, so the first comparison needs no
    // selectRow().
    EXPECT_EQ (itemsOf (groups().createGroupMenu()), withSelection);
    groups().getList().deselectAllRows();
    EXPECT_EQ (itemsOf (groups().createGroupMenu()), withoutSelection);
    EXPECT_FALSE (groups().getMinusButton().isEnabled());
    // Selecting again shows that the items and the minus button recover, and are not just switched
    // off once.
    groups().getList().selectRow (3);
    EXPECT_EQ (itemsOf (groups().createGroupMenu()), withSelection);
    EXPECT_TRUE (groups().getMinusButton().isEnabled());
}

TEST_F (GroupsListTest, SelectingARowAnnouncesItsGroup)
{
    // Neighbouring rows in this sequence differ, so each selectRow() is a real change; a list box
    // does not report a row that was already selected. Row 0 is included to cover going back to
    // the first group.
    for (int row : { 2, 5, 0, 4 })
    {
        SCOPED_TRACE (row);
        const auto start = recorder->events.size();
        groups().getList().selectRow (row);
        const auto gid = juce::String (gidAt (row));
        // The order is the reverse of the start-up test's, where the recorder listens before the
        // view and so hears the nested EVENT_GROUP_LOADED first.
        const std::vector<Event> expected { { qobj_event::EVENT_GROUP_SELECTED, gid }, { qobj_event::EVENT_GROUP_LOADED, gid } };
        EXPECT_EQ (eventsSince (start), expected);
        EXPECT_EQ (table().getCurrentGroupId(), gidAt (row));
    }
}

TEST_F (GroupsListTest, DeletingTheLastSelectedGroupClearsTheSelection)
{
    // The credential gives the table a row to lose, so that the later check for zero rows means
    // something. Group 6 is at row 5, the last one.
    addCredential (6, "mail.example", "me");
    groups().getList().selectRow (5);
    ASSERT_EQ (table().getNumRows(), 1);

    juce::String message;
    // Taken after the row was selected, so that only the events of the deletion are compared.
    const auto start = recorder->events.size();
    clickMinusAndAnswer ("Ok", &message);

    EXPECT_EQ (message, "Are you sure to delete eMails item?");
    EXPECT_EQ (store().countGroups(), 5);
    // Five groups are left at rows 0 to 4, so row 5 no longer exists. The selection is dropped and
    // does not move up to row 4.
    EXPECT_EQ (groups().getList().getSelectedRow(), -1);
    EXPECT_FALSE (groups().getMinusButton().isEnabled());
    // "-1" is announced in place of a group id when nothing is selected, and that is what makes
    // the table empty itself and disable its add button.
    const std::vector<Event> expected { { qobj_event::EVENT_GROUP_SELECTED, "-1" }, { qobj_event::EVENT_GROUP_LOADED, "-1" } };
    EXPECT_EQ (eventsSince (start), expected);
    EXPECT_EQ (table().getNumRows(), 0);
    EXPECT_FALSE (table().getAddButton().isEnabled());

    // The group row goes; its credentials stay in the store.
    EXPECT_EQ (db_scope (&store(), 6).countCredentialsInGroup(), 1);
}

TEST_F (GroupsListTest, EveryDeleteShowsTheGroupHighlightedNext)
{
    // One credential a group, named after it, tells whose rows the table shows.
    for (int gid = 1; gid <= 6; ++gid)
        addCredential (gid, "host" + juce::String (gid), "me");

    // Run on one store in order: rows are positions in what is left by then.
    struct Step
    {
        int select;
        juce::String message;
        // Id of the group that list and table must both show after the deletion, or -1 for none.
        int shown;
    };
    // Traced by id, starting from 1 2 3 4 5 6: deleting row 2 removes 3 and leaves 4 there; row 0
    // removes 1 and leaves 2; row 3 of 2 4 5 6 removes 6, and no row 3 remains; row 1 of 2 4 5
    // removes 4 and leaves 5; row 0 removes 2 and leaves 5; row 0 removes 5 and empties the list.
    const Step steps[] = {
        { 2, "Are you sure to delete Online Shopping item?", 4 },   // middle: the next group moves up
        { 0, "Are you sure to delete Social Media item?", 2 },      // first
        { 3, "Are you sure to delete eMails item?", -1 },           // last row: nothing highlighted
        { 1, "Are you sure to delete Forums item?", 5 },
        { 0, "Are you sure to delete Homebanking item?", 5 },
        { 0, "Are you sure to delete Databases item?", -1 },   // no group left
    };

    for (const auto& step : steps)
    {
        SCOPED_TRACE (step.message);
        groups().getList().selectRow (step.select);
        juce::String message;
        // Keeps the events of selectRow() out of the comparison. They vary by step: before the
        // last one row 0 is already selected, so selecting it again is no change.
        const auto start = recorder->events.size();
        clickMinusAndAnswer ("Ok", &message);
        EXPECT_EQ (message, step.message);

        const auto gid = juce::String (step.shown);
        // The selected row number often stays the same while the group under it changes, as in the
        // first step, where row 2 goes from group 3 to group 4. The announcement therefore cannot
        // depend on the row number having changed.
        const std::vector<Event> expected { { qobj_event::EVENT_GROUP_SELECTED, gid }, { qobj_event::EVENT_GROUP_LOADED, gid } };
        EXPECT_EQ (eventsSince (start), expected);

        const auto row = groups().getList().getSelectedRow();
        // List, minus button, table and add button are checked against the same id, so a part that
        // still holds the deleted group is caught.
        EXPECT_EQ (row >= 0 ? gidAt (row) : -1, step.shown);
        EXPECT_EQ (row >= 0, groups().getMinusButton().isEnabled());
        EXPECT_EQ (table().getCurrentGroupId(), step.shown);
        EXPECT_EQ (table().getAddButton().isEnabled(), step.shown != -1);

        if (step.shown == -1)
        {
            EXPECT_EQ (table().getNumRows(), 0);
        }
        else
        {
            // Exactly one row with the right host rules out both stale rows of the deleted group
            // and rows added to them.
            ASSERT_EQ (table().getNumRows(), 1);
            EXPECT_EQ (table().getCellText (0, qcmp_CredentialsTable::hostColumn), "host" + gid);
        }
    }

    EXPECT_EQ (store().countGroups(), 0);
}

TEST_F (GroupsListTest, AddNewAfterADeleteStoresIntoTheGroupShown)
{
    // This credential outlives its group in the store. It gives group 3 a count of 1, which would
    // become 2 if the new credential went to the deleted group.
    addCredential (3, "shop.example", "me");
    groups().getList().selectRow (2);
    ASSERT_EQ (table().getCurrentGroupId(), 3);
    clickMinusAndAnswer ("Ok");
    // Row 2 now holds group 4. The table has to follow although the row number is unchanged, since
    // the add button takes its group from there.
    ASSERT_EQ (gidAt (groups().getList().getSelectedRow()), 4);

    table().getAddButton().triggerClick();
    // The click arrives through the message loop, so the editor does not exist yet. The result of
    // the wait is not tested here because the ASSERT on the cast below covers a timeout.
    dispatchUntil ([this] { return dynamic_cast<qcmp_Credential*> (content->getOverlayContent()) != nullptr; }, 3000);
    auto* editor = dynamic_cast<qcmp_Credential*> (content->getOverlayContent());
    ASSERT_NE (editor, nullptr);
    EXPECT_EQ (editor->getRecord().GID, 4);
    editor->getHostField().setText ("new.example", false);
    editor->getAccountField().setText ("me", false);
    editor->getSaveButton().triggerClick();
    // Both conditions are needed: the overlay must be gone and its slide-out must have ended
    // before the table and the store are examined.
    EXPECT_TRUE (dispatchUntil ([this] { return ! content->isOverlayShown() && ! content->isClosingOverlay(); }));

    ASSERT_EQ (table().getNumRows(), 1);
    EXPECT_EQ (table().getCellText (0, qcmp_CredentialsTable::hostColumn), "new.example");
    EXPECT_EQ (db_scope (&store(), 4).countCredentialsInGroup(), 1);
    EXPECT_EQ (db_scope (&store(), 3).countCredentialsInGroup(), 1);   // only the one it had
}

TEST_F (GroupsListTest, ACredentialIsNotStoredIntoAGroupThatHasGone)
{
    groups().getList().selectRow (2);
    table().getAddButton().triggerClick();
    dispatchUntil ([this] { return dynamic_cast<qcmp_Credential*> (content->getOverlayContent()) != nullptr; }, 3000);
    auto* editor = dynamic_cast<qcmp_Credential*> (content->getOverlayContent());
    ASSERT_NE (editor, nullptr);
    // The editor's record has its group id from the moment it opens, so deleting the group later
    // does not change it.
    ASSERT_EQ (editor->getRecord().GID, 3);
    editor->getHostField().setText ("new.example", false);
    editor->getAccountField().setText ("me", false);

    // Gone while the dialog is open, by whatever way.
    group_record group;
    // Deletes straight in the store, without the minus button, its alert or an update of the list.
    // The editor can only find out by asking the store when it saves.
    ASSERT_TRUE (store().groupById (3, group));
    ASSERT_TRUE (store().deleteGroup (group));

    // Both ways of saving must refuse. The second round uses the same editor, so it also shows
    // that the dialog still works after the first refusal.
    for (auto* button : { &editor->getSaveButton(), &editor->getSaveAndGenerateButton() })
    {
        SCOPED_TRACE (button->getButtonText().toStdString());
        button->triggerClick();
        auto* alert = waitForAlert();
        ASSERT_NE (alert, nullptr);
        EXPECT_EQ (alertMessage (*alert), "The group of this credential no longer exists.");
        answerAlert ("Ok");

        // Counting by group id finds credentials even when the group row is gone, so a row stored
        // by mistake would show up here.
        EXPECT_EQ (db_scope (&store(), 3).countCredentialsInGroup(), 0);
        // The dialog must stay open with its text in place, so that the user loses nothing that
        // was typed.
        EXPECT_EQ (content->getOverlayContent(), editor);
        EXPECT_TRUE (content->isOverlayShown());
        EXPECT_EQ (editor->getHostField().getText(), "new.example");
    }
}

TEST_F (GroupsListTest, CancelOrEscapeDeletesNothing)
{
    groups().getList().selectRow (1);

    clickMinusAndAnswer ("Cancel");
    EXPECT_EQ (store().countGroups(), 6);

    groups().getMinusButton().triggerClick();
    auto* alert = waitForAlert();
    ASSERT_NE (alert, nullptr);
    // Called through the Component base, where keyPressed() is public. This hands the key to the
    // alert directly, so the test does not depend on keyboard focus.
    static_cast<juce::Component*> (alert)->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey));
    dispatchUntil ([] { return currentAlert() == nullptr; }, 5000);
    // Runs the message loop a little longer once the alert is gone, so that a deletion triggered
    // late would still happen before the groups are counted.
    dispatchFor (20);
    EXPECT_EQ (store().countGroups(), 6);
    EXPECT_EQ (groups().getList().getSelectedRow(), 1);
}

TEST_F (GroupsListTest, ShowGroupReannouncesTheSelectedGroup)
{
    groups().getList().selectRow (3);

    // Group 4 is already selected at row 3, so neither broadcast changes the selection. The second
    // pass shows that the answer is sent for every request and not only for the first.
    for (int repeat = 0; repeat < 2; ++repeat)
    {
        const auto start = recorder->events.size();
        qobj_event::broadcast (qobj_event::EVENT_SHOW_GROUP, "4");
        const std::vector<Event> expected { { qobj_event::EVENT_SHOW_GROUP, "4" }, { qobj_event::EVENT_GROUP_SELECTED, "4" }, { qobj_event::EVENT_GROUP_LOADED, "4" } };
        EXPECT_EQ (eventsSince (start), expected);
        EXPECT_EQ (groups().getList().getSelectedRow(), 3);
    }
}

TEST_F (GroupsListTest, ShowGroupOfAMissingGroupSelectsNothingElse)
{
    groups().getList().selectRow (1);
    group_record third;
    // The group is removed behind the list's back, so updateContent() has to be called below to
    // make the list box read the new row count.
    ASSERT_TRUE (store().groupAt (2, third));
    ASSERT_TRUE (store().deleteGroup (third));
    groups().getList().updateContent();

    // Covers an id that has just been deleted, one beyond the ids in use, zero, the value
    // announced for no selection, and text that is no number.
    for (auto* gid : { "3", "99", "0", "-1", "not a number" })
    {
        SCOPED_TRACE (gid);
        const auto start = recorder->events.size();
        qobj_event::broadcast (qobj_event::EVENT_SHOW_GROUP, gid);
        // The one event is the broadcast itself, so no group was announced, not even the one that
        // is still selected.
        EXPECT_EQ (eventsSince (start).size(), 1u);
        EXPECT_EQ (groups().getList().getSelectedRow(), 1);
    }
}

//==============================================================================
TEST_F (GroupsListTest, WhiteIconsKeepTheShapeOfEveryCatalogueIcon)
{
    for (const auto& entry : iconCatalogue())
    {
        SCOPED_TRACE (entry.name);
        auto icon = qcmp_GroupsListBox::groupIcon (entry.id, false);
        auto white = qcmp_GroupsListBox::groupIcon (entry.id, true);
        ASSERT_TRUE (icon.isValid());
        ASSERT_TRUE (white.isValid());
        ASSERT_EQ (icon.getBounds(), white.getBounds());
        // Comparing two juce::Image objects tests whether they share the same pixel data, not
        // whether they look alike. A fresh but identical image would fail here.
        EXPECT_TRUE (qcmp_GroupsListBox::groupIcon (entry.id, true) == white);   // cached

        int opaque = 0;

        // Samples every third pixel in both directions, about one in nine.
        for (int y = 0; y < icon.getHeight(); y += 3)
        {
            for (int x = 0; x < icon.getWidth(); x += 3)
            {
                const auto a = icon.getPixelAt (x, y);
                const auto b = white.getPixelAt (x, y);

                if (a.getAlpha() == 0)
                {
                    // Transparent pixels must stay transparent, otherwise the white icon would
                    // turn into a filled square.
                    EXPECT_EQ (b.getAlpha(), 0);
                    continue;
                }

                ++opaque;
                // A pixel with any opacity at all must become fully opaque white, so soft edges
                // lose their partial alpha. ASSERT is used so that a wrong icon reports its first
                // bad pixel and not hundreds.
                ASSERT_EQ (b.getARGB(), 0xffffffffu) << x << "," << y;
            }
        }

        // Guards against an icon whose samples are all transparent, for which the colour check
        // above would never have run.
        EXPECT_GT (opaque, 0);
    }

    // A missing icon is reported as an invalid image in both variants, so a caller has to test
    // isValid() before drawing.
    EXPECT_FALSE (qcmp_GroupsListBox::groupIcon ("", false).isValid());
    EXPECT_FALSE (qcmp_GroupsListBox::groupIcon ("000000000", true).isValid());
}

TEST_F (GroupsListTest, RowsPaintIconTitleAndSelection)
{
    // ICON_ID is left unset. The group comes after the six existing ones and so appears at row 6,
    // which is painted further down.
    group_record noIcon;
    noIcon.TITLE = "Without icon";
    ASSERT_TRUE (store().insertGroup (noIcon));
    groups().getList().updateContent();
    groups().setSize (240, 500);
    groups().getList().selectRow (0);

    // Paints one row into an image that starts fully transparent, so a pixel nobody drew keeps
    // alpha 0. The selected flag is simply passed on and need not match the list's own selection.
    auto paintRow = [this] (int row, bool selected) {
        juce::Image image (juce::Image::ARGB, 240, 50, true);
        juce::Graphics g (image);
        groups().paintListBoxItem (row, g, 240, 50, selected);
        return image;
    };

    // Selected: the inner gradient's top colour just inside the border; the
    // icon area (10..42 across, 9..41 down) holds white pixels.
    auto selected = paintRow (0, true);
    // Allows a difference of 2 in each colour channel for the rounding of gradients, but requires
    // full opacity.
    auto near = [] (juce::Colour a, juce::uint32 b) {
        const juce::Colour c (b);
        return std::abs (a.getRed() - c.getRed()) <= 2 && std::abs (a.getGreen() - c.getGreen()) <= 2
            && std::abs (a.getBlue() - c.getBlue()) <= 2 && a.getAlpha() == 255;
    };
    EXPECT_TRUE (near (selected.getPixelAt (0, 0), 0xff8acff2)) << selected.getPixelAt (0, 0).toDisplayString (true);
    EXPECT_TRUE (near (selected.getPixelAt (0, 49), 0xff5ab0ef)) << selected.getPixelAt (0, 49).toDisplayString (true);
    EXPECT_TRUE (near (selected.getPixelAt (2, 1), 0xff5dbced)) << selected.getPixelAt (2, 1).toDisplayString (true);
    EXPECT_TRUE (near (selected.getPixelAt (2, 48), 0xff46a6e9)) << selected.getPixelAt (2, 48).toDisplayString (true);

    // Counts the pixels in the area that pass the test. The right and bottom edges are exclusive:
    // an area at x = 10 that is 32 wide ends with column 41.
    auto countIn = [] (const juce::Image& image, juce::Rectangle<int> area, std::function<bool (juce::Colour)> test) {
        int n = 0;

        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                n += test (image.getPixelAt (x, y)) ? 1 : 0;

        return n;
    };

    const juce::Rectangle<int> iconArea (10, 9, 32, 32);
    // The background of a selected row is blue, so pure white pixels here can be taken for the
    // icon. The title starts at x = 47 and cannot add to the count.
    EXPECT_GT (countIn (selected, iconArea, [] (juce::Colour c) { return c.getARGB() == 0xffffffffu; }), 20);

    auto plain = paintRow (0, false);
    EXPECT_EQ (plain.getPixelAt (5, 5).getARGB(), 0xffffffffu);
    // An unselected row has a white background, so the icon is recognised by its colour saturation
    // instead.
    EXPECT_GT (countIn (plain, iconArea, [] (juce::Colour c) { return c.getSaturation() > 0.2f; }), 20);

    // The group without an icon starts its title at x = 10 instead of 47.
    auto bare = paintRow (6, false);
    EXPECT_EQ (countIn (bare, iconArea, [] (juce::Colour c) { return c.getSaturation() > 0.2f; }), 0);
    EXPECT_GT (countIn (bare, { 10, 10, 30, 30 }, [] (juce::Colour c) { return c.getBrightness() < 0.6f; }), 5);
    // The counterpart for a row with an icon: no dark grey text may start this far left. The
    // saturation limit keeps dark but coloured icon pixels from being counted as text.
    EXPECT_EQ (countIn (plain, { 10, 10, 30, 30 }, [] (juce::Colour c) { return c.getBrightness() < 0.6f && c.getSaturation() < 0.05f; }), 0);

    // A row that cannot be read draws nothing at all.
    auto missing = paintRow (40, true);
    EXPECT_EQ (countIn (missing, { 0, 0, 240, 50 }, [] (juce::Colour c) { return c.getAlpha() != 0; }), 0);
}

//==============================================================================
TEST_F (GroupsListTest, EditorCompletionRefreshesSelectsAndCloses)
{
    struct Case
    {
        const char* what;
        int result;
        // Whether a group is put into the store before the completion runs, in place of what the
        // editor would have saved.
        bool insertFirst;
        int selectedAfter;
    };
    // The list starts with six groups, so the added one lands at row 6. The other two cases run
    // afterwards on seven groups and must keep row 2, which was selected before the editor opened.
    const Case cases[] = {
        { "new group stored", qcmp_Group::storedNew, true, 6 },
        { "existing group stored", qcmp_Group::storedExisting, false, 2 },
        { "cancelled", qcmp_Group::cancelled, false, 2 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        groups().getList().selectRow (2);
        groups().runGroupCommand (qcmp_GroupsListBox::editGroupCommand);
        ASSERT_NE (shownEditor(), nullptr);

        if (c.insertFirst)
        {
            group_record added;
            added.TITLE = "Added";
            added.ICON_ID = "e8d162bc4";
            ASSERT_TRUE (store().insertGroup (added));
        }

        const auto start = recorder->events.size();
        // Calls the completion directly with the result code, without pressing anything in the
        // editor. The selection is checked right after it, before any messages are dispatched.
        qcmp_GroupsListBox::groupEditorFinished (c.result, &groups());
        EXPECT_EQ (groups().getList().getSelectedRow(), c.selectedAfter);

        if (c.result == qcmp_Group::storedNew)
        {
            // The id is read back from row 6, so the check does not assume which id the store gave
            // the new group.
            const auto gid = juce::String (gidAt (6));
            ASSERT_FALSE (eventsSince (start).empty());
            EXPECT_EQ (eventsSince (start).front(), Event (qobj_event::EVENT_GROUP_SELECTED, gid));
        }
        else
        {
            // After an edit or a cancel the selection stays where it was, so nothing is announced.
            EXPECT_TRUE (eventsSince (start).empty());
        }

        // The slide-out must be over before the next case opens the editor again. The list has to
        // be enabled by then as well.
        EXPECT_TRUE (dispatchUntil ([this] { return ! content->isOverlayShown() && ! content->isClosingOverlay(); }));
        EXPECT_TRUE (groups().isEnabled());
    }
}

TEST_F (GroupsListTest, DoubleClickAndEditOpenTheSelectedGroupPlusANewOne)
{
    groups().getList().selectRow (0);
    // Calls the handler with a hand-made double click, which needs no real pointer. The 2 near the
    // end is the click count and `false` says that the mouse was not dragged.
    groups().listBoxItemDoubleClicked (0, juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), {}, {}, 0.0f, 0.0f, 0.0f,
                                                            0.0f, 0.0f, &groups(), &groups(), juce::Time::getCurrentTime(), {},
                                                            juce::Time::getCurrentTime(), 2, false));
    auto* editor = shownEditor();
    ASSERT_NE (editor, nullptr);
    EXPECT_EQ (editor->getTitleField().getText(), "Social Media");
    EXPECT_EQ (editor->getIconPicker().getIconId(), "b0d88b97b");   // chat_network
    EXPECT_EQ (editor->getGroup().GID, 1);
    // The dialog slides in and grows as it does so, so its full height is reached only at the end.
    EXPECT_TRUE (dispatchUntil ([editor] { return editor->getHeight() == 150; }));
    EXPECT_EQ (editor->getWidth(), 400);

    // The plus button takes clicks again once the dialog has gone.
    groups().getPlusButton().triggerClick();
    // Nothing should happen, and there is no condition to wait for. The loop runs for a short time
    // so that the click could take effect if the button were still active.
    dispatchFor (30);
    EXPECT_EQ (shownEditor(), editor);
    content->closeOverlay();
    dispatchUntil ([this] { return ! content->isClosingOverlay(); });
    groups().getPlusButton().triggerClick();
    // The closed dialog remains the overlay content until a new one replaces it, so the pointer is
    // compared as well as the overlay being shown.
    EXPECT_TRUE (dispatchUntil ([this, editor] { return content->isOverlayShown() && shownEditor() != editor; }));
    editor = shownEditor();
    ASSERT_NE (editor, nullptr);
    EXPECT_EQ (editor->getTitleField().getText(), "");
    EXPECT_EQ (editor->getIconPicker().getIconId(), "e8d162bc4");   // quorvel_fish
    // A GID of 0 tells this unsaved record apart from those in the store, whose ids start at 1
    // here.
    EXPECT_EQ (editor->getGroup().GID, 0);
    EXPECT_EQ (editor->getGroup().P_GID, 0);

    // Without a selected row "Edit.." opens nothing.
    content->closeOverlay();
    dispatchUntil ([this] { return ! content->isClosingOverlay(); });
    groups().getList().deselectAllRows();
    // This is the dialog that was closed just before and is still held. An unchanged pointer
    // together with a hidden overlay shows that nothing was opened.
    const auto* before = content->getOverlayContent();
    groups().runGroupCommand (qcmp_GroupsListBox::editGroupCommand);
    // 0 is what a popup menu returns when it is dismissed without a choice, and 42 is the id of no
    // menu item. Both must be ignored.
    groups().runGroupCommand (0);
    groups().runGroupCommand (42);
    EXPECT_EQ (content->getOverlayContent(), before);
    EXPECT_FALSE (content->isOverlayShown());
}
