// SPDX-License-Identifier: GPL-3.0-or-later
// Quorvel command line — the option parser shared by every command.
#include "cli/Arguments.h"

namespace
{
    // Matches the whole name. The pointer leads into specs and lasts as long as that vector is
    // left unchanged; null means unknown.
    const OptionSpec* findLong (const std::vector<OptionSpec>& specs, const juce::String& name)
    {
        for (auto& spec : specs)
            if (name == spec.longName)
                return &spec;

        return nullptr;
    }

    // A shortName of 0 marks an option with no letter, so those entries are never matched.
    const OptionSpec* findShort (const std::vector<OptionSpec>& specs, juce::juce_wchar letter)
    {
        for (auto& spec : specs)
            if (spec.shortName != 0 && (juce::juce_wchar) spec.shortName == letter)
                return &spec;

        return nullptr;
    }
}

// A flag that was given and an option that was not both yield empty text; has() tells them apart.
juce::String Arguments::value (const juce::String& longName) const
{
    const auto found = given.find (longName);
    return found != given.end() ? found->second : juce::String();
}

// Goes through the tokens from left to right and files short and long forms alike under the long
// name, so callers look up just one. On failure it stops at once, and what came before stays in
// given and operands. Neither is cleared at the start, so a second call adds to the first.
bool Arguments::parse (const juce::StringArray& tokens, const std::vector<OptionSpec>& specs, juce::String& error)
{
    for (int i = 0; i < tokens.size(); ++i)
    {
        const auto& token = tokens[i];

        if (token == "--")
        {
            // The ++i steps over the "--" itself; everything after it is an operand, even "-q".
            for (++i; i < tokens.size(); ++i)
                operands.add (tokens[i]);

            break;
        }

        if (token.startsWith ("--"))
        {
            const auto equals = token.indexOfChar ('=');
            // In "--name=VALUE" the sign is at 6, so characters 2 to 5 give "name". Without one,
            // the rest of the token is the name.
            const auto name = token.substring (2, equals < 0 ? token.length() : equals);
            const auto* spec = findLong (specs, name);

            if (spec == nullptr)
            {
                error = "unknown option --" + name;
                return false;
            }

            if (! spec->takesValue)
            {
                if (equals >= 0)
                {
                    error = "option --" + name + " takes no value";
                    return false;
                }

                // A flag is stored with empty text; its presence in the map is what has() reports.
                given[spec->longName] = {};
                continue;
            }

            if (equals >= 0)
            {
                // Splits at the first sign only: "--name=a=b" gives "a=b", and "--name=" gives an
                // empty value that still counts as given.
                given[spec->longName] = token.substring (equals + 1);
                continue;
            }

            if (i + 1 >= tokens.size())
            {
                error = "option --" + name + " needs a value";
                return false;
            }

            // Takes the next token as it stands, even if it begins with a dash, and moves past it
            // so it isn't parsed again.
            given[spec->longName] = tokens[++i];
            continue;
        }

        // A lone "-" is too short to be an option and falls through to the operands.
        if (token.startsWith ("-") && token.length() > 1)
        {
            // With q a flag and a taking a value, "-qaVALUE" sets q at position 1, then a at 2
            // with the text from 3 on, "VALUE". An equals sign is not removed here: "-a=5" gives
            // "=5".
            for (int c = 1; c < token.length(); ++c)
            {
                const auto letter = token[c];
                const auto* spec = findShort (specs, letter);

                if (spec == nullptr)
                {
                    error = "unknown option -" + juce::String::charToString (letter);
                    return false;
                }

                if (! spec->takesValue)
                {
                    given[spec->longName] = {};
                    continue;
                }

                // A value option ends the bundle: the rest of the token, or the next token.
                if (c + 1 < token.length())
                {
                    given[spec->longName] = token.substring (c + 1);
                }
                else if (i + 1 < tokens.size())
                {
                    given[spec->longName] = tokens[++i];
                }
                else
                {
                    error = "option -" + juce::String::charToString (letter) + " needs a value";
                    return false;
                }

                // Leaves the letter loop, or the letters of an attached value would be read as
                // further options.
                break;
            }

            continue;
        }

        operands.add (token);
    }

    return true;
}
