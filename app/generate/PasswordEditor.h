// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "app/widgets/TextButton.h"
#include "app/widgets/TextEditor.h"

//==============================================================================
/** Number of keys of the same length drawn from the character classes the
    text uses: the pool size raised to the length in code points. */
double estimateKeySpace (const juce::String& text);

/** floor (log2 (estimateKeySpace (text))); INT_MAX when the estimate overflows. */
int strengthBits (const juce::String& text);

/** Why a generation may not start with these keys, or empty text when it may.
    A mismatch is reported first, then a key longer than max_master_key_bytes,
    then weakness. */
juce::String masterKeyProblem (const juce::String& master, const juce::String& confirmation);

/** True when a generation may start; otherwise tells the user why not in an
    asynchronous "Info" box and returns false. */
bool checkMasterKey (const juce::String& master, const juce::String& confirmation);

constexpr int minimumMasterKeyBits = 40;

class qcmp_PasswordEditor;

/** As above; once the box is closed the first field has the focus again, and when the
    entries differed both fields are emptied so that the key is typed afresh. */
bool checkMasterKey (const juce::String& master, const juce::String& confirmation,
                     qcmp_PasswordEditor& first, qcmp_PasswordEditor* second);

//==============================================================================
/** The master key field: masked entry, a mask toggle at its right end and a
    strength meter along its bottom edge that follows every keystroke. */
class qcmp_PasswordEditor : public qcmp_TextEditor,
                            private juce::Button::Listener
{
public:
    qcmp_PasswordEditor();
    ~qcmp_PasswordEditor() override;

    bool isMasked() const noexcept { return getPasswordCharacter() != 0; }

    /** The typed key, the same text as getText(), assembled without leaving copies of it
        in storage that is not wiped. Use this, not getText(), for a key. */
    juce::String getKey() const;
    juce::Button& getMaskToggle() noexcept { return maskToggle; }

    /** Colour and width of the meter bar for a strength and field width. */
    static juce::Colour meterColour (int bits);
    static int meterWidth (int bits, int fieldWidth);

    //==============================================================================
    void textEditorTextChanged (juce::TextEditor&) override;

    /** Ctrl+H toggles the mask from the keyboard: the toggle itself stays out of the Tab
        order, so that Tab goes straight from the key to its confirmation. */
    bool keyPressed (const juce::KeyPress&) override;
    void paintOverChildren (juce::Graphics&) override;
    void resized() override;

private:
    void buttonClicked (juce::Button*) override;

    qcmp_TextButton maskToggle { "Unmask", "Toggles password mask" };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (qcmp_PasswordEditor)
};
