// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "app/widgets/TextEditor.h"
#include <functional>
#include <memory>

class qcmp_AutoCompleteEditor;

//==============================================================================
/** One suggestion: an id for the owner, the text that goes into the field and an
    optional picture. */
struct qcmp_ListBoxItem
{
    juce::int32 id = 0;
    juce::String text;
    juce::Image icon;
};

//==============================================================================
/** The pop-up list of suggestions under an auto-complete field, a window of its own. */
class qcmp_ACListBox : public juce::ListBoxModel,
                       public juce::Component
{
public:
    static constexpr int rowHeight = 34;

    explicit qcmp_ACListBox (qcmp_AutoCompleteEditor& owner);
    ~qcmp_ACListBox() override;

    /** Refreshes the rows and sizes the pop-up: the owner's width, one row height
        per item, at its current position. */
    void fitToItems();

    juce::ListBox& getList() noexcept { return list; }

    std::function<void (const qcmp_ListBoxItem&)> onItemChosen;
    juce::Array<qcmp_ListBoxItem> items;

    //==============================================================================
    int getNumRows() override;
    void paintListBoxItem (int row, juce::Graphics&, int width, int height, bool selected) override;
    void listBoxItemClicked (int row, const juce::MouseEvent&) override;
    void returnKeyPressed (int row) override;

    void paint (juce::Graphics&) override;
    void resized() override;

private:
    void choose (int row);

    juce::ListBox list;
    juce::Component::SafePointer<qcmp_AutoCompleteEditor> owner;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (qcmp_ACListBox)
};

//==============================================================================
/**
    A text field that offers up to ten of its candidates containing the typed text
    (letter case ignored) in a pop-up list under it. Down moves into the list,
    Return there takes the selected text, Tab or a click elsewhere closes it.
*/
class qcmp_AutoCompleteEditor : public juce::Component,
                                public juce::TextEditor::Listener,
                                public juce::KeyListener,
                                public juce::Timer
{
public:
    static constexpr int maxSuggestions = 10;
    static constexpr int watchIntervalMs = 2000;

    qcmp_AutoCompleteEditor();
    ~qcmp_AutoCompleteEditor() override;

    qcmp_TextEditor& getEditor() noexcept { return editor; }

    void addItem (const qcmp_ListBoxItem& item);
    const juce::Array<qcmp_ListBoxItem>& getCandidates() const noexcept { return candidates; }

    void showSuggestions();
    void hideSuggestions();

    /** The pop-up while one is shown, else null. */
    qcmp_ACListBox* getSuggestions() const noexcept { return popup.get(); }

    //==============================================================================
    void resized() override;
    void mouseDown (const juce::MouseEvent&) override;
    void textEditorTextChanged (juce::TextEditor&) override;
    void textEditorFocusLost (juce::TextEditor&) override;
    bool keyPressed (const juce::KeyPress&, juce::Component* originatingComponent) override;
    void timerCallback() override;

    using juce::Component::keyPressed;

private:
    /** Takes the pop-up off the screen at once but deletes it later: it may be
        the caller, choosing an item from inside its own click or key handler. */
    void dismissPopup();

    bool focusIsInside (juce::Component* focused) const;
    bool focusIsInsidePopup (juce::Component* focused) const;

    std::unique_ptr<qcmp_ACListBox> popup;
    juce::Array<qcmp_ListBoxItem> candidates;
    qcmp_TextEditor editor;
    bool listeningToMouse = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (qcmp_AutoCompleteEditor)
};

//==============================================================================
/** Adds every site of the built-in site table, in table order, with its picture. */
void addSiteSuggestions (qcmp_AutoCompleteEditor& editor);
