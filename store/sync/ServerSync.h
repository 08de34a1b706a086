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

/** A sync's outcome. A failed sync lost nothing: the store holds what it held, perhaps
    with the server's changes taken in, and the next sync completes the rest; its
    message is the one shown to the user. unreachable is set when the server could not
    be reached (the desktop then says "Server unreachable, working offline").
*/
struct SyncOutcome
{
    juce::Result result = juce::Result::ok();
    bool unreachable = false;
    SyncReport report;
    /** Set when the link to a server elsewhere is not encrypted or its identity not checked. */
    juce::String linkWarning;
    /** What the sync left out and why, one sentence each. */
    juce::StringArray notes;
};

/** ok for an empty text (no sync) and for anything libpq parses as a connection
    string or URI; otherwise libpq's reason in a message fit to show.
*/
juce::Result checkConnectionString (const juce::String& conninfo);

/** The connection string without its password (a password keyword, or one in a URI),
    for saving: passwords belong in ~/.pgpass or a service file. The string comes back
    as it was when it holds none; otherwise rebuilt as keyword=value pairs, and
    hadPassword is set.
*/
juce::String withoutPassword (const juce::String& conninfo, bool& hadPassword);

/** Where a password belongs instead of a saved connection string, for messages. */
extern const char* const passwordAdvice;

struct SyncOptions
{
    /** Asked between steps and while the server is waited for; once it says yes the
        sync stops soon after, its query abandoned and its connection closed.
    */
    std::function<bool()> shouldCancel;

    /** UTC milliseconds for recording times; the system clock when empty. */
    std::function<juce::int64()> now;

    /** Called at the named points of a sync ("pull", with the server's transaction open;
        "push"), for tests that act in the middle of one.
    */
    std::function<void (const char* step)> reachedStep;

    int connectTimeoutSeconds = 10;
    /** Longest a statement may run on the server (and a little more, the client's wait for it). */
    int statementTimeoutSeconds = 120;
    /** Longest wait for another sync of the same vault, or for the tables being set up. */
    int lockTimeoutSeconds = 20;
};

/** Test builds of the program install a hook that every sync calls where
    SyncOptions::reachedStep would be called, when that is empty.
*/
using SyncStepHook = void (*) (const char* step);
void setSyncStepHook (SyncStepHook hook);

/** Syncs the store file with the server the connection string names: pull, then
    push, one transaction on each side. Opens its own connection to the store file,
    so it may run on any thread while the desktop keeps its own.
*/
SyncOutcome syncStoreWithServer (const juce::File& storeFile, const juce::String& conninfo,
                                 const SyncOptions& options = {});
