// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>
#include "app/style/BrandImages.h"
#include "app/widgets/TextEditor.h"
#include "app/events/Event.h"

class qobj_db;

//==============================================================================
/**
    The search field. Typing asks the groups list to show the group of the first
    credential whose host or account contains the text; once the table has loaded
    that group, the field asks it to select the credential. Return asks the table
    to open the generator for the selected row. It speaks only in view events.
*/
class qcmp_SearchEditBox : public qcmp_TextEditor,
                           public qobj_event::Listener
{
public:
    explicit qcmp_SearchEditBox (qobj_db& store);
    ~qcmp_SearchEditBox() override;

    const juce::String& getPendingGroupId() const noexcept { return pendingGroupId; }
    const juce::String& getPendingCredentialId() const noexcept { return pendingCredentialId; }

    //==============================================================================
    void paint (juce::Graphics&) override;
    void textEditorTextChanged (juce::TextEditor&) override;
    void textEditorReturnKeyPressed (juce::TextEditor&) override;
    void eventReceived (const juce::String& payload) override;

private:
    quorvel_brand_image iconRecord;
    qobj_db& store;
    juce::String pendingGroupId, pendingCredentialId;
    juce::Image icon;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (qcmp_SearchEditBox)
};

//==============================================================================
/** The header's search box: the search field filling it. */
class qcmp_SearchBox : public juce::Component
{
public:
    explicit qcmp_SearchBox (qobj_db& store);

    qcmp_SearchEditBox& getField() noexcept { return field; }

    void resized() override;

private:
    qcmp_SearchEditBox field;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (qcmp_SearchBox)
};
