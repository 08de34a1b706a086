// Quorvel — the words of an import from another program: what it read, adds, finds present and skips.
// SPDX-License-Identifier: GPL-3.0-or-later
#include "store/onboard/ForeignSummary.h"
#include "store/onboard/ForeignFormats.h"

namespace
{
    juce::String count (int n, const char* singular, const char* plural)
    {
        return juce::String (n) + " " + (n == 1 ? singular : plural);
    }

    juce::String padRight (const juce::String& text, int width)
    {
        return text + juce::String::repeatedString (" ", juce::jmax (0, width - text.length()));
    }

    juce::String padLeft (const juce::String& text, int width)
    {
        return juce::String::repeatedString (" ", juce::jmax (0, width - text.length())) + text;
    }
}

juce::String skipReasonText (SkipReason reason)
{
    switch (reason)
    {
        case SkipReason::deleted: return "in the recycle bin";
        case SkipReason::noWebAddress: return "without a web address";
        case SkipReason::noUserName: return "without a user name";
        case SkipReason::tooLong: return "with a host or user name too long";
        case SkipReason::repeated: return "repeated";
    }

    return {};
}

juce::String describeSkipped (const ForeignPlan& plan)
{
    juce::StringArray parts;

    for (int i = 0; i < skipReasonCount; ++i)
        if (plan.skipped[(size_t) i] > 0)
            parts.add (juce::String (plan.skipped[(size_t) i]) + " " + skipReasonText ((SkipReason) i));

    return parts.isEmpty() ? juce::String ("none") : parts.joinIntoString (", ");
}

juce::StringArray foreignGroupTable (const ForeignOutcome& outcome)
{
    const juce::String groupHeading ("Group"), addHeading ("To add"), presentHeading ("Already present");
    int width = groupHeading.length();

    for (const auto& group : outcome.groups)
        width = juce::jmax (width, group.title.length() + (group.exists ? 0 : 6));

    juce::StringArray lines;
    lines.add (padRight (groupHeading, width) + "  " + addHeading + "  " + presentHeading);

    for (const auto& group : outcome.groups)
        lines.add (padRight (group.title + (group.exists ? "" : " (new)"), width) + "  "
                   + padLeft (juce::String (group.toAdd), addHeading.length()) + "  "
                   + padLeft (juce::String (group.present), presentHeading.length()));

    return lines;
}

juce::StringArray foreignSummary (ForeignFormat format, const ForeignPlan& plan, const ForeignOutcome& outcome,
                                  bool committed)
{
    juce::StringArray lines;
    lines.add (foreignFormatTitle (format) + ": " + count (plan.entries, "entry", "entries") + " read.");

    if (! outcome.groups.empty())
        lines.addArray (foreignGroupTable (outcome));

    lines.add ("Skipped: " + describeSkipped (plan) + ".");

    if (plan.withPassword > 0)
        lines.add (count (plan.withPassword, "credential", "credentials") + " had a password there; Quorvel kept none:"
                                                                            " change each at its site to the password Quorvel generates.");

    const auto added = count (outcome.toAdd(), "credential", "credentials") + " and "
                     + count (outcome.newGroups(), "group", "groups");

    if (committed)
        lines.add ("Imported " + added + "; " + juce::String (outcome.present()) + " already present.");
    else
        lines.add ("Dry run: nothing was changed; the import would add " + added + ".");

    return lines;
}
