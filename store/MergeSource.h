// Quorvel — what a merge brings in: groups, credentials and renewal dates, each with an optional identity and time.
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_core/juce_core.h>
#include <optional>
#include <vector>

/** The incoming side of a merge, independent of where it came from: an export file
    (no identities, no times), another store file, or a server. An empty identity
    means "none"; times are UTC milliseconds.
*/
struct MergeRenewal
{
    juce::String date;
    juce::String identity;
    /** Placed defaults to recorded (see store/MergeRules.h for its unit). */
    std::optional<juce::int64> recorded, placed;
};

struct MergeCredential
{
    juce::String host, account;
    int complexity = 0, length = 0;
    juce::String identity;
    std::optional<juce::int64> recorded, changed;
    /** In the order they were recorded on the incoming side. */
    std::vector<MergeRenewal> renewals;
};

struct MergeGroup
{
    juce::String iconId, title, notes;
    juce::String identity;
    std::optional<juce::int64> recorded, changed;
    std::vector<MergeCredential> credentials;
};

struct MergeSource
{
    std::vector<MergeGroup> groups;
};
