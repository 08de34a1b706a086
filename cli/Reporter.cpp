// SPDX-License-Identifier: GPL-3.0-or-later
// Quorvel command line — messages, tab-separated fields and JSON strings.
#include "cli/Reporter.h"

#include <cstdio>

// Sends a command's messages to standard error and its results to standard output, and prepares
// values for both. An error flushes standard output first, so that results printed earlier appear
// before it when both streams share a terminal. Notes and say lines are dropped in quiet mode,
// errors are not.
void Reporter::error (const juce::String& message) const
{
    std::fflush (stdout);
    std::fputs ((prefix + message + "\n").toRawUTF8(), stderr);
    std::fflush (stderr);
}

void Reporter::note (const juce::String& message) const
{
    if (quiet)
        return;

    std::fputs ((message + "\n").toRawUTF8(), stderr);
    std::fflush (stderr);
}

void Reporter::say (const juce::String& message) const
{
    if (! quiet)
        printOut (message + "\n");
}

void printOut (const juce::String& text)
{
    std::fputs (text.toRawUTF8(), stdout);
}

juce::String tabField (const juce::String& value)
{
    // Backslashes must be doubled first. Done last, this step would also double the ones the other
    // replacements add, and a tab would end up as two backslashes and a t.
    return value.replace ("\\", "\\\\")
        .replace ("\t", "\\t")
        .replace ("\n", "\\n")
        .replace ("\r", "\\r");
}

juce::String jsonString (const juce::String& value)
{
    juce::String out ("\"");

    for (auto p = value.getCharPointer(); ! p.isEmpty(); ++p)
    {
        const auto c = *p;

        switch (c)
        {
            case '"': out << "\\\""; break;
            case '\\': out << "\\\\"; break;
            case '\n': out << "\\n"; break;
            case '\r': out << "\\r"; break;
            case '\t': out << "\\t"; break;
            case '\b': out << "\\b"; break;
            case '\f': out << "\\f"; break;
            default:
                if (c < 0x20)
                    out << "\\u" << juce::String::toHexString ((int) c).paddedLeft ('0', 4);
                else
                    out += juce::String::charToString (c);
        }
    }

    return out + "\"";
}

juce::String countOf (int count, const juce::String& singular, const juce::String& plural)
{
    // Zero takes the plural: "0 groups".
    return juce::String (count) + " " + (count == 1 ? singular : plural);
}
