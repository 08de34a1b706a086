// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/events/Event.h"

#include <vector>

namespace
{
    // Carries events as JSON text from broadcast() to the listeners in one list shared by the
    // whole process. The sender's id and text are encoded once by toJson(), and a receiver can
    // decode them with the constructor that takes a payload. No lock guards the list, so its users
    // must stay on one thread.
    std::vector<qobj_event::Listener*>& listeners()
    {
        // Created on first use, so it is ready even for a listener added during static
        // initialisation.
        static std::vector<qobj_event::Listener*> list;
        return list;
    }
}

qobj_event::qobj_event (int eventId, const juce::String& eventData)
    : eid (eventId), data (eventData)
{
}

qobj_event::qobj_event (const juce::String& payload)
{
    juce::var parsed;

    if (juce::JSON::parse (payload, parsed).failed())
        return;

    // Valid JSON that is not an object, such as [1], also leaves id 0 and empty data.
    if (auto* object = parsed.getDynamicObject())
    {
        eid = object->hasProperty ("eid") ? (int) object->getProperty ("eid") : 0;
        data = object->hasProperty ("data") ? object->getProperty ("data").toString() : juce::String();
    }
}

juce::String qobj_event::toJson (int eventId, const juce::String& eventData)
{
    juce::DynamicObject::Ptr object (new juce::DynamicObject());
    object->setProperty ("eid", eventId);
    object->setProperty ("data", eventData);
    return juce::JSON::toString (juce::var (object.get()), true);
}

//==============================================================================
void qobj_event::addListener (Listener* listener)
{
    auto& list = listeners();

    if (listener != nullptr && std::find (list.begin(), list.end(), listener) == list.end())
        list.push_back (listener);
}

void qobj_event::removeListener (Listener* listener)
{
    auto& list = listeners();
    // Does nothing for a listener that is not in the list.
    list.erase (std::remove (list.begin(), list.end(), listener), list.end());
}

int qobj_event::getNumListeners()
{
    return (int) listeners().size();
}

void qobj_event::broadcast (int eventId, const juce::String& eventData)
{
    auto payload = toJson (eventId, eventData);

    // Deliver to the listeners present now, last added first. Listeners added
    // meanwhile miss this event; ones that left meanwhile are skipped, so
    // nested broadcasts and removals never cause a double or dangling call.
    const auto recipients = listeners();

    // With A, B and C added in that order, C is called first; if it removes A, B is still called
    // and A is not.
    for (auto it = recipients.rbegin(); it != recipients.rend(); ++it)
    {
        auto& live = listeners();

        if (std::find (live.begin(), live.end(), *it) != live.end())
            (*it)->eventReceived (payload);
    }
}
