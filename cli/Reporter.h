// SPDX-License-Identifier: GPL-3.0-or-later
// Quorvel command line — where a command's messages go, and the statuses it ends with.
#pragma once

#include <juce_core/juce_core.h>

/** Exit statuses of every command. */
enum ExitStatus
{
    exitSuccess = 0,
    exitFailure = 1,   // the command could not do its work
    exitUsage = 2      // the command line itself is wrong, or no way to ask for the key
};

//==============================================================================
/** Standard output carries the command's result; errors always go to standard error
    prefixed with the command ("quorvel get: ..."); notes go there too unless -q.
*/
class Reporter
{
public:
    Reporter (const juce::String& commandName, bool quietMode)
        : prefix ("quorvel" + (commandName.isEmpty() ? juce::String() : " " + commandName) + ": "),
          quiet (quietMode)
    {
    }

    bool isQuiet() const noexcept { return quiet; }

    /** One error line (or several, for lists of candidates) on standard error. */
    void error (const juce::String& message) const;

    /** A line that explains what happened, on standard error, left out with -q. */
    void note (const juce::String& message) const;

    /** A line of the command's own output on standard output, left out with -q. */
    void say (const juce::String& message) const;

private:
    juce::String prefix;
    bool quiet = false;
};

//==============================================================================
/** Writes text to standard output as UTF-8, without a line end of its own. */
void printOut (const juce::String& text);

/** A value for one tab-separated field: backslash, tab, line feed and carriage return
    become \\, \t, \n and \r, so every record stays on one line.
*/
juce::String tabField (const juce::String& value);

/** A JSON string literal; characters beyond ASCII stay UTF-8. */
juce::String jsonString (const juce::String& value);

/** "1 group", "2 groups". */
juce::String countOf (int count, const juce::String& singular, const juce::String& plural);
