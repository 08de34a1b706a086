// SPDX-License-Identifier: GPL-3.0-or-later
// The group editor, its icon picker and the icon table.
#include "tests/app/support/lists_fixture.h"
#include "app/editors/Group.h"
#include "tests/app/support/focus_walk.h"
#include "tests/app/support/gen_test_support.h"
#include "store/IconCatalogue.h"
#include <set>

using namespace lists_test;

namespace
{
    class GroupEditorTest : public ViewTest
    {
    public:
        // The editor's result codes are collected in results, so a test can wait for completion
        // and also notice a second report.
        std::unique_ptr<qcmp_Group> makeEditor (const group_record& group)
        {
            auto editor = std::make_unique<qcmp_Group> (store(), group, QVCallbackFunction::create ([this] (int r) { results.push_back (r); }));
            editor->setSize (400, 150);
            return editor;
        }

        // Takes a position in the list, counted from 0, not a group id. A failed lookup is
        // recorded and the test goes on with an empty record, since the ASSERT macros can't be
        // used in a function that returns a value.
        group_record storedGroup (int position)
        {
            group_record group;
            EXPECT_TRUE (store().groupAt (position, group));
            return group;
        }

        std::vector<int> results;
    };

    // The order counts: the i-th name is expected on the i-th button. It is alphabetical except
    // for "quorvel_fish", which stands between "firewall" and "internet", so the list can't simply
    // be sorted.
    const char* const pickerOrder[] = {
        "bitcoin", "cell_phone", "chat_network", "cloud_connected_computers", "cloud_network",
        "connected_computers", "firewall", "quorvel_fish", "internet", "lock", "monitor_lock",
        "personal_connections", "rack", "satellite_dish", "satellite_to_cloud", "security_confirm",
        "security_global", "shopping", "social_network", "wifi_signal", "wireless_router"
    };
}

TEST_F (GroupEditorTest, CompletionCodesAndWhatIsStored)
{
    struct Case
    {
        const char* what;
        int gid;   // 0: a new group
        const char* title;
        bool save;
        // 0 reports a new group stored, 3 an existing one changed and 2 a cancelled dialog.
        int expectedResult;
        // The cases share one store and run in order, so the counts build on each other: 6 groups
        // at the start, 7 and 8 after the two new ones, then no change. Moving a case means
        // adjusting these numbers.
        int groupsAfter;
    };

    const Case cases[] = {
        { "new group saved", 0, "Work", true, 0, 7 },
        { "title of one space", 0, " ", true, 0, 8 },
        { "new group cancelled", 0, "Never", false, 2, 8 },
        { "existing group saved", 2, "Money", true, 3, 8 },
        { "existing cancelled", 3, "Not stored", false, 2, 8 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        results.clear();
        group_record group;

        if (c.gid != 0)
            ASSERT_TRUE (store().groupById (c.gid, group));
        else
            group.ICON_ID = newGroupIconId;

        // Kept for comparison: saving may change the title, but not the icon, the notes or the
        // parent.
        const auto before = group;
        auto editor = makeEditor (group);
        editor->getTitleField().setText (c.title);
        (c.save ? editor->getSaveButton() : editor->getCancelButton()).triggerClick();
        dispatchUntil ([this] { return ! results.empty(); }, 3000);

        ASSERT_EQ (results, std::vector<int> { c.expectedResult });
        EXPECT_EQ (store().countGroups(), c.groupsAfter);

        // An existing group is found again by its id, a new one at the end of the list. After the
        // cancelled new group, the last entry is still the one titled with a space, which is why
        // the title must differ from "Never".
        const auto stored = c.gid != 0 ? storedGroup ((int) store().groupPosition (c.gid))
                                       : storedGroup (store().countGroups() - 1);

        if (c.save)
        {
            EXPECT_EQ (stored.TITLE, c.title);
            EXPECT_EQ (stored.ICON_ID, before.ICON_ID);
            EXPECT_EQ (stored.NOTES, before.NOTES);
            EXPECT_EQ (stored.P_GID, before.P_GID);
        }
        else
        {
            EXPECT_NE (stored.TITLE, c.title);
        }

        // A second click after completing stores nothing more.
        editor->getSaveButton().triggerClick();
        dispatchFor (30);
        EXPECT_EQ (results.size(), 1u);
        EXPECT_EQ (store().countGroups(), c.groupsAfter);
    }
}

TEST_F (GroupEditorTest, EmptyTitleIsRefusedWithAnAlert)
{
    // Gid 0 and the icon for new groups are all the record needs; the title is left empty on
    // purpose.
    auto editor = makeEditor ([] { group_record g; g.ICON_ID = newGroupIconId; return g; }());
    editor->getSaveButton().triggerClick();

    auto* alert = waitForAlert();
    // Must stop the test here, as the next lines use the pointer.
    ASSERT_NE (alert, nullptr);
    EXPECT_EQ (alert->getName(), "Info");
    EXPECT_EQ (alertMessage (*alert), "Group title cannot be empty");
    EXPECT_EQ (alert->getAlertType(), juce::MessageBoxIconType::QuestionIcon);
    EXPECT_EQ (alertButtons (*alert), juce::StringArray ({ "Ok" }));
    answerAlert ("Ok");

    EXPECT_TRUE (results.empty());
    EXPECT_EQ (store().countGroups(), 6);

    // The dialog stays usable: a title now stores the group.
    editor->getTitleField().setText ("Later");
    editor->getSaveButton().triggerClick();
    dispatchUntil ([this] { return ! results.empty(); }, 3000);
    EXPECT_EQ (results, std::vector<int> { 0 });
    // Six groups existed, so position 6 is the seventh, the one just added.
    EXPECT_EQ (storedGroup (6).TITLE, "Later");
    // The id is written out, so a change of newGroupIconId is noticed here.
    EXPECT_EQ (storedGroup (6).ICON_ID, "e8d162bc4");
}

TEST_F (GroupEditorTest, LayoutOfTheDialog)
{
    auto editor = makeEditor (storedGroup (0));
    // At a width of 400 both the title and Save end at 390 (65 + 325 and 330 + 60), which leaves
    // the same margin of 10 as on the left.
    EXPECT_EQ (editor->getTitleField().getBounds(), juce::Rectangle<int> (65, 52, 325, 25));
    EXPECT_EQ (editor->getIconPicker().getBounds(), juce::Rectangle<int> (10, 40, 50, 50));
    EXPECT_EQ (editor->getSaveButton().getBounds(), juce::Rectangle<int> (330, 110, 60, 30));
    EXPECT_EQ (editor->getCancelButton().getBounds(), juce::Rectangle<int> (10, 110, 60, 30));
    EXPECT_EQ (editor->getSaveButton().getButtonText(), "Save");
    EXPECT_EQ (editor->getSaveButton().getTooltip(), "Saves changes for group");
    EXPECT_EQ (editor->getCancelButton().getTooltip(), "Cancels changes");
    // Unlike in the credential dialog, Return and Escape in the text field are not tied to a
    // button.
    EXPECT_EQ (editor->getTitleField().returnKeyButton, nullptr);
    EXPECT_EQ (editor->getTitleField().escapeKeyButton, nullptr);
}

TEST_F (GroupEditorTest, IconGridOffersTheGroupIconsInPickerOrder)
{
    qcmp_IconTable popup (QVCallbackFunction::create ([] (int) {}));
    popup.setSize (qcmp_IconTable::popupWidth, qcmp_IconTable::popupHeight);
    const auto& buttons = popup.getIconButtons();

    ASSERT_EQ (buttons.size(), 21);

    for (int i = 0; i < 21; ++i)
    {
        SCOPED_TRACE (pickerOrder[i]);
        EXPECT_EQ (buttons[i]->getName(), pickerOrder[i]);
        // Four buttons to a row, each 40 wide, moved in by 2: button 5 is in column 1 of row 1, at
        // (42, 42).
        EXPECT_EQ (buttons[i]->getBounds(), juce::Rectangle<int> (40 * (i % 4) + 2, 40 * (i / 4) + 2, 40, 40));
    }

    auto* grid = popup.getViewport().getViewedComponent();
    ASSERT_NE (grid, nullptr);
    EXPECT_EQ (grid->getWidth(), 168);
    // 21 buttons need six rows. The last one, i = 20, starts at 5 * 40 + 2 = 202 and ends at 242,
    // so it lies fully inside the grid.
    EXPECT_EQ (grid->getHeight(), 252);
    EXPECT_TRUE (popup.getViewport().canScrollVertically());
}

TEST_F (GroupEditorTest, ChoosingAnIconChangesOnlyThePickerUntilSave)
{
    auto editor = makeEditor (storedGroup (0));
    // The overlay takes the editor over and the local pointer is empty from here on; that is why
    // the editor is fetched back from the overlay as a plain pointer.
    content->showOverlay (std::move (editor), 400, 150);
    auto* shown = dynamic_cast<qcmp_Group*> (content->getOverlayContent());
    ASSERT_NE (shown, nullptr);
    content->addToDesktop (0);
    content->setVisible (true);
    // The pop-up is placed by screen position, so the editor must have reached its full height
    // first.
    dispatchUntil ([shown] { return shown->getHeight() == 150; });

    auto& picker = shown->getIconPicker();
    EXPECT_EQ (picker.getIconId(), "b0d88b97b");   // chat_network, the first default group's

    picker.getImageButton().triggerClick();
    dispatchUntil ([&picker] { return picker.getPopup() != nullptr; }, 3000);
    auto* popup = picker.getPopup();
    ASSERT_NE (popup, nullptr);
    EXPECT_TRUE (popup->isOnDesktop());
    // The pop-up hangs directly below the picker with its left edge aligned: same x, and y moved
    // down by the picker's height.
    EXPECT_EQ (popup->getScreenBounds(),
               juce::Rectangle<int> (picker.getScreenX(), picker.getScreenY() + picker.getHeight(), 188, 123));

    // A second click replaces the pop-up by a fresh one at the same place.
    picker.getImageButton().triggerClick();
    // The old pointer is only compared, never followed, as the pop-up it points to has been
    // replaced. The line after the check fetches the new one.
    dispatchUntil ([&picker, popup] { return picker.getPopup() != popup; }, 3000);
    ASSERT_NE (picker.getPopup(), nullptr);
    popup = picker.getPopup();

    qcmp_SmallImageButton* firewall = nullptr;

    for (auto* b : popup->getIconButtons())
        if (b->getName() == "firewall")
            firewall = b;

    ASSERT_NE (firewall, nullptr);
    firewall->triggerClick();
    // Choosing an icon closes the pop-up by itself.
    dispatchUntil ([&picker] { return picker.getPopup() == nullptr; }, 3000);
    EXPECT_EQ (picker.getIconId(), "276f5ce35");
    // Until Save is clicked the choice lives in the picker alone; the store still has the old
    // icon.
    EXPECT_EQ (storedGroup (0).ICON_ID, "b0d88b97b");

    shown->getSaveButton().triggerClick();
    // Each pass reads the group from the store again, so the wait ends when the change is really
    // written.
    dispatchUntil ([this] { return storedGroup (0).ICON_ID == "276f5ce35"; }, 3000);
    EXPECT_EQ (storedGroup (0).ICON_ID, "276f5ce35");
    EXPECT_EQ (storedGroup (0).TITLE, "Social Media");
    content->removeFromDesktop();
}

TEST_F (GroupEditorTest, IconValuesAreDistinctAndFindTheirEntries)
{
    // A set drops duplicates, so at the end its size equals the catalogue's only if no two icons
    // share a value.
    std::set<juce::uint32> values;

    for (const auto& entry : iconCatalogue())
    {
        SCOPED_TRACE (entry.name);
        const auto value = qcmp_IconPickerButton::iconValue (entry.id);
        // The value is the last eight hex digits of the id, as many as 32 bits hold: "e8d162bc4"
        // gives 0x8d162bc4. The leading digit is lost, so different ids could in principle meet in
        // one value.
        EXPECT_EQ (value, (juce::uint32) std::stoul (entry.id.getLastCharacters (8).toStdString(), nullptr, 16));
        values.insert (value);

        // A fresh picker without an icon for each entry, so the image seen afterwards can only
        // come from chooseIcon.
        qcmp_IconPickerButton picker ("");
        EXPECT_FALSE (picker.getImageButton().getImage().isValid());
        picker.chooseIcon (value);
        EXPECT_EQ (picker.getIconId(), entry.id);
        EXPECT_TRUE (picker.getImageButton().getImage().isValid());
    }

    EXPECT_EQ (values.size(), (size_t) iconCatalogue().size());
}

TEST_F (GroupEditorTest, AnUnknownIconShowsNothingAndIsKeptOnSave)
{
    group_record imported;
    imported.TITLE = "Imported";
    // An id with no icon to show, as an imported group may have.
    imported.ICON_ID = "123456789";
    ASSERT_TRUE (store().insertGroup (imported));

    auto editor = makeEditor (storedGroup (6));
    EXPECT_FALSE (editor->getIconPicker().getImageButton().getImage().isValid());
    editor->getSaveButton().triggerClick();
    dispatchUntil ([this] { return ! results.empty(); }, 3000);
    EXPECT_EQ (results, std::vector<int> { 3 });
    // Saving must write the id back untouched; replacing it because it has no image would lose
    // data.
    EXPECT_EQ (storedGroup (6).ICON_ID, "123456789");
}

TEST_F (GroupEditorTest, SavingANewGroupFromThePlusButtonSelectsIt)
{
    groups().getPlusButton().triggerClick();
    // The overlay opens through the message loop, so the editor is not there right after the
    // click.
    dispatchUntil ([this] { return dynamic_cast<qcmp_Group*> (content->getOverlayContent()) != nullptr; }, 3000);
    auto* editor = dynamic_cast<qcmp_Group*> (content->getOverlayContent());
    ASSERT_NE (editor, nullptr);

    editor->getTitleField().setText ("Travel");
    // Marks the end of the recording so far; only events caused by saving are looked at below.
    const auto start = recorder->events.size();
    editor->getSaveButton().triggerClick();
    dispatchUntil ([this] { return store().countGroups() == 7; }, 3000);

    EXPECT_EQ (groups().getList().getSelectedRow(), 6);
    const auto gid = juce::String (gidAt (6));
    // Ensures that there is an event 0 to read on the next line.
    ASSERT_GE (eventsSince (start).size(), 2u);
    EXPECT_EQ (eventsSince (start)[0], Event (qobj_event::EVENT_GROUP_SELECTED, gid));
    // The new group is selected in the list and also shown in the credential table, so the event
    // has reached both.
    EXPECT_EQ (table().getCurrentGroupId(), gidAt (6));
    EXPECT_EQ (storedGroup (6).ICON_ID, "e8d162bc4");
    // Closing takes a while: the overlay can be gone from view and still be closing, so both
    // states must have ended.
    EXPECT_TRUE (dispatchUntil ([this] { return ! content->isOverlayShown() && ! content->isClosingOverlay(); }));
}

TEST_F (GroupEditorTest, TabWalksTitleIconCancelSaveEachWithAFocusMark)
{
    if (! gen_test::hasDisplay())
        GTEST_SKIP() << "keyboard focus needs a display";

    auto editor = makeEditor (group_record {});
    focus_walk::on_desktop shown (*editor);
    // Cancel comes before Save, as on screen from left to right.
    focus_walk::expectTabOrder (*editor, { &editor->getTitleField(), &editor->getIconPicker(),
                                           &editor->getCancelButton(), &editor->getSaveButton() });
}
