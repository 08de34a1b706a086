#pragma once

#include "ListBox.h"
#include "ViewEvent.h"

class qobj_db;

//==============================================================================
/** The list of groups. A first, plain form: titles in GID order, selection
    announced with EVENT_GROUP_SELECTED, EVENT_SHOW_GROUP honoured. */
class qcmp_GroupsListBox : public qcmp_ListBox,
                           private juce::ListBoxModel,
                           private qobj_event::Listener
{
public:
    explicit qcmp_GroupsListBox (qobj_db& store);
    ~qcmp_GroupsListBox() override;

    void visibilityChanged() override;

private:
    int getNumRows() override;
    void paintListBoxItem (int row, juce::Graphics&, int width, int height, bool selected) override;
    void selectedRowsChanged (int lastRowSelected) override;
    void eventReceived (const juce::String& payload) override;

    qobj_db& store;
    bool firstSelectionDone = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (qcmp_GroupsListBox)
};
