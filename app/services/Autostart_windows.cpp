// SPDX-License-Identifier: GPL-3.0-or-later
// Start at log-in through the user's Run key, which Windows reads when the user logs in.
#include "app/services/Autostart.h"

namespace
{
    const char* const runValue = "HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Run\\Quorvel";
}

qobj_autostart qobj_autostart::forCurrentUser()
{
    // The program is a console program (quorvel.com): the log-in entry names the starter
    // beside it, which runs it without a console window.
    auto program = juce::File::getSpecialLocation (juce::File::currentExecutableFile);
    auto starter = program.withFileExtension ("exe");
    return { {}, starter.existsAsFile() ? starter : program };
}

bool qobj_autostart::isSupported()
{
    return true;
}

juce::String qobj_autostart::describeEntry() const
{
    return runValue;
}

bool qobj_autostart::isEnabled() const
{
    return juce::WindowsRegistry::getValue (runValue).isNotEmpty();
}

bool qobj_autostart::enable() const
{
    // A value that is there already is left as the user may have edited it.
    if (isEnabled())
        return true;

    // Windows paths hold no quote, so the quoted path is one argument whatever it holds.
    auto path = executable.getFullPathName();

    if (path.isEmpty() || path.containsChar ('"'))
        return false;

    return juce::WindowsRegistry::setValue (runValue, "\"" + path + "\" --tray");
}

bool qobj_autostart::disable() const
{
    juce::WindowsRegistry::deleteValue (runValue);
    return ! juce::WindowsRegistry::valueExists (runValue);
}
