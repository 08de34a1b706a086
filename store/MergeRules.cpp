// Quorvel — the merge rules (see store/MergeRules.h and the README's "Merging").
// SPDX-License-Identifier: GPL-3.0-or-later
#include "store/MergeRules.h"
#include <tuple>

namespace merge_rules
{
    bool recordedBefore (const RenewalOrder& a, const RenewalOrder& b)
    {
        if (a.recorded != b.recorded)
            return a.recorded < b.recorded;

        // Code point order: the same on every machine, whatever its locale.
        if (const auto dateOrder = a.date.compare (b.date); dateOrder != 0)
            return dateOrder < 0;

        return a.identity.compare (b.identity) < 0;
    }

    juce::int64 mergedRecordingTime (juce::int64 local, juce::int64 incoming)
    {
        // A date is recorded once, the first time it is used; using it again does not
        // make it newer.
        return juce::jmin (local, incoming);
    }

    bool untimedDateIsNewest (const juce::String& date, const juce::String& latestDate)
    {
        return date.compare (latestDate) > 0;
    }

    bool adoptIncomingIdentity (const juce::String& local, const juce::String& incoming, bool serverSide)
    {
        if (serverSide)
            return incoming.isNotEmpty() && incoming != local;

        return incoming.isNotEmpty() && incoming.compare (local) < 0;
    }

    bool GroupValues::operator== (const GroupValues& other) const
    {
        return title == other.title && notes == other.notes && iconId == other.iconId;
    }

    bool incomingGroupWins (juce::int64 localChanged, const GroupValues& local,
                            const std::optional<juce::int64>& incomingChanged, const GroupValues& incoming)
    {
        if (! incomingChanged.has_value() || local == incoming)
            return false;

        if (*incomingChanged != localChanged)
            return *incomingChanged > localChanged;

        return std::make_tuple (incoming.title, incoming.notes, incoming.iconId)
             > std::make_tuple (local.title, local.notes, local.iconId);
    }

    bool incomingPlacementWins (juce::int64 localChanged, const juce::String& localGroup,
                                const std::optional<juce::int64>& incomingChanged, const juce::String& incomingGroup)
    {
        if (! incomingChanged.has_value() || localGroup == incomingGroup)
            return false;

        if (*incomingChanged != localChanged)
            return *incomingChanged > localChanged;

        return incomingGroup.compare (localGroup) > 0;
    }

    bool sameCredential (const juce::String& hostA, const juce::String& accountA, int complexityA, int lengthA,
                         const juce::String& hostB, const juce::String& accountB, int complexityB, int lengthB)
    {
        return hostA == hostB && accountA == accountB && complexityA == complexityB && lengthA == lengthB;
    }
}
