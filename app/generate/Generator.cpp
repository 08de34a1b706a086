// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/generate/Generator.h"
#include "app/style/LookAndFeel.h"
#include "store/DbScope.h"
#include "store/RenewalDate.h"
#include "app/events/OverlayHost.h"
#include "app/services/ClipboardGuard.h"
#include "store/SettingsStore.h"

//==============================================================================
namespace
{
    std::string_view utf8Of (const juce::String& text)
    {
        return { text.toRawUTF8(), text.getNumBytesAsUTF8() };
    }

    /** Disables a dialog for as long as it lives, and enables it again if it still exists. */
    class dialog_held_back
    {
    public:
        explicit dialog_held_back (juce::Component* d) : dialog (d), wasEnabled (d != nullptr && d->isEnabled())
        {
            if (wasEnabled)
                dialog->setEnabled (false);
        }

        ~dialog_held_back()
        {
            if (wasEnabled && dialog != nullptr)
                dialog->setEnabled (true);
        }

    private:
        juce::Component::SafePointer<juce::Component> dialog;
        const bool wasEnabled;

        JUCE_DECLARE_NON_COPYABLE (dialog_held_back)
    };
}

generation_request_ptr makeGenerationRequest (const credential_record& record, const juce::String& masterKey)
{
    auto date = record.RDATE.isEmpty() ? juce::String ("1970-01-01") : record.RDATE;

    // The key's own bytes, not a copy: the digest is all that leaves here.
    return make_generation_request (utf8Of (record.HOST), utf8Of (record.ACCOUNT), utf8Of (masterKey), utf8Of (date),
                                    record.COMPLEXITY, record.PLENGTH);
}

void recordRenewalDate (const credential_record& record, qobj_db& store)
{
    if (record.RDATE.isEmpty() || record.CID == -1)
        return;

    db_scope scope (&store, record.CID);

    // Failures leave the history as it was; the generation goes on regardless.
    if (! scope.hasRenewal (record.RDATE))
        juce::ignoreUnused (scope.insertRenewal (record.RDATE));
}

std::optional<juce::String> checkedRenewalDate (const juce::String& typed, const juce::StringArray& storedDates,
                                                juce::Component& field)
{
    if (storedDates.contains (typed))
        return typed;

    if (typed.trim().isEmpty())
        return juce::String();

    if (auto date = renewal_date::fromTyped (typed))
        return date;

    juce::AlertWindow::showAsync (juce::MessageBoxOptions()
                                      .withIconType (juce::MessageBoxIconType::NoIcon)
                                      .withTitle ("Info")
                                      .withMessage ("The renewal date " + renewal_date::refusal (typed.trim()) + ".")
                                      .withButton ("Ok"),
                                  [safe = juce::Component::SafePointer<juce::Component> (&field)] (int) {
                                      if (safe != nullptr && safe->isShowing())
                                          safe->grabKeyboardFocus();
                                  });
    return std::nullopt;
}

bool refusePasswordLength (int length)
{
    // The core ends the process on longer passwords; such a length can only come
    // from outside the editor (an imported or hand-edited database).
    if (length > maximumPasswordLength)
    {
        juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::NoIcon, "Info",
                                                "Passwords longer than 64 characters cannot be generated.", "Ok");
        return true;
    }

    // Twenty empty passwords would reach the clipboard as if one had been made.
    if (length < minimumPasswordLength)
    {
        juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::NoIcon, "Info",
                                                "Passwords need a length of at least 1 character.", "Ok");
        return true;
    }

    return false;
}

std::unique_ptr<qcmp_AnimalsContainer> generatePicker (const credential_record& record, const juce::String& masterKey,
                                                       qobj_db& store, juce::Component* anchor)
{
    if (refusePasswordLength (record.PLENGTH))
        return {};

    // Short ones stay possible, as stored credentials may rely on them; the
    // console's own words, once a run.
    if (record.PLENGTH < recommendedPasswordLength)
        juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::WarningIcon, "Warning",
                                                "Quorvel does not recommend passwords shorter than 8 characters. "
                                                "It's a security risk!!!",
                                                "Ok");

    // A credential without any date was never generated for (or only without a date).
    const bool firstGeneration = record.CID <= 0 || db_scope (&store, record.CID).countRenewals() == 0;

    // Before anything else, so a cancelled run still keeps the new date.
    recordRenewalDate (record, store);

    auto* view = QVOverlayHost::around (anchor);

    // A renewal takes its due mark off now, not only once the run is over.
    if (view != nullptr)
        view->refreshCredentialRows();
    juce::WeakReference<QVOverlayHost> main (view);

    auto* viewComponent = dynamic_cast<juce::Component*> (view);
    PasswordGenerationThread thread (makeGenerationRequest (record, masterKey),
                                     viewComponent != nullptr ? viewComponent : anchor, firstGeneration);

    // The dialog stays in sight under the progress window, greyed out: its own buttons
    // would read as a second Cancel, and only the window's button cancels the run.
    const dialog_held_back heldBack (anchor);

    if (! thread.generate())
        return {};

    // Closed without a choice (Escape, the close button): nothing was copied, nothing to say.
    auto done = QVCallbackFunction::create ([main] (int result) {
        if (auto* content = main.get())
        {
            content->closeOverlay();

            if (result != qcmp_AnimalsContainer::closedWithoutChoice)
                content->showNotification (qobj_clipboard_guard::copiedNotice (qobj_clipboard_guard::currentSeconds()));
        }
    });

    auto picker = std::make_unique<qcmp_AnimalsContainer> (thread.getResults(), std::move (done));
    picker->setSize (qcmp_AnimalsContainer::pickerWidth, qcmp_AnimalsContainer::pickerHeight);
    return picker;
}

void runGeneration (const credential_record& record, const juce::String& masterKey,
                    qobj_db& store, juce::Component* anchor)
{
    // The progress window's message loop runs a while: the view may go meanwhile.
    juce::WeakReference<QVOverlayHost> main (QVOverlayHost::around (anchor));
    auto picker = generatePicker (record, masterKey, store, anchor);

    if (picker != nullptr)
        if (auto* content = main.get())
            content->queueOverlay (std::move (picker));
}

//==============================================================================
qcmp_Generator::qcmp_Generator (qobj_db& s, const credential_record& r, bool renewal,
                                std::unique_ptr<QVCallback> onDone)
    : store (s), record (r), askRenewal (renewal), callback (std::move (onDone))
{
    // A credential without any date was never generated for: nothing to regenerate yet.
    const bool firstGeneration = record.CID <= 0 || db_scope (&store, record.CID).countRenewals() == 0;
    const juce::String verb = firstGeneration ? "generate" : "regenerate";
    heading.setText (askRenewal ? "Please enter your choice of renewal and master key to " + verb + " your password:"
                                : "Please enter your master key to " + verb + " your password:",
                     juce::dontSendNotification);
    heading.setJustificationType (juce::Justification::centred);
    addAndMakeVisible (heading);

    auto attach = [this] (juce::Label& label, const juce::String& text, juce::Component& owner) {
        label.setText (text, juce::dontSendNotification);
        label.setJustificationType (juce::Justification::centredLeft);
        label.attachToComponent (&owner, true);
        addAndMakeVisible (label);
    };

    if (askRenewal)
    {
        dateField = std::make_unique<qcmp_TextEditor>();
        dateField->setEnabled (false);
        addAndMakeVisible (*dateField);

        renewalBox = std::make_unique<juce::ComboBox>();
        renewalBox->setEditableText (false);
        renewalBox->addItem ("(Empty)", emptyDate);
        renewalBox->addItem ("(Today)", today);
        renewalBox->addItem ("(Custom)", custom);

        db_scope scope (&store, record.CID);
        auto count = scope.countRenewals();

        for (int i = 0; i < count; ++i)
            renewalBox->addItem (scope.renewalAt (i), firstHistoryDate + i);

        renewalBox->addListener (this);
        addAndMakeVisible (*renewalBox);
        renewalBox->setSelectedId (emptyDate, juce::sendNotificationAsync);

        renewalLabel = std::make_unique<juce::Label>();
        attach (*renewalLabel, "Renewal Date:", *renewalBox);

        separator = std::make_unique<qcmp_SeparatorLine> (juce::Colour (quorvel_palette::controlBackground));
        addAndMakeVisible (*separator);
    }

    addAndMakeVisible (masterKey);
    attach (masterKeyLabel, "Master key:", masterKey);

    if (readSetting (setting_keys::askPasswordOnce) != "1")
    {
        confirmation = std::make_unique<qcmp_PasswordEditor>();
        addAndMakeVisible (*confirmation);
        confirmationLabel = std::make_unique<juce::Label>();
        attach (*confirmationLabel, "Confirm master key:", *confirmation);
    }

    generateButton.style = qcmp_TextButton::Style::blue;
    generateButton.setColour (juce::TextButton::textColourOffId, juce::Colours::white);
    generateButton.setColour (juce::TextButton::textColourOnId, juce::Colours::white);

    // Tab reaches the buttons too, after the fields: Cancel, then Generate; and stays in the dialog.
    for (auto* b : { &cancelButton, &generateButton })
    {
        b->setMouseClickGrabsKeyboardFocus (false);
        b->addListener (this);
        addAndMakeVisible (*b);
    }

    setFocusContainerType (FocusContainerType::keyboardFocusContainer);

    // Return generates and Escape cancels from every field, the date field too.
    for (auto* field : { static_cast<qcmp_TextEditor*> (&masterKey), static_cast<qcmp_TextEditor*> (confirmation.get()),
                         dateField.get() })
    {
        if (field != nullptr)
        {
            field->returnKeyButton = &generateButton;
            field->escapeKeyButton = &cancelButton;
        }
    }
}

qcmp_Generator::~qcmp_Generator()
{
    generateButton.removeListener (this);
    cancelButton.removeListener (this);

    if (renewalBox != nullptr)
        renewalBox->removeListener (this);

    // JUCE frees the fields' text without wiping; at least drop it early.
    masterKey.clear();

    if (confirmation != nullptr)
        confirmation->clear();
}

int qcmp_Generator::dialogHeight (bool renewal, bool askKeyOnce)
{
    return (renewal ? 200 : 150) - (askKeyOnce ? 30 : 0);
}

void qcmp_Generator::applyInitialSelection()
{
    if (renewalBox != nullptr)
        renewalBox->setSelectedItemIndex (renewalBox->getNumItems() - 1, juce::sendNotificationSync);
    else if (masterKey.isShowing())   // only a field on screen can take the focus
        masterKey.grabKeyboardFocus();
}

//==============================================================================
void qcmp_Generator::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (quorvel_palette::controlBackground));
}

void qcmp_Generator::resized()
{
    auto area = getLocalBounds().reduced (10);

    heading.setBounds (10, 10, area.getWidth(), 27);
    area.removeFromTop (32);
    area.removeFromLeft (110);

    if (askRenewal)
    {
        auto third = area.getWidth() / 3;
        renewalBox->setBounds (area.getX(), area.getY(), third, 27);
        dateField->setBounds (third + area.getX() + 5, area.getY(), area.getWidth() - third - 5, 27);
        area.removeFromTop (32);
        separator->setBounds (10, area.getY(), area.getWidth() + 110, 13);
        area.removeFromTop (18);
    }

    masterKey.setBounds (area.getX() + 25, area.getY(), area.getWidth() - 50, 27);

    if (confirmation != nullptr)
    {
        area.removeFromTop (32);
        confirmation->setBounds (area.getX() + 25, area.getY(), area.getWidth() - 50, 27);
    }

    area.removeFromTop (40);
    generateButton.setBounds (area.getX() + area.getWidth() - 110, area.getY(), 110, 30);
    area.removeFromRight (115);
    cancelButton.setBounds (10, area.getY(), 60, 30);
}

void qcmp_Generator::comboBoxChanged (juce::ComboBox* box)
{
    if (box != renewalBox.get())
        return;

    auto id = box->getSelectedId();

    if (id == emptyDate)
    {
        dateField->setEnabled (false);
        dateField->setText ({}, false);
        return;
    }

    dateField->setEnabled (true);

    if (id == today)
        dateField->setText (clock().formatted ("%Y-%m-%d"), false);
    else if (id == custom)
        dateField->setText ({}, false);
    else
        dateField->setText (box->getItemText (box->indexOfItemId (id)), false);

    // Only a field on screen can take the focus (the dialog may not be shown yet).
    if (dateField->isShowing())
        dateField->grabKeyboardFocus();

    // A choice made in the pop-up menu hands the focus back to the box once
    // the menu has closed; take it again after that.
    juce::MessageManager::callAsync ([safe = juce::Component::SafePointer<juce::Component> (dateField.get())] {
        if (safe != nullptr && safe->isShowing())
            safe->grabKeyboardFocus();
    });
}

bool qcmp_Generator::keyPressed (const juce::KeyPress& key)
{
    if (key == juce::KeyPress::escapeKey)
    {
        cancelButton.triggerClick();
        return true;
    }

    return false;
}

void qcmp_Generator::buttonClicked (juce::Button* button)
{
    if (button == &generateButton)
        generate();
    else if (button == &cancelButton && callback != nullptr)
        callback->modalStateFinished (2);
}

void qcmp_Generator::generate()
{
    if (askRenewal)
    {
        juce::StringArray stored;
        db_scope scope (&store, record.CID);

        for (int i = 0, n = scope.countRenewals(); i < n; ++i)
            stored.add (scope.renewalAt (i));

        const auto date = checkedRenewalDate (dateField->getText(), stored, *dateField);

        if (! date.has_value())
            return;

        record.RDATE = *date;
    }

    auto master = masterKey.getKey();
    auto confirm = confirmation != nullptr ? confirmation->getKey() : master;

    auto allowed = checkMasterKey (master, confirm, masterKey, confirmation.get());
    juce::Component::SafePointer<qcmp_Generator> self (this);

    if (allowed)
        runGeneration (record, master, store, this);

    // Both are this function's own strings; confirm may share master's buffer.
    if (confirmation != nullptr)
        wipeOwnString (confirm);
    else
        confirm = {};

    wipeOwnString (master);

    // The progress window's message loop may have seen the overlay replaced.
    if (self == nullptr)
        return;

    if (allowed && callback != nullptr)
        callback->modalStateFinished (0);
}
