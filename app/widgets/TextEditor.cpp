// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/widgets/TextEditor.h"
#include "app/style/LookAndFeel.h"
#include "app/widgets/DialogKeys.h"

// Both constructors go through setUp, which registers the editor as its own listener, so Return
// and Escape arrive in the callbacks below. Each key clicks its assigned button or, with none set,
// goes to the nearest enclosing dialog that handles keys; with neither, nothing happens.
qcmp_TextEditor::qcmp_TextEditor()
    : juce::TextEditor (juce::String())
{
    setUp();
}

qcmp_TextEditor::qcmp_TextEditor (juce::juce_wchar passwordChar)
    : juce::TextEditor (juce::String(), passwordChar)
{
    setUp();
}

qcmp_TextEditor::~qcmp_TextEditor()
{
    // Undoes the registration made in setUp while the base class, which holds the listener list,
    // still exists.
    removeListener (this);
}

void qcmp_TextEditor::setUp()
{
    setFont (quorvel_laf::editorFont());
    addListener (this);
}

void qcmp_TextEditor::textEditorTextChanged (juce::TextEditor&) {}
void qcmp_TextEditor::textEditorFocusLost (juce::TextEditor&) {}

void qcmp_TextEditor::textEditorReturnKeyPressed (juce::TextEditor&)
{
    // triggerClick is asynchronous, so the dialog may close this editor safely.
    if (returnKeyButton != nullptr)
        returnKeyButton->triggerClick();
    else if (auto* dialog = findParentComponentOfClass<qobj_dialog_keys>())
        dialog->handleDialogKey (juce::KeyPress (juce::KeyPress::returnKey));
}

void qcmp_TextEditor::textEditorEscapeKeyPressed (juce::TextEditor&)
{
    if (escapeKeyButton != nullptr)
        escapeKeyButton->triggerClick();
    else if (auto* dialog = findParentComponentOfClass<qobj_dialog_keys>())
        dialog->handleDialogKey (juce::KeyPress (juce::KeyPress::escapeKey));
}
