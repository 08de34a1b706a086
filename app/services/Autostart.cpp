// SPDX-License-Identifier: GPL-3.0-or-later
// Start at log-in: what every platform's entry shares (Autostart_<platform>.cpp writes it).
#include "app/services/Autostart.h"

#ifndef QUORVEL_APP_ID
#error "QUORVEL_APP_ID comes from the build: the one application id of the menu entry, icons and AppStream data"
#endif

qobj_autostart::qobj_autostart (juce::File entryFile, juce::File executableFile)
    : entry (std::move (entryFile)), executable (std::move (executableFile))
{
}

juce::String qobj_autostart::applicationId()
{
    return QUORVEL_APP_ID;
}
