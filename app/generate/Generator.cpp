#include "app/generate/Generator.h"
#include "store/DbScope.h"
#include "app/view/MainContent.h"
#include "store/SettingsStore.h"

//==============================================================================
generation_request_ptr makeGenerationRequest (const credential_record& record, const juce::String& masterKey)
{
    generation_request_ptr request (new generation_request {});

    request->host = q_strdup (record.HOST.toRawUTF8());
    request->account = q_strdup (record.ACCOUNT.toRawUTF8());
    request->length = record.PLENGTH;
    request->complexity = record.COMPLEXITY;
    request->debug_level = 0;
    request->test_level = 2;
    request->signature = nullptr;

    // The key's own bytes, not a copy: the digest is all that leaves here.
    request->hashed_master_key = quorvel_hash ("sha512", reinterpret_cast<const uint8_t*> (masterKey.toRawUTF8()),
                                               (uint32_t) masterKey.getNumBytesAsUTF8());

    auto date = record.RDATE.isEmpty() ? juce::String ("1970-01-01") : record.RDATE;
    request->renewal_date = byte_buffer_from_bytes (reinterpret_cast<const uint8_t*> (date.toRawUTF8()),
                                                    (uint32_t) date.getNumBytesAsUTF8());
    return request;
}

void recordRenewalDate (const credential_record& record, qobj_db& store)
{
    if (record.RDATE.isEmpty() || record.CID == -1)
        return;

    db_scope scope (&store, record.CID);

    // Failures leave the history as it was; the generation goes on regardless.
    if (! scope.hasRenewal (record.RDATE))
        scope.insertRenewal (record.RDATE);
}

std::unique_ptr<qcmp_AnimalsContainer> generatePicker (const credential_record& record, const juce::String& masterKey,
                                                       qobj_db& store, juce::Component* anchor)
{
    // The core ends the process on longer passwords; such a length can only come
    // from outside the editor (an imported or hand-edited database).
    if (record.PLENGTH > maximumPasswordLength)
    {
        juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::NoIcon, "Info",
                                                "Passwords longer than 64 characters cannot be generated.", "Ok");
        return {};
    }

    // Before anything else, so a cancelled run still keeps the new date.
    recordRenewalDate (record, store);

    auto* view = anchor != nullptr ? anchor->findParentComponentOfClass<qcmp_maincontent>() : nullptr;
    juce::WeakReference<qcmp_maincontent> main (view);

    PasswordGenerationThread thread (makeGenerationRequest (record, masterKey), view != nullptr ? view : anchor);

    if (! thread.generate())
        return {};

    auto done = QVCallbackFunction::create ([main] (int)
    {
        if (auto* content = main.get())
        {
            content->closeOverlay();
            content->showNotification ("Chosen password copied to clipboard.");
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
    juce::WeakReference<qcmp_maincontent> main (anchor != nullptr ? anchor->findParentComponentOfClass<qcmp_maincontent>()
                                                                  : nullptr);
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
    heading.setText (askRenewal ? "Please enter your choice of renewal and master key to regenerate your password:"
                                : "Please enter your master key to regenerate your password:",
                     juce::dontSendNotification);
    heading.setJustificationType (juce::Justification::centred);
    addAndMakeVisible (heading);

    auto attach = [this] (juce::Label& label, const juce::String& text, juce::Component& owner)
    {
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

        separator = std::make_unique<qcmp_SeparatorLine> (juce::Colour (0xffe3e3e3));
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

    generateButton.style = 1;
    generateButton.setColour (juce::TextButton::textColourOffId, juce::Colours::white);
    generateButton.setColour (juce::TextButton::textColourOnId, juce::Colours::white);

    for (auto* b : { &generateButton, &cancelButton })
    {
        b->setWantsKeyboardFocus (false);
        b->setMouseClickGrabsKeyboardFocus (false);
        b->addListener (this);
        addAndMakeVisible (*b);
    }

    for (auto* field : { &masterKey, confirmation.get() })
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
    else
        masterKey.grabKeyboardFocus();
}

//==============================================================================
void qcmp_Generator::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xffe3e3e3));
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
        dateField->setText (juce::Time::getCurrentTime().formatted ("%Y-%m-%d"), false);
    else if (id == custom)
        dateField->setText ({}, false);
    else
        dateField->setText (box->getItemText (box->indexOfItemId (id)), false);

    // Only a field on screen can take the focus (the dialog may not be shown yet).
    if (dateField->isShowing())
        dateField->grabKeyboardFocus();

    // A choice made in the pop-up menu hands the focus back to the box once
    // the menu has closed; take it again after that.
    juce::MessageManager::callAsync ([safe = juce::Component::SafePointer<juce::Component> (dateField.get())]
    {
        if (safe != nullptr && safe->isShowing())
            safe->grabKeyboardFocus();
    });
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
        record.RDATE = dateField->getText();

    auto master = masterKey.getText();
    auto confirm = confirmation != nullptr ? confirmation->getText() : master;

    auto allowed = checkMasterKey (master, confirm);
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
