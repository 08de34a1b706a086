// Quorvel — merging groups, credentials and renewal dates into the store without duplicating them.
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "store/ImportFile.h"
#include "store/MergeSource.h"
#include <functional>

/** What a merge added, and how much of the incoming side was already there. */
struct MergeSummary
{
    int groupsAdded = 0;
    int credentialsAdded = 0;
    int renewalsAdded = 0;
    int alreadyPresent = 0;
};

/** "2 groups, 14 credentials and 31 renewal dates added; 120 already present" */
juce::String describeMergeSummary (const MergeSummary& summary);

/** A merge's outcome: the import's kinds (a cancelled or failed merge changed
    nothing) and, when it succeeded, what it added.
*/
struct MergeResult : ImportResult
{
    MergeSummary summary;
};

struct MergeOptions
{
    /** Asked before every group and credential and before the commit; once it says
        yes, everything is rolled back.
    */
    std::function<bool()> shouldCancel;

    /** UTC milliseconds for new identities and noticed edits; the system clock when empty. */
    std::function<juce::int64()> now;

    /** The incoming side is a sync server: its identities and dates' times win over
        the store's, and only rows that never met it are met by their values.
    */
    bool fromServer = false;

    /** With fromServer: true when the server already holds the row of this identity. */
    std::function<bool (const juce::String&)> knownToServer;

    /** With fromServer: true when the store's row of this identity holds values the
        server has not had (edited here since the last sync, or never sent). A row still
        as the server last held it takes the server's values, whatever the change times.
        Empty: every row counts as edited here.
    */
    std::function<bool (const juce::String&)> editedHere;
};

/** The message of a cancelled merge. */
extern const char* const mergeCancelledMessage;

/** Merges the incoming side into the store by the rules of store/MergeRules.h, in one
    transaction: any failure or a cancel leaves the store as it was.
*/
MergeResult mergeIntoStore (qobj_db& store, const MergeSource& incoming, const MergeOptions& options = {});

/** The merge's core for a caller that holds the store's write transaction itself and
    has brought the identities up to date (the server sync): nothing is committed or
    rolled back here; on failure the caller rolls back.
*/
MergeResult mergeInsideTransaction (qobj_db& store, const MergeSource& incoming, const MergeOptions& options = {});

/** Reads an export file (the import's reader) into the incoming side: no identities,
    no times.
*/
juce::Result readExportFileForMerge (const juce::File& file, MergeSource& incoming, bool* tooLarge = nullptr,
                                     const std::function<bool()>& shouldStop = {});

/** Reads an export file and merges it. */
MergeResult mergeExportFile (qobj_db& store, const juce::File& file, const MergeOptions& options = {});

/** Reads a store's groups, credentials and renewal dates with their identities and
    times, first giving rows that lack one an identity (that is written to the store).
*/
juce::Result readStoreForMerge (qobj_db& store, MergeSource& incoming, const MergeOptions& options = {});

/** Opens another store file and merges it into this store; the other file receives
    identities for its rows, nothing else changes in it.
*/
MergeResult mergeStoreFile (qobj_db& store, const juce::File& otherStoreFile, const MergeOptions& options = {});
