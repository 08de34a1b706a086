/*
 * Listens for group-selected events, keeps the id they carry and announces the group as loaded.
 * Painting looks the title up afresh from the store, so that id is the state the two share.
 */
#include "CredentialsTable.h"
#include "Database.h"
#include "LookAndFeel.h"

qcmp_CredentialsTable::qcmp_CredentialsTable (qobj_db& s)
    : store (s)
{
    qobj_event::addListener (this);
}

qcmp_CredentialsTable::~qcmp_CredentialsTable()
{
    qobj_event::removeListener (this);
}

void qcmp_CredentialsTable::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colours::white);

    group_record group;

    // Without a selection the id is -1, so the lookup is skipped and the background stays plain
    // white.
    if (loadedGroup > 0 && store.groupById (loadedGroup, group))
    {
        g.setColour (juce::Colour (quorvel_palette::labelText));
        g.setFont (quorvel_laf::boldFont().withHeight (18.0f));
        g.drawText (group.TITLE, 16, 12, getWidth() - 32, 24, juce::Justification::centredLeft, true);
    }
}

void qcmp_CredentialsTable::eventReceived (const juce::String& payload)
{
    qobj_event event (payload);

    if (event.getEid() != qobj_event::EVENT_GROUP_SELECTED)
        return;

    loadedGroup = event.getData().getIntValue();
    repaint();
    qobj_event::broadcast (qobj_event::EVENT_GROUP_LOADED, juce::String (loadedGroup));
}
