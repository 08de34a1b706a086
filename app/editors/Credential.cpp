// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/editors/Credential.h"
#include "core/quorvel.h"
#include "store/DbScope.h"
#include "app/generate/Generator.h"
#include "store/SettingsStore.h"
#include "app/services/SettingNumber.h"

qcmp_Credential::qcmp_Credential (qobj_db& s, const credential_record& r, std::unique_ptr<QVCallback> onDone)
    : store (s), record (r), callback (std::move (onDone))
{
    auto attach = [this] (juce::Label& label, const juce::String& text, juce::Component& owner,
                          juce::Justification justification) {
        label.setText (text, juce::dontSendNotification);
        label.setJustificationType (justification);
        label.attachToComponent (&owner, true);
        addAndMakeVisible (label);
    };

    const auto left = juce::Justification::centredLeft;

    addSiteSuggestions (hostField);
    addAndMakeVisible (hostField);
    attach (hostLabel, "Host:", hostField, juce::Justification::centredRight);

    addAndMakeVisible (accountField);
    attach (accountLabel, "Account:", accountField, left);

    renewalBox.setEditableText (false);
    renewalBox.addItem ("(Empty)", 1);
    renewalBox.addItem ("(Today)", 2);
    renewalBox.addListener (this);
    addAndMakeVisible (renewalBox);
    renewalBox.setSelectedId (1, juce::sendNotificationAsync);
    attach (renewalLabel, "Renewal Date:", renewalBox, left);

    dateField.setEnabled (false);
    addAndMakeVisible (dateField);

    // New credentials start from the user's defaults, not from the record.
    complexity.setLevel (defaultComplexity (readSetting (setting_keys::defaultComplexity)));
    addAndMakeVisible (complexity);
    attach (complexityLabel, "Complexity:", complexity, left);

    lengthSlider.setRange (0.0, 32.0, 1.0);
    lengthSlider.setTextBoxStyle (juce::Slider::TextBoxLeft, false, 80, 20);
    lengthSlider.setColour (juce::Slider::textBoxBackgroundColourId, juce::Colour (quorvel_palette::controlBackground));
    lengthSlider.setValue (defaultLength (readSetting (setting_keys::defaultPasswordLength)), juce::dontSendNotification);
    addAndMakeVisible (lengthSlider);
    attach (lengthLabel, "Password len.:", lengthSlider, left);

    addAndMakeVisible (separator);

    addAndMakeVisible (masterKey);
    attach (masterKeyLabel, "Master key:", masterKey, left);
    addAndMakeVisible (confirmation);
    attach (confirmationLabel, "Confirm master key:", confirmation, left);

    for (auto* b : { &saveAndGenerateButton, &saveButton })
    {
        b->style = qcmp_TextButton::Style::blue;
        b->setColour (juce::TextButton::textColourOffId, juce::Colours::white);
        b->setColour (juce::TextButton::textColourOnId, juce::Colours::white);
    }

    for (auto* b : { &saveAndGenerateButton, &saveButton, &cancelButton })
    {
        b->setMouseClickGrabsKeyboardFocus (false);
        b->addListener (this);
        addAndMakeVisible (*b);
    }

    for (auto* field : std::initializer_list<qcmp_TextEditor*> { &accountField, &masterKey, &confirmation })
    {
        field->returnKeyButton = &saveAndGenerateButton;
        field->escapeKeyButton = &cancelButton;
    }

    // Tab goes down the form, then along the buttons, and stays in the dialog.
    setFocusContainerType (FocusContainerType::keyboardFocusContainer);
}

qcmp_Credential::~qcmp_Credential()
{
    for (auto* b : { &saveAndGenerateButton, &saveButton, &cancelButton })
        b->removeListener (this);

    renewalBox.removeListener (this);

    // JUCE frees the fields' text without wiping; at least drop it early.
    masterKey.clear();
    confirmation.clear();
}

int qcmp_Credential::defaultComplexity (const juce::String& settingText)
{
    auto level = leadingInteger (settingText);
    return level >= 1 && level <= 3 ? level : 1;
}

int qcmp_Credential::defaultLength (const juce::String& settingText)
{
    auto length = leadingInteger (settingText);
    return length >= 8 && length <= 32 ? length : 16;
}

//==============================================================================
void qcmp_Credential::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (quorvel_palette::controlBackground));
}

void qcmp_Credential::resized()
{
    auto area = getLocalBounds().reduced (10);
    area.removeFromLeft (110);

    auto row = [&area] { area.removeFromTop (32); };

    hostField.setBounds (area.getX(), area.getY(), area.getWidth(), 27);
    row();
    accountField.setBounds (area.getX(), area.getY(), area.getWidth(), 27);
    row();

    auto third = area.getWidth() / 3;
    renewalBox.setBounds (area.getX(), area.getY(), third, 27);
    dateField.setBounds (third + area.getX() + 5, area.getY(), area.getWidth() - third - 5, 27);
    row();

    complexity.setBounds (area.getX(), area.getY(), 160, 27);
    row();
    lengthSlider.setBounds (area.getX(), area.getY(), 200, 27);
    row();

    separator.setBounds (10, area.getY(), area.getWidth() + 110, 13);
    area.removeFromTop (18);

    masterKey.setBounds (area.getX() + 25, area.getY(), area.getWidth() - 50, 27);
    row();
    confirmation.setBounds (area.getX() + 25, area.getY(), area.getWidth() - 50, 27);
    area.removeFromTop (40);

    saveAndGenerateButton.setBounds (area.getX() + area.getWidth() - 110, area.getY(), 110, 30);
    area.removeFromRight (115);
    saveButton.setBounds (area.getX() + area.getWidth() - 60, area.getY(), 60, 30);
    cancelButton.setBounds (10, area.getY(), 60, 30);
}

void qcmp_Credential::comboBoxChanged (juce::ComboBox* box)
{
    if (box != &renewalBox)
        return;

    if (box->getSelectedId() == 2)
    {
        dateField.setEnabled (true);
        dateField.setText (clock().formatted ("%Y-%m-%d"), false);

        // Only a field on screen can take the focus (the dialog may not be shown yet).
        if (dateField.isShowing())
            dateField.grabKeyboardFocus();

        // A choice made in the pop-up menu hands the focus back to the box once
        // the menu has closed; take it again after that.
        juce::MessageManager::callAsync ([safe = juce::Component::SafePointer<juce::Component> (&dateField)] {
            if (safe != nullptr && safe->isShowing())
                safe->grabKeyboardFocus();
        });
    }
    else
    {
        dateField.setEnabled (false);
        dateField.setText ({}, false);
    }
}

void qcmp_Credential::buttonClicked (juce::Button* button)
{
    if (button == &saveAndGenerateButton)
        save (true);
    else if (button == &saveButton)
        save (false);
    else if (button == &cancelButton && callback != nullptr)
        callback->modalStateFinished (2);
}

void qcmp_Credential::save (bool andGenerate)
{
    auto host = hostField.getEditor().getText();
    auto account = accountField.getText();

    // The generation's work grows with the square of these lengths.
    if (host.getNumBytesAsUTF8() > (size_t) max_host_account_bytes
        || account.getNumBytesAsUTF8() > (size_t) max_host_account_bytes)
    {
        juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::QuestionIcon, "Info",
                                                "Host and account can each be at most "
                                                    + juce::String (max_host_account_bytes) + " bytes long",
                                                "Ok");
        return;
    }

    // Not trimmed: a single blank is a host or account like any other.
    if (host.isEmpty() || account.isEmpty())
    {
        juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::QuestionIcon, "Info",
                                                "Credentials cannot be empty", "Ok");
        return;
    }

    // Refused before anything is stored: no password can be made of it.
    if (refusePasswordLength ((int) lengthSlider.getValue()))
        return;

    // A new credential has no stored dates yet; an edited one may keep its own.
    juce::StringArray storedDates;

    if (record.CID > 0)
        for (int i = 0, n = db_scope (&store, record.CID).countRenewals(); i < n; ++i)
            storedDates.add (db_scope (&store, record.CID).renewalAt (i));

    const auto typedDate = checkedRenewalDate (dateField.getText(), storedDates, dateField);

    if (! typedDate.has_value())
        return;

    auto master = masterKey.getKey();
    auto confirm = confirmation.getKey();

    // An empty key means "store only": nothing to check, nothing to generate.
    auto generate = andGenerate && master.isNotEmpty();

    if (generate && ! checkMasterKey (master, confirm, masterKey, &confirmation))
    {
        wipeOwnString (master);
        wipeOwnString (confirm);
        return;
    }

    wipeOwnString (confirm);

    // The group may have been deleted since the dialog opened; a credential
    // stored under it would be out of reach for good.
    group_record group;

    if (record.CID == 0 && ! store.groupById (record.GID, group))
    {
        wipeOwnString (master);
        juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::WarningIcon, "Info",
                                                "The group of this credential no longer exists.", "Ok");
        return;
    }

    record.HOST = host;
    record.ACCOUNT = account;

    if (dateField.getText().isNotEmpty())
        record.RDATE = *typedDate;

    record.COMPLEXITY = complexity.getLevel();
    record.PLENGTH = (int) lengthSlider.getValue();

    db_scope scope (&store, record.GID);
    bool stored = false;

    if (record.CID != 0)
    {
        stored = scope.updateCredential (record);
    }
    else
    {
        const auto cid = scope.insertCredential (record);
        stored = cid > 0;

        // A failed insert leaves the record new, so another try inserts again.
        if (stored)
            record.CID = (juce::int32) cid;
    }

    // Closing as if saved would lose what the user typed: say so and keep the form.
    if (! stored)
    {
        wipeOwnString (master);
        juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::WarningIcon, "Error",
                                                "The credential could not be stored in the database.", "Ok");
        return;
    }

    juce::Component::SafePointer<qcmp_Credential> self (this);

    if (generate)
        runGeneration (record, master, store, this);

    wipeOwnString (master);

    // The progress window's message loop may have seen the overlay replaced.
    if (self != nullptr && callback != nullptr)
        callback->modalStateFinished (0);
}
