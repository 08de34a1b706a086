// Quorvel — what a row pulled from the server must be before the store takes it.
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "store/sync/PgConnection.h"

namespace server_sync
{
    /** One pull takes at most this many rows and bytes from the server; a vault that
        large is far beyond any person's or team's, and a server sending more is refused
        before it fills the memory.
    */
    constexpr juce::int64 maxPulledRows = 250000;
    constexpr juce::int64 maxPulledBytes = 64 * 1024 * 1024;

    /** The columns read of each table, in this order (the checks below rely on it). */
    extern const char* const groupColumns;
    extern const char* const credentialColumns;
    extern const char* const renewalColumns;

    /** Empty when the result has the columns asked for and every row holds what the
        store would accept (the rules of an import: strict UTF-8, a host or account of
        at most 1024 bytes, complexity 1 to 3, length 1 to 64, a date that is not empty,
        a value wherever one is required); otherwise why not, for the user.
    */
    juce::String problemWithGroups (const PgResult& result);
    juce::String problemWithCredentials (const PgResult& result);
    juce::String problemWithRenewals (const PgResult& result);
}
