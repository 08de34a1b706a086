// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

//==============================================================================
/** A text field in the editor font whose Return and Escape keys click the
    dialog's confirm and cancel buttons. */
class qcmp_TextEditor : public juce::TextEditor,
                        public juce::TextEditor::Listener
{
public:
    /** A plain text field. */
    qcmp_TextEditor();

    /** A masked field showing the given character (the master key field uses '*'). */
    explicit qcmp_TextEditor (juce::juce_wchar passwordChar);

    ~qcmp_TextEditor() override;

    //==============================================================================
    void textEditorTextChanged (juce::TextEditor&) override;
    void textEditorReturnKeyPressed (juce::TextEditor&) override;
    void textEditorEscapeKeyPressed (juce::TextEditor&) override;
    void textEditorFocusLost (juce::TextEditor&) override;

    // Not owned; may be null.
    juce::Button* returnKeyButton = nullptr;
    juce::Button* escapeKeyButton = nullptr;

private:
    void setUp();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (qcmp_TextEditor)
};
