// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>
#include "app/widgets/DialogKeys.h"
#include "app/editors/AutoCompleteEditor.h"
#include "app/events/Callback.h"
#include "app/editors/Complexity.h"
#include "store/CredentialRecord.h"
#include "app/generate/PasswordEditor.h"
#include "app/style/LookAndFeel.h"
#include "app/widgets/SeparatorLine.h"
#include "app/widgets/TextButton.h"
#include "app/widgets/TextEditor.h"
#include <functional>
#include <memory>

// A dialog component that edits one credential record: it holds its own copy of the record, a
// reference to the store and the callback it completes through. Private save serves both saving
// buttons, and its flag tells plain "Save" from "Save & Generate". Key presses are handed to
// handleDialogKey, for which the two overrides below name the default and the cancel button. Most
// of the remaining public methods hand out the child controls themselves, so a caller can fill,
// read or press them as a user would.
class qobj_db;

//==============================================================================
/**
    The credential editor: host, account, complexity and length, which are
    stored, plus a renewal date and the master key, which are not. "Save"
    stores; "Save & Generate" stores and runs a generation at once.
    Completes with 0 once stored and 2 on "Cancel".
*/
class qcmp_Credential : public juce::Component,
                        public qobj_dialog_keys,
                        public juce::Button::Listener,
                        public juce::ComboBox::Listener
{
public:
    static constexpr int dialogWidth = 500;
    static constexpr int dialogHeight = 300;

    // The store is kept by reference and must outlive the dialog. The dialog takes over the
    // callback and destroys it with itself.
    qcmp_Credential (qobj_db& store, const credential_record& record, std::unique_ptr<QVCallback> onDone);
    ~qcmp_Credential() override;

    /** The level "default.complexity" asks for: 1, 2 or 3, otherwise 1. */
    static int defaultComplexity (const juce::String& settingText);

    /** The length "default.password.length" asks for: 8 to 32, otherwise 16. */
    static int defaultLength (const juce::String& settingText);

    //==============================================================================
    const credential_record& getRecord() const noexcept { return record; }
    // Goes through the auto-completing wrapper to the text editor inside it. The next getter
    // returns the wrapper, for callers that need the suggestions as well.
    qcmp_TextEditor& getHostField() noexcept { return hostField.getEditor(); }
    qcmp_AutoCompleteEditor& getHostSuggestions() noexcept { return hostField; }
    qcmp_TextEditor& getAccountField() noexcept { return accountField; }
    juce::ComboBox& getRenewalBox() noexcept { return renewalBox; }
    qcmp_TextEditor& getDateField() noexcept { return dateField; }
    qcmp_Complexity& getComplexityButton() noexcept { return complexity; }
    juce::Slider& getLengthSlider() noexcept { return lengthSlider; }
    qcmp_PasswordEditor& getMasterKeyField() noexcept { return masterKey; }
    qcmp_PasswordEditor& getConfirmationField() noexcept { return confirmation; }
    qcmp_TextButton& getSaveAndGenerateButton() noexcept { return saveAndGenerateButton; }
    qcmp_TextButton& getSaveButton() noexcept { return saveButton; }
    qcmp_TextButton& getCancelButton() noexcept { return cancelButton; }

    /** The clock that "(Today)" reads; tests give a fixed day, so that a run across
        midnight checks the same. */
    std::function<juce::Time()> clock = [] { return juce::Time::getCurrentTime(); };

    //==============================================================================
    void paint (juce::Graphics&) override;
    void resized() override;
    void buttonClicked (juce::Button*) override;

    // The default is the button that also generates, so a key that triggers the default does more
    // than plain "Save" would.
    juce::Button& getDefaultButton() override { return saveAndGenerateButton; }
    juce::Button& getCancelButtonForKeys() override { return cancelButton; }
    // The result is passed on as it is: JUCE offers a key to the parent component when false comes
    // back.
    bool keyPressed (const juce::KeyPress& key) override { return handleDialogKey (key); }
    void comboBoxChanged (juce::ComboBox*) override;

private:
    // With andGenerate true the record is stored and a generation runs; with false it is only
    // stored.
    void save (bool andGenerate);

    qobj_db& store;
    // A copy, so edits made here do not touch the caller's object; getRecord shows the dialog's
    // own state.
    credential_record record;
    std::unique_ptr<QVCallback> callback;

    qcmp_AutoCompleteEditor hostField;
    qcmp_TextEditor accountField;
    juce::ComboBox renewalBox;
    qcmp_TextEditor dateField;
    qcmp_Complexity complexity;
    juce::Slider lengthSlider { juce::Slider::LinearHorizontal, juce::Slider::TextBoxLeft };
    qcmp_SeparatorLine separator { juce::Colour (quorvel_palette::controlBackground) };
    qcmp_PasswordEditor masterKey;
    qcmp_PasswordEditor confirmation;

    juce::Label hostLabel, accountLabel, renewalLabel, complexityLabel, lengthLabel,
        masterKeyLabel, confirmationLabel;

    qcmp_TextButton saveAndGenerateButton { "Save & Generate", "Saves credentials and generates password" };
    qcmp_TextButton saveButton { "Save", "Saves credentials." };
    qcmp_TextButton cancelButton { "Cancel", "Terminates credential screen" };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (qcmp_Credential)
};
