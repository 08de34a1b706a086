#pragma once

#include <juce_gui_basics/juce_gui_basics.h>
#include "ViewEvent.h"

class qobj_db;

//==============================================================================
/** The credentials of the selected group. A first, plain form: it follows
    EVENT_GROUP_SELECTED and answers with EVENT_GROUP_LOADED. */
class qcmp_CredentialsTable : public juce::Component,
                              private qobj_event::Listener
{
public:
    explicit qcmp_CredentialsTable (qobj_db& store);
    ~qcmp_CredentialsTable() override;

    int getLoadedGroup() const noexcept { return loadedGroup; }

    void paint (juce::Graphics&) override;

private:
    void eventReceived (const juce::String& payload) override;

    qobj_db& store;
    int loadedGroup = -1;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (qcmp_CredentialsTable)
};
