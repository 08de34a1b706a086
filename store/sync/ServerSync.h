// Quorvel — two-way sync of the store with a PostgreSQL server: what callers see.
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_core/juce_core.h>
#include <functional>

/** How many groups, credentials, renewal dates and deletions one direction carried. */
struct SyncCounts
{
    int groups = 0;
    int credentials = 0;
    int renewals = 0;
    int deletions = 0;

    bool isEmpty() const noexcept { return groups + credentials + renewals + deletions == 0; }
};

/** What one successful sync moved: pulled = changes from the server applied to the
    store, pushed = changes of the store sent to the server.
*/
struct SyncReport
{
    SyncCounts pulled, pushed;
    juce::int64 finishedAtMs = 0;   // UTC milliseconds
};

/** One line for people: "pulled 2 credentials and 5 renewal dates; pushed 1 deletion",
    or "already in step" when nothing moved.
*/
juce::String describeSyncReport (const SyncReport& report);

/** A sync's outcome. A failed sync changed nothing in the store; its message is the
    one shown to the user. unreachable is set when the server could not be reached
    (the desktop then says "Server unreachable, working offline").
*/
struct SyncOutcome
{
    juce::Result result = juce::Result::ok();
    bool unreachable = false;
    SyncReport report;
};

/** ok for an empty text (no sync) and for anything libpq parses as a connection
    string or URI; otherwise libpq's reason in a message fit to show.
*/
juce::Result checkConnectionString (const juce::String& conninfo);

struct SyncOptions
{
    /** Asked between steps; once it says yes the sync stops and changes nothing. */
    std::function<bool()> shouldCancel;

    /** UTC milliseconds for recording times; the system clock when empty. */
    std::function<juce::int64()> now;

    int connectTimeoutSeconds = 10;
};

/** Syncs the store file with the server the connection string names: pull, then
    push, one transaction on each side. Opens its own connection to the store file,
    so it may run on any thread while the desktop keeps its own.
*/
SyncOutcome syncStoreWithServer (const juce::File& storeFile, const juce::String& conninfo,
                                 const SyncOptions& options = {});
