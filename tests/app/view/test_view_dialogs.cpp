// SPDX-License-Identifier: GPL-3.0-or-later
// Quorvel tests — the credential and group editors as the main view opens them: what they refuse, what they report.
#include "tests/app/support/lists_fixture.h"
#include "app/editors/Credential.h"
#include "app/editors/Group.h"
#include "app/editors/IconPickerButton.h"
#include "app/generate/AnimalsContainer.h"
#include "app/generate/Animal.h"
#include "app/generate/Generator.h"

using namespace lists_test;

namespace
{
    // Compared word for word with the message of the alert.
    const juce::String shortWarning = "Quorvel does not recommend passwords shorter than 8 characters. It's a security risk!!!";

    // Works the dialogs through their real buttons and fields. A click takes effect only when
    // messages are dispatched, so the helpers wait until the overlay holds the expected content or
    // an alert is up. Stored credentials are counted in the store itself, so a table that is out
    // of date can't hide a wrong write.
    class ViewDialogsTest : public ViewTest
    {
    public:
        /** "Add new" on the group at this row, as a click does it. */
        qcmp_Credential* openCredentialEditor (int row)
        {
            // The group is selected first, as the new credential goes into the selected one.
            groups().getList().selectRow (row);
            table().getAddButton().triggerClick();
            dispatchUntil ([this] { return dynamic_cast<qcmp_Credential*> (content->getOverlayContent()) != nullptr; }, 3000);
            // Cast once more after the wait, so the caller gets null if no editor came up within
            // three seconds.
            return dynamic_cast<qcmp_Credential*> (content->getOverlayContent());
        }

        static void fill (qcmp_Credential& editor, const juce::String& host, int length, const juce::String& key)
        {
            editor.getHostField().setText (host, false);
            editor.getAccountField().setText ("me", false);
            // The slider notifies at once, so the editor has reacted to the new length before a
            // button is clicked. The text fields are set without a change message.
            editor.getLengthSlider().setValue (length, juce::sendNotificationSync);
            editor.getMasterKeyField().setText (key, false);
            editor.getConfirmationField().setText (key, false);
        }

        /** Title and message of every alert window now modal, oldest first. */
        static juce::StringArray alertsShown()
        {
            juce::StringArray shown;
            auto* manager = juce::ModalComponentManager::getInstance();

            for (int i = 0; i < manager->getNumModalComponents(); ++i)
                if (auto* alert = dynamic_cast<juce::AlertWindow*> (manager->getModalComponent (i)))
                    shown.add (alert->getName() + "|" + alertMessage (*alert));

            return shown;
        }

        /** Clicks a button and waits until the alert it raises is up. */
        juce::String clickForAlert (juce::Button& button)
        {
            button.triggerClick();
            auto* alert = waitForAlert();
            // An alert that never came gives an empty string, which matches none of the expected
            // texts.
            return alert != nullptr ? alert->getName() + "|" + alertMessage (*alert) : juce::String();
        }

        // Allows up to two minutes, because the passwords have to be generated before the picker
        // appears. The overlay must also be in place and not closing, so that the caller can click
        // in it.
        qcmp_AnimalsContainer* waitForPicker()
        {
            qcmp_AnimalsContainer* picker = nullptr;
            dispatchUntil ([&] {
                picker = dynamic_cast<qcmp_AnimalsContainer*> (content->getOverlayContent());
                return picker != nullptr && content->isOverlayShown() && ! content->isClosingOverlay();
            },
                           120000);
            return picker;
        }

        int storedIn (int gid) { return db_scope (&store(), gid).countCredentialsInGroup(); }

        // The icon grid is a desktop component of its own and not a child of the editor, so it can
        // outlive the editor and has to be looked for on the desktop.
        static int iconGridsOnDesktop()
        {
            auto& desktop = juce::Desktop::getInstance();
            int count = 0;

            for (int i = 0; i < desktop.getNumComponents(); ++i)
                if (dynamic_cast<qcmp_IconTable*> (desktop.getComponent (i)) != nullptr)
                    ++count;

            return count;
        }
    };
}

//==============================================================================
TEST_F (ViewDialogsTest, ALengthOfZeroIsRefusedBeforeAnythingIsStoredOrCopied)
{
    // A marker: any password copied during the test would replace it, which the last check would
    // notice.
    juce::SystemClipboard::copyTextToClipboard ("before");
    auto* editor = openCredentialEditor (0);
    ASSERT_NE (editor, nullptr);
    // Everything but the length is filled in properly, so the length is the only reason left to
    // refuse.
    fill (*editor, "zero.example", 0, "abcdefghijk");

    // Both buttons are tried on the same open editor, so the first refusal must leave it fit for
    // the second.
    for (auto* button : { &editor->getSaveButton(), &editor->getSaveAndGenerateButton() })
    {
        SCOPED_TRACE (button->getButtonText().toStdString());
        EXPECT_EQ (clickForAlert (*button), "Info|Passwords need a length of at least 1 character.");
        answerAlert ("Ok");
        dispatchFor (50);

        EXPECT_EQ (storedIn (1), 0);
        EXPECT_EQ (content->getOverlayContent(), editor);
        EXPECT_TRUE (content->isOverlayShown());
        // No generator or notice may be waiting to follow the editor.
        EXPECT_EQ (content->getQueuedOverlayCount(), 0);
    }

    content->closeOverlay();
    // Closing takes a while, and the next dialog should not meet one that is still on its way out.
    ASSERT_TRUE (dispatchUntil ([this] { return ! content->isOverlayShown() && ! content->isClosingOverlay(); }));

    // A stored length of 0 (from an import, say): "Generate" refuses it too.
    credential_record stored;
    // Written straight to the store, because the editor would refuse this length.
    stored.HOST = "zero.example";
    stored.ACCOUNT = "me";
    stored.COMPLEXITY = 1;
    stored.PLENGTH = 0;
    ASSERT_GT (db_scope (&store(), 1).insertCredential (stored), 0);
    // The table has not heard of the direct insert and must read the group again before row 0 can
    // be selected.
    table().refreshRows();
    table().getTable().selectRow (0);
    table().getGenerateButton().triggerClick();
    // The closed credential editor can still be the overlay content at this point, so the wait
    // asks for the type and not just for some content.
    ASSERT_TRUE (dispatchUntil ([this] { return dynamic_cast<qcmp_Generator*> (content->getOverlayContent()) != nullptr; }, 3000));
    auto* generator = dynamic_cast<qcmp_Generator*> (content->getOverlayContent());
    generator->getMasterKeyField().setText ("abcdefghijk", false);
    generator->getConfirmationField()->setText ("abcdefghijk", false);

    EXPECT_EQ (clickForAlert (generator->getGenerateButton()), "Info|Passwords need a length of at least 1 character.");
    answerAlert ("Ok");
    // Unlike the credential editor, the generator closes once the message has been answered.
    ASSERT_TRUE (dispatchUntil ([this] { return ! content->isOverlayShown() && ! content->isClosingOverlay(); }));
    // Gives a picker or notice that is raised late the time to show up.
    dispatchFor (200);

    EXPECT_EQ (content->getOverlayContent(), generator);   // no picker, no notice took its place
    EXPECT_EQ (content->getQueuedOverlayCount(), 0);
    EXPECT_EQ (juce::SystemClipboard::getTextFromClipboard(), "before");
}

TEST_F (ViewDialogsTest, AShortLengthGeneratesAfterTheConsolesWarningShownOnce)
{
    auto* editor = openCredentialEditor (0);
    ASSERT_NE (editor, nullptr);
    fill (*editor, "short.example", 5, "abcdefghijk");
    editor->getSaveAndGenerateButton().triggerClick();

    // The picker is awaited while the warning is still unanswered, so the warning must not hold up
    // the generation.
    auto* picker = waitForPicker();
    ASSERT_NE (picker, nullptr);
    // Comparing with an array of one string also proves that the warning came only once.
    EXPECT_EQ (alertsShown(), juce::StringArray ("Warning|" + shortWarning));
    answerAlert ("Ok");

    ASSERT_EQ (storedIn (1), 1);
    credential_record r;
    ASSERT_TRUE (db_scope (&store(), 1).credentialAt (0, r));
    EXPECT_EQ (r.PLENGTH, 5);

    auto* tile = picker->getTile (0);
    ASSERT_NE (tile, nullptr);
    const auto now = juce::Time::getCurrentTime();
    // Calls the handler directly with a made-up event: a single click at (1, 1) without dragging.
    // No real mouse is needed.
    tile->mouseUp (juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), { 1.0f, 1.0f }, {}, 0.0f, 0.0f,
                                     0.0f, 0.0f, 0.0f, tile, tile, now, { 1.0f, 1.0f }, now, 1, false));
    // Checked without dispatching messages, so the copy has to happen within mouseUp(). Only the
    // length is known beforehand, and it must be the 5 that was asked for.
    EXPECT_EQ (juce::SystemClipboard::getTextFromClipboard().length(), 5);
    // The notice takes the picker's place in the overlay a little later, hence the wait.
    EXPECT_TRUE (dispatchUntil ([this] {
        auto* board = dynamic_cast<qcmp_maincontent::qcmp_notification_board*> (content->getOverlayContent());
        return board != nullptr && board->getText() == "Chosen password copied to clipboard. It will be cleared in 20 s.";
    }));
    EXPECT_TRUE (alertsShown().isEmpty());

    // From eight on, no warning at all.
    ASSERT_TRUE (dispatchUntil ([this] { return ! content->isOverlayShown() && ! content->isClosingOverlay(); }));
    editor = openCredentialEditor (0);
    ASSERT_NE (editor, nullptr);
    // 8 is the first length that is not shorter than the limit in the warning.
    fill (*editor, "long.example", 8, "abcdefghijk");
    editor->getSaveAndGenerateButton().triggerClick();
    ASSERT_NE (waitForPicker(), nullptr);
    EXPECT_TRUE (alertsShown().isEmpty());
}

//==============================================================================
TEST_F (ViewDialogsTest, TheIconGridGoesWithItsGroupEditor)
{
    content->addToDesktop (0);
    content->setTopLeftPosition (50, 50);
    content->setVisible (true);

    struct Case
    {
        const char* what;
        // Gets the open editor; the last two cases ignore it and act on the view instead.
        std::function<void (qcmp_Group&)> close;
    };
    // Two cases close the dialog with its own buttons, two from outside. Only "Save" stores a
    // group, which the count at the end relies on.
    const Case cases[] = {
        { "Cancel", [] (qcmp_Group& editor) { editor.getCancelButton().triggerClick(); } },
        { "Save", [] (qcmp_Group& editor) {
             editor.getTitleField().setText ("Added", false);
             editor.getSaveButton().triggerClick();
         } },
        { "another dialog takes its place", [this] (qcmp_Group&) {
             content->showOverlay (std::make_unique<juce::Component>(), 300, 100);
         } },
        { "the view closes it", [this] (qcmp_Group&) {
             content->closeOverlay();
             // Waits for the closing to finish, so this case also covers an editor that has gone
             // completely.
             dispatchUntil ([this] { return ! content->isClosingOverlay(); });
         } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // The dialog closed before stays the overlay content until a new one replaces it.
        const auto* before = content->getOverlayContent();
        groups().getPlusButton().triggerClick();
        ASSERT_TRUE (dispatchUntil ([this, before] {
            return content->getOverlayContent() != before && dynamic_cast<qcmp_Group*> (content->getOverlayContent()) != nullptr;
        },
                                    3000));
        auto* editor = dynamic_cast<qcmp_Group*> (content->getOverlayContent());
        // The editor becomes the overlay content before it has its full height, so the click on
        // its icon waits for the 150.
        ASSERT_TRUE (dispatchUntil ([editor] { return editor->getHeight() == 150; }));

        editor->getIconPicker().getImageButton().triggerClick();
        // Exactly one: this also shows that no grid is left from the case before.
        ASSERT_TRUE (dispatchUntil ([] { return iconGridsOnDesktop() == 1; }, 3000));

        // Gone with the dialog: at once, not once it has slid away or when the
        // next dialog replaces it.
        c.close (*editor);
        // Long enough for the posted clicks to be handled, but short, so that a grid which lingers
        // with the closing dialog is caught.
        dispatchFor (30);
        EXPECT_EQ (iconGridsOnDesktop(), 0);

        // The third case leaves a plain component in the overlay, which has to go before the next
        // editor is opened.
        content->closeOverlay();
        ASSERT_TRUE (dispatchUntil ([this] { return ! content->isOverlayShown() && ! content->isClosingOverlay(); }));
        EXPECT_EQ (iconGridsOnDesktop(), 0);
    }

    // Six groups at the start and the one added by "Save"; the other three ways of closing must
    // store nothing.
    EXPECT_EQ (store().countGroups(), 7);
    content->removeFromDesktop();
}

//==============================================================================
TEST_F (ViewDialogsTest, ACredentialThatCannotBeStoredKeepsTheDialogAndItsFields)
{
    auto* editor = openCredentialEditor (1);
    ASSERT_NE (editor, nullptr);
    ASSERT_EQ (editor->getRecord().GID, 2);
    fill (*editor, "kept.example", 12, "abcdefghijk");
    // Chosen before the date is read in the next line, so the date compared later is the one the
    // form shows with this choice.
    editor->getRenewalBox().setSelectedId (2, juce::sendNotificationSync);
    const auto today = editor->getDateField().getText();

    // Every write fails from here on, as on a read-only file or a full disk.
    ASSERT_TRUE (store().execute ("PRAGMA query_only = 1"));

    for (auto* button : { &editor->getSaveButton(), &editor->getSaveAndGenerateButton() })
    {
        SCOPED_TRACE (button->getButtonText().toStdString());
        EXPECT_EQ (clickForAlert (*button), "Error|The credential could not be stored in the database.");
        answerAlert ("Ok");
        dispatchFor (50);

        // Must be the very same editor, not a new one filled with the same values.
        EXPECT_EQ (content->getOverlayContent(), editor);
        EXPECT_TRUE (content->isOverlayShown());
        EXPECT_FALSE (content->isClosingOverlay());
        EXPECT_EQ (content->getQueuedOverlayCount(), 0);   // nothing generated either
        EXPECT_TRUE (alertsShown().isEmpty());

        EXPECT_EQ (editor->getHostField().getText(), "kept.example");
        EXPECT_EQ (editor->getAccountField().getText(), "me");
        EXPECT_EQ (editor->getDateField().getText(), today);
        EXPECT_EQ ((int) editor->getLengthSlider().getValue(), 12);
        EXPECT_EQ (editor->getMasterKeyField().getText(), "abcdefghijk");
        EXPECT_EQ (editor->getConfirmationField().getText(), "abcdefghijk");
        // Neither button may leave a row behind, including the one that would go on to generate.
        EXPECT_EQ (storedIn (2), 0);
    }

    // Once the store takes writes again, the same form is stored once and the dialog goes.
    ASSERT_TRUE (store().execute ("PRAGMA query_only = 0"));
    // Nothing is filled in again: what the dialog has kept must be enough to store the credential.
    editor->getSaveButton().triggerClick();
    ASSERT_TRUE (dispatchUntil ([this] { return ! content->isOverlayShown() && ! content->isClosingOverlay(); }));
    ASSERT_EQ (storedIn (2), 1);
    // The table is not refreshed from here, so storing the credential must have done that.
    ASSERT_EQ (table().getNumRows(), 1);
    EXPECT_EQ (table().getCellText (0, qcmp_CredentialsTable::hostColumn), "kept.example");
}

//==============================================================================
TEST_F (ViewDialogsTest, DeleteConfirmationsAreCentredOnTheMainWindow)
{
    // Away from the screen's left edge, where a box hanging past the window's
    // edge would not be pushed back onto it.
    content->addToDesktop (0);
    // The centre of the window is at (700, 400), and both boxes are measured against it.
    content->setBounds (200, 100, 1000, 600);
    content->setVisible (true);
    addCredential (1, "host.example", "me");
    groups().getList().selectRow (0);
    table().refreshRows();
    table().getTable().selectRow (0);
    // A click on a disabled button does nothing, and the wait for the alert below would simply run
    // out.
    ASSERT_TRUE (table().getDeleteButton().isEnabled());

    struct Case
    {
        const char* what;
        // A reference, because the buttons belong to the view and can't be copied.
        juce::Button& button;
    };
    const Case cases[] = { { "group", groups().getMinusButton() }, { "credential", table().getDeleteButton() } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        c.button.triggerClick();
        auto* alert = waitForAlert();
        ASSERT_NE (alert, nullptr);
        EXPECT_EQ (alert->getName(), "Warning");

        const auto window = content->getScreenBounds();
        const auto box = alert->getScreenBounds();
        // The whole box has to lie within the window, not just its centre.
        EXPECT_TRUE (window.contains (box)) << box.toString() << " in " << window.toString();
        // One pixel either way is allowed, since halving an odd width or height has to round.
        EXPECT_LE (std::abs (box.getCentreX() - window.getCentreX()), 1);
        EXPECT_LE (std::abs (box.getCentreY() - window.getCentreY()), 1);
        // Declines the deletion, which the counts after the loop confirm, and clears the alert
        // away before the next button is clicked.
        answerAlert ("Cancel");
    }

    EXPECT_EQ (store().countGroups(), 6);
    EXPECT_EQ (storedIn (1), 1);
    content->removeFromDesktop();
}
