// SPDX-License-Identifier: GPL-3.0-or-later
// Start at log-in through an XDG autostart entry, written with JUCE's file calls.
#include "app/services/Autostart.h"

namespace
{
    // String values of a desktop entry escape the backslash (once more on top of
    // the quoting of an Exec argument).
    juce::String escapeValue (const juce::String& text)
    {
        return text.replace ("\\", "\\\\");
    }

    bool hasControlCharacters (const juce::String& text)
    {
        for (auto c : text)
            if (c < 0x20 || c == 0x7f)
                return true;

        return false;
    }

    bool switchedOff (const juce::StringArray& lines)
    {
        for (auto line : lines)
        {
            line = line.removeCharacters (" \t");

            if (line.equalsIgnoreCase ("Hidden=true") || line.equalsIgnoreCase ("X-GNOME-Autostart-enabled=false"))
                return true;
        }

        return false;
    }
}

//==============================================================================
qobj_autostart qobj_autostart::forCurrentUser()
{
    return { userAutostartFolder().getChildFile (applicationId() + ".desktop"),
             juce::File::getSpecialLocation (juce::File::currentExecutableFile) };
}

bool qobj_autostart::isSupported()
{
    return true;
}

juce::File qobj_autostart::userAutostartFolder()
{
    auto configHome = juce::SystemStats::getEnvironmentVariable ("XDG_CONFIG_HOME", {});

    // The base directory rules ignore a relative path.
    if (! juce::File::isAbsolutePath (configHome))
        configHome = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (".config").getFullPathName();

    return juce::File (configHome).getChildFile ("autostart");
}

juce::String qobj_autostart::execArgument (const juce::String& argument)
{
    // "%" would start a field code, quoted or not.
    if (! argument.containsAnyOf (" \t\n\"'\\><~|&;$*?#()`") && argument.isNotEmpty())
        return argument.replace ("%", "%%");

    auto quoted = argument.replace ("\\", "\\\\")
                      .replace ("\"", "\\\"")
                      .replace ("`", "\\`")
                      .replace ("$", "\\$")
                      .replace ("%", "%%");
    return "\"" + quoted + "\"";
}

juce::String qobj_autostart::entryText (const juce::File& executableFile)
{
    auto path = executableFile.getFullPathName();

    if (hasControlCharacters (path))
        return {};

    juce::StringArray lines {
        "[Desktop Entry]",
        "Type=Application",
        "Name=Quorvel",
        "GenericName=Password Generator",
        "Comment=Starts Quorvel in the notification area at log-in",
        "Exec=" + escapeValue (execArgument (path)) + " --tray",
        // When the program has gone, the session skips the entry instead of failing.
        "TryExec=" + escapeValue (path),
        "Icon=" + applicationId(),
        "Terminal=false",
        "X-GNOME-Autostart-enabled=true"
    };

    return lines.joinIntoString ("\n") + "\n";
}

bool qobj_autostart::isEnabled() const
{
    if (! entry.existsAsFile())
        return false;

    juce::StringArray lines;
    entry.readLines (lines);
    return ! switchedOff (lines);
}

bool qobj_autostart::enable() const
{
    // An entry that is there and on is left as the user may have edited it.
    if (isEnabled())
        return true;

    auto text = entryText (executable);

    if (text.isEmpty() || ! entry.getParentDirectory().createDirectory().wasOk())
        return false;

    return entry.replaceWithText (text, false, false, "\n");
}

bool qobj_autostart::disable() const
{
    if (entry.isDirectory())
        return false;

    return entry.deleteFile();
}

juce::String qobj_autostart::describeEntry() const
{
    return entry.getFullPathName();
}
