// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/view/SearchBox.h"
#include "store/DbScope.h"
#include "app/style/LookAndFeel.h"

//==============================================================================
qcmp_SearchEditBox::qcmp_SearchEditBox (qobj_db& s)
    : iconRecord (findBrandImage ("search")),
      store (s)
{
    // The 33 pixel left indent keeps the text clear of the icon, which paint() draws from x = 3 to
    // x = 28.
    setIndents (33, 5);
    setSelectAllWhenFocused (true);
    setFont (quorvel_laf::regularFont().withPointHeight (15.0f));
    setColour (juce::TextEditor::focusedOutlineColourId, juce::Colour (quorvel_palette::highlight));

    if (iconRecord.png != nullptr)
        icon = juce::ImageCache::getFromMemory (iconRecord.png, iconRecord.byteCount);

    qobj_event::addListener (this);
}

qcmp_SearchEditBox::~qcmp_SearchEditBox()
{
    qobj_event::removeListener (this);
}

void qcmp_SearchEditBox::paint (juce::Graphics& g)
{
    qcmp_TextEditor::paint (g);
    g.drawImage (icon, juce::Rectangle<float> (3.0f, 3.0f, 25.0f, 25.0f));
}

// Blank text or a search without hits returns early and leaves both pending ids as they were, so
// an earlier hit can still be waiting for its group.
void qcmp_SearchEditBox::textEditorTextChanged (juce::TextEditor&)
{
    const auto text = getText();

    if (text.trim().isEmpty())
        return;

    // Spaces count: "mail " finds only hosts and accounts holding that space.
    const auto hits = db_scope (&store, -1).searchCredentials (text);

    if (hits.isEmpty())
        return;

    // Only the first hit is followed. Both ids are stored before the broadcast, so a group-loaded
    // event that arrives during it already finds them.
    pendingGroupId = juce::String (hits.getReference (0).GID);
    pendingCredentialId = juce::String (hits.getReference (0).CID);
    qobj_event::broadcast (qobj_event::EVENT_SHOW_GROUP, pendingGroupId);
}

void qcmp_SearchEditBox::textEditorReturnKeyPressed (juce::TextEditor&)
{
    // The id is that of the last hit while its group is still loading, and empty once
    // eventReceived() has passed it on.
    qobj_event::broadcast (qobj_event::EVENT_GENERATE_SELECTED, pendingCredentialId);
}

void qcmp_SearchEditBox::eventReceived (const juce::String& payload)
{
    const qobj_event event (payload);

    // Groups loaded for other reasons are ignored: with group 7 pending, a load of group 4 leaves
    // the ids waiting and selects nothing.
    if (event.getEid() != qobj_event::EVENT_GROUP_LOADED || event.getData() != pendingGroupId)
        return;

    // Cleared first: the selection below must not start the chain again.
    const auto credential = pendingCredentialId;
    pendingGroupId.clear();
    pendingCredentialId.clear();
    qobj_event::broadcast (qobj_event::EVENT_SHOW_CREDENTIAL, credential);
}

//==============================================================================
qcmp_SearchBox::qcmp_SearchBox (qobj_db& store)
    : field (store)
{
    addAndMakeVisible (field);
}

void qcmp_SearchBox::resized()
{
    field.setBounds (getLocalBounds());
}
