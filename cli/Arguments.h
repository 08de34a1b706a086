// SPDX-License-Identifier: GPL-3.0-or-later
// Quorvel command line — the options and operands after a command's name.
#pragma once

#include <juce_core/juce_core.h>
#include <map>
#include <vector>

/** One option a command accepts: a short letter (or 0), a long name without its
    dashes, and whether a value follows.
*/
struct OptionSpec
{
    char shortName = 0;
    const char* longName = "";
    bool takesValue = false;
};

//==============================================================================
/** GNU-style parsing: "-a VALUE", "-aVALUE", bundled flags ("-q"), "--name VALUE",
    "--name=VALUE", operands anywhere, and "--" before operands that begin with a dash.
    Long names must be written in full: a script that works today keeps working when
    an option is added.
*/
class Arguments
{
public:
    /** False with a one-line reason for the first token that does not fit. */
    bool parse (const juce::StringArray& tokens, const std::vector<OptionSpec>& specs, juce::String& error);

    bool has (const juce::String& longName) const { return given.find (longName) != given.end(); }

    /** The option's value (the last one given wins), or empty text. */
    juce::String value (const juce::String& longName) const;

    juce::StringArray operands;

private:
    std::map<juce::String, juce::String> given;
};
