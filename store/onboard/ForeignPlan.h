// Quorvel — what an import from another program adds: the credentials it takes, what it skips and why, the one merge.
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "store/MergeImport.h"
#include "store/onboard/ForeignEntry.h"
#include <array>

/** Why an entry was not taken, in the order the summary lists them. */
enum class SkipReason
{
    deleted,        // in the source's recycle bin
    noWebAddress,   // an app, note, card or identity, or an address that is not http(s)
    noUserName,
    tooLong,   // a host or user name longer than the generation takes
    repeated   // the same group, host and user name as an entry before it
};

inline constexpr int skipReasonCount = 5;

/** What the taken credentials get that the source does not say. */
struct ForeignDefaults
{
    juce::String group;   // for entries without folder
    int complexity = 1;
    int length = 16;
};

/** The defaults a new credential gets from the desktop's settings (complexity 1 to 3,
    else 1; length 8 to 32, else 16), and the group named after the source program.
*/
ForeignDefaults foreignDefaultsFromSettings (const juce::String& group);

/** An import worked out from the entries read, before the store is looked at. */
struct ForeignPlan
{
    int entries = 0;        // every entry read
    int withPassword = 0;   // taken entries that had a password at the source
    std::array<int, skipReasonCount> skipped {};

    /** One group per title, in the order the titles first appear; credentials in file
        order, with the defaults' complexity and length and no renewal date (the first
        generation records one).
    */
    MergeSource source;

    int skippedTotal() const noexcept;
};

/** Takes from each entry the host of its first web address and its user name (or the
    one in that address), and its folder as group, else the defaults' group.
*/
ForeignPlan planForeignImport (const std::vector<ForeignEntry>& entries, const ForeignDefaults& defaults);

/** One group's line of the preview and of the summary. */
struct ForeignGroupOutcome
{
    juce::String title;
    bool exists = false;   // a group of that title is already there
    int toAdd = 0;         // credentials the store lacks
    int present = 0;       // credentials already there (same group, host, account, complexity and length)
};

struct ForeignOutcome : ImportResult
{
    std::vector<ForeignGroupOutcome> groups;

    int toAdd() const noexcept;
    int present() const noexcept;
    int newGroups() const noexcept;
};

/** Merges the plan's groups into the store by the merge rules, in one transaction; when
    commit is false (a preview, a dry run) the transaction is rolled back: the outcome
    says what an import would add, and the store stays as it was. A failure or a
    cancel (options.shouldCancel) leaves the store as it was too.
*/
ForeignOutcome applyForeignPlan (qobj_db& store, const ForeignPlan& plan, bool commit, const MergeOptions& options = {});
