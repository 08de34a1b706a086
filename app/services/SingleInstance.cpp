// SPDX-License-Identifier: GPL-3.0-or-later
// What every platform's single instance shares (SingleInstance_<platform>.cpp claims it).
#include "app/services/SingleInstance.h"

juce::String qobj_single_instance::runtimeFolderFromEnvironment()
{
    return juce::SystemStats::getEnvironmentVariable ("XDG_RUNTIME_DIR", {});
}

void qobj_single_instance::received (const juce::String& message)
{
    if (onHandOver != nullptr)
        onHandOver (message);
}
