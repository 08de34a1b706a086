// Quorvel — the words of an import from another program: what it read, adds, finds present and skips.
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "store/onboard/ForeignEntry.h"
#include "store/onboard/ForeignPlan.h"

/** "without a web address", "repeated", ... */
juce::String skipReasonText (SkipReason reason);

/** "2 without a web address, 1 repeated", or "none". */
juce::String describeSkipped (const ForeignPlan& plan);

/** The table of groups: a heading line, then one line per group, columns aligned. */
juce::StringArray foreignGroupTable (const ForeignOutcome& outcome);

/** The whole summary, as the command line prints it: what was read, the table, what was
    skipped, how many passwords were left behind, and what was done (imported, or
    nothing changed when it was a dry run).
*/
juce::StringArray foreignSummary (ForeignFormat format, const ForeignPlan& plan, const ForeignOutcome& outcome,
                                  bool committed);
