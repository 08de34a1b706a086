/*
 * Shows the groups of the store as rows and keeps the selection in step with the rest of the
 * program through events. A row change is broadcast as a group id; a request to show a group is
 * turned back into a row and selected. Rows are read from the store when needed, so no copy is
 * held here.
 */
#include "GroupsListBox.h"
#include "Database.h"
#include "LookAndFeel.h"

qcmp_GroupsListBox::qcmp_GroupsListBox (qobj_db& s)
    : store (s)
{
    setModel (this);
    setRowHeight (32);
    qobj_event::addListener (this);
}

qcmp_GroupsListBox::~qcmp_GroupsListBox()
{
    qobj_event::removeListener (this);
    // The model base is destroyed before the list base, so the list must let go of it first.
    setModel (nullptr);
}

void qcmp_GroupsListBox::visibilityChanged()
{
    qcmp_ListBox::visibilityChanged();

    if (isVisible() && ! firstSelectionDone)
    {
        // Set even when there are no rows: later showings then leave the selection alone.
        firstSelectionDone = true;

        if (getNumRows() > 0)
            selectRow (0);
    }
}

int qcmp_GroupsListBox::getNumRows()
{
    return store.countGroups();
}

void qcmp_GroupsListBox::paintListBoxItem (int row, juce::Graphics& g, int width, int height, bool selected)
{
    group_record group;

    if (! store.groupAt (row, group))
        return;

    if (selected)
        g.fillAll (juce::Colour (quorvel_palette::lightAccentBlue));

    g.setColour (selected ? juce::Colours::white : juce::Colour (quorvel_palette::labelText));
    g.setFont (quorvel_laf::regularFont().withHeight (16.0f));
    g.drawText (group.TITLE, 10, 0, width - 14, height, juce::Justification::centredLeft, true);
}

void qcmp_GroupsListBox::selectedRowsChanged (int lastRowSelected)
{
    group_record group;
    // Row -1 (nothing selected) and a row the store cannot supply both send -1.
    auto gid = lastRowSelected >= 0 && store.groupAt (lastRowSelected, group) ? juce::String (group.GID)
                                                                               : juce::String ("-1");
    qobj_event::broadcast (qobj_event::EVENT_GROUP_SELECTED, gid);
}

void qcmp_GroupsListBox::eventReceived (const juce::String& payload)
{
    qobj_event event (payload);

    if (event.getEid() == qobj_event::EVENT_SHOW_GROUP)
    {
        auto position = (int) store.groupPosition (event.getData().getLargeIntValue());

        if (position >= 0)
            selectRow (position);
    }
}
