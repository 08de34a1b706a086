// SPDX-License-Identifier: GPL-3.0-or-later
// Windows, for now: JUCE keeps the single instance (a per-session mutex, and window messages
// that reach anotherInstanceStarted); this object has nothing of its own to do yet.
#include "app/services/SingleInstance.h"

class qobj_single_instance::Platform
{
};

qobj_single_instance::qobj_single_instance (const juce::File& config, const juce::String& runtime)
    : configFolder (config), runtimeFolder (runtime)
{
}

qobj_single_instance::~qobj_single_instance() = default;

qobj_single_instance::Role qobj_single_instance::claim (const juce::String&)
{
    return Role::primary;
}
