// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>
#include "app/generate/AnimalsContainer.h"
#include "app/events/Callback.h"
#include "store/CredentialRecord.h"
#include "app/generate/PasswordEditor.h"
#include "app/generate/PasswordGenerationThread.h"
#include "app/widgets/SeparatorLine.h"
#include "app/widgets/TextButton.h"
#include "app/widgets/TextEditor.h"
#include <functional>
#include <memory>
#include <optional>

class qobj_db;

//==============================================================================
/** The inputs of a generation for a stored credential: UTF-8 host and account,
    the record's length and complexity, the SHA-512 digest of the master key
    and the renewal date ("1970-01-01" when empty). */
generation_request_ptr makeGenerationRequest (const credential_record& record, const juce::String& masterKey);

/** Adds the record's renewal date to its credential's history unless the date
    is empty, the credential was never stored (CID -1) or the date is there. */
void recordRenewalDate (const credential_record& record, qobj_db& store);

/** The renewal date a date field holds, checked: blanks around it trimmed, empty for
    no date, a calendar date written YYYY-MM-DD, or exactly one of the credential's
    stored dates (older files may hold other forms). Anything else would silently give
    other passwords: it is refused with a message naming the form, after which the
    field has the focus again; the result is then nothing. */
std::optional<juce::String> checkedRenewalDate (const juce::String& typed, const juce::StringArray& storedDates,
                                                juce::Component& field);

constexpr int minimumPasswordLength = 1;
constexpr int maximumPasswordLength = 64;
constexpr int recommendedPasswordLength = 8;

/** Shows why a password of this length cannot be made and returns true when it
    is outside 1 to 64; returns false, showing nothing, otherwise. */
bool refusePasswordLength (int length);

/** Records the date, then generates behind the progress window. Returns the
    picker for the results, or null when the user cancelled (or the stored
    length is one the core cannot make, which is refused with a message).
    A length below 8 is generated after the console's warning. */
std::unique_ptr<qcmp_AnimalsContainer> generatePicker (const credential_record& record, const juce::String& masterKey,
                                                       qobj_db& store, juce::Component* anchor);

/** The generation run: as generatePicker, then queues the picker in the main
    view that holds the anchor, to come up when the caller closes its overlay.
    Choosing an animal closes the picker and shows the copy notice. */
void runGeneration (const credential_record& record, const juce::String& masterKey,
                    qobj_db& store, juce::Component* anchor);

//==============================================================================
/**
    The generator dialog: the master key (twice unless the user asked to type
    it once) and, when renewing, the renewal date; "Generate" runs a generation.
    Completes with 0 after a run (finished or cancelled) and 2 on "Cancel".
*/
class qcmp_Generator : public juce::Component,
                       public juce::Button::Listener,
                       public juce::ComboBox::Listener,
                       public juce::TextEditor::Listener
{
public:
    enum RenewalChoice
    {
        emptyDate = 1,
        today = 2,
        custom = 3,
        firstHistoryDate = 4
    };

    qcmp_Generator (qobj_db& store, const credential_record& record, bool askRenewal,
                    std::unique_ptr<QVCallback> onDone);
    ~qcmp_Generator() override;

    /** The overlay height: 200 with the renewal choice, 150 without, 30 less
        without the confirmation field. */
    static int dialogHeight (bool askRenewal, bool askKeyOnce);
    static constexpr int dialogWidth = 500;

    /** To be called right after the dialog is shown. */
    void applyInitialSelection();

    //==============================================================================
    const credential_record& getRecord() const noexcept { return record; }
    juce::Label& getHeading() noexcept { return heading; }
    juce::ComboBox* getRenewalBox() noexcept { return renewalBox.get(); }
    qcmp_TextEditor* getDateField() noexcept { return dateField.get(); }
    qcmp_PasswordEditor& getMasterKeyField() noexcept { return masterKey; }
    qcmp_PasswordEditor* getConfirmationField() noexcept { return confirmation.get(); }
    qcmp_TextButton& getGenerateButton() noexcept { return generateButton; }
    qcmp_TextButton& getCancelButton() noexcept { return cancelButton; }

    /** The clock that "(Today)" reads; tests give a fixed day, so that a run across
        midnight checks the same. */
    std::function<juce::Time()> clock = [] { return juce::Time::getCurrentTime(); };

    //==============================================================================
    void paint (juce::Graphics&) override;
    void resized() override;
    void buttonClicked (juce::Button*) override;
    void comboBoxChanged (juce::ComboBox*) override;

    /** Escape cancels from wherever the focus is in the dialog (the renewal box too). */
    bool keyPressed (const juce::KeyPress&) override;

private:
    void generate();

    qobj_db& store;
    credential_record record;
    bool askRenewal;
    std::unique_ptr<QVCallback> callback;

    juce::Label heading;
    std::unique_ptr<juce::ComboBox> renewalBox;
    std::unique_ptr<qcmp_TextEditor> dateField;
    std::unique_ptr<juce::Label> renewalLabel;
    std::unique_ptr<qcmp_SeparatorLine> separator;
    qcmp_PasswordEditor masterKey;
    juce::Label masterKeyLabel;
    std::unique_ptr<qcmp_PasswordEditor> confirmation;
    std::unique_ptr<juce::Label> confirmationLabel;
    qcmp_TextButton generateButton { "Generate", "Generates your password" };
    qcmp_TextButton cancelButton { "Cancel", "Terminates credential screen" };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (qcmp_Generator)
};
