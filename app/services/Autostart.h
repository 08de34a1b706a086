// SPDX-License-Identifier: GPL-3.0-or-later
// Start at log-in: the user's autostart entry that starts Quorvel in the tray.
#pragma once

#include <juce_core/juce_core.h>

//==============================================================================
/**
    Starting the desktop application with the user's session.

    The entry is the platform's: Autostart_<platform>.cpp defines forCurrentUser,
    isSupported, isEnabled, enable and disable. On Linux it is an XDG autostart entry,
    <config>/autostart/<application id>.desktop, which desktop sessions run at log-in;
    the entry starts the program with --tray. Where the platform offers no such place,
    isSupported() is false and the settings dialog keeps its box disabled.
*/
class qobj_autostart
{
public:
    /** entryFile: where the entry lives; executable: what it starts. */
    qobj_autostart (juce::File entryFile, juce::File executable);

    /** The entry of the user in HOME (or XDG_CONFIG_HOME), for the running program. */
    static qobj_autostart forCurrentUser();

    static bool isSupported();

    /** The reverse-DNS name shared by the menu entry, the icons and the AppStream data. */
    static juce::String applicationId();

    //==============================================================================
    // The XDG entry of Linux (Autostart_linux.cpp).

    /** $XDG_CONFIG_HOME/autostart when that variable holds an absolute path,
        otherwise ~/.config/autostart. */
    static juce::File userAutostartFolder();

    /** The desktop entry that starts the executable hidden in the tray, or empty
        text when its path cannot be written in an entry (control characters). */
    static juce::String entryText (const juce::File& executable);

    /** One argument of an Exec line, quoted where the desktop entry format asks for it. */
    static juce::String execArgument (const juce::String& argument);

    //==============================================================================
    /** True while the entry exists and has not been switched off in it
        (Hidden=true, or X-GNOME-Autostart-enabled=false). */
    bool isEnabled() const;

    /** Writes the entry unless an enabled one is there already; false when it
        cannot be written. */
    bool enable() const;

    /** Removes the entry; false when it is still there afterwards. */
    bool disable() const;

    const juce::File& getEntryFile() const noexcept { return entry; }

    /** Where the entry lives, in words for a message: the file, or the registry value. */
    juce::String describeEntry() const;

private:
    juce::File entry, executable;
};
