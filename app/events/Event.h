// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_core/juce_core.h>

//==============================================================================
/**
    A view event: an id and a short text, travelling as a one-line JSON object
    {"eid": <int>, "data": "<text>"}. The views of the main window coordinate
    only through broadcasts of these, never through references to each other.
*/
class qobj_event
{
public:
    enum Id
    {
        EVENT_GROUP_SELECTED = 1,
        EVENT_GROUP_LOADED = 2,
        EVENT_SHOW_GROUP = 3,
        EVENT_SHOW_CREDENTIAL = 4,
        EVENT_GENERATE_SELECTED = 5
    };

    //==============================================================================
    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void eventReceived (const juce::String& payload) = 0;
    };

    //==============================================================================
    qobj_event (int eid, const juce::String& data);

    /** Decodes a payload; text that is not JSON gives id 0 and empty data. */
    explicit qobj_event (const juce::String& payload);

    int getEid() const noexcept { return eid; }
    const juce::String& getData() const noexcept { return data; }

    static juce::String toJson (int eid, const juce::String& data);

    //==============================================================================
    /** Appends a listener; null and listeners already present are ignored. */
    static void addListener (Listener*);

    /** A listener that dies before the process ends must take itself out. */
    static void removeListener (Listener*);

    static int getNumListeners();

    /** Delivers the payload synchronously to every listener, last added first.
        Message thread only. */
    static void broadcast (int eid, const juce::String& data);

private:
    int eid = 0;
    juce::String data;
};
