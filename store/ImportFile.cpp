// SPDX-License-Identifier: GPL-3.0-or-later
#include "store/ImportFile.h"
#include "store/DbScope.h"
#include "store/ExportFileReader.h"

// Copies the groups of an export file into the store as new rows, without looking for equal rows
// already there. The whole file is parsed into memory first, so no transaction is open while it is
// read. Nested loops then insert each group, its credentials and their renewal dates, each level
// using the row id of the one above. Once the transaction has begun, a return follows a commit, a
// rollback, or the finding that SQLite has already ended it.
const char* const importCancelledMessage = "Import cancelled: nothing was added.";

ImportResult importFile (qobj_db& store, const juce::File& file, const std::function<bool()>& shouldCancel)
{
    using Kind = ImportResult::Kind;
    const auto failure = [] (Kind kind, const juce::String& reason) {
        return ImportResult { kind, "Nothing was imported: " + reason + "." };
    };
    const auto cancelled = [&shouldCancel] { return shouldCancel != nullptr && shouldCancel(); };

    std::vector<ExportGroup> groups;
    bool tooLarge = false;
    const auto read = readExportFile (file, maxImportTextSize, groups, &tooLarge, shouldCancel);

    // Reading stops early when asked to; that is no fault of the file.
    if (read.failed())
        return cancelled() ? ImportResult { Kind::cancelled, importCancelledMessage }
                           : failure (tooLarge ? Kind::tooLarge : Kind::badFile, read.getErrorMessage());

    if (cancelled())
        return ImportResult { Kind::cancelled, importCancelledMessage };

    if (! store.isOpen() || ! store.beginTransaction())
        return failure (Kind::databaseFailed, "the database is not available");

    const auto rollBackCancelled = [&store] {
        // ROLLBACK fails only when SQLite has already ended the transaction itself.
        juce::ignoreUnused (store.rollbackTransaction());
        return ImportResult { Kind::cancelled, importCancelledMessage };
    };

    // Inside a transaction a failed insert undoes only itself, unless SQLite had to
    // abandon the whole transaction; then nothing of the file may stay half in.
    const auto transactionLost = [&store] { return ! store.isInTransaction(); };

    int groupsStored = 0;

    for (const auto& fileGroup : groups)
    {
        if (cancelled())
            return rollBackCancelled();

        group_record group;
        group.ICON_ID = fileGroup.iconId;
        group.TITLE = fileGroup.title;
        group.NOTES = fileGroup.notes;

        if (! store.insertGroup (group))
        {
            if (transactionLost())
                return failure (Kind::databaseFailed, "the database failed during the import");

            // The group's credentials have no row to belong to, so they are skipped along with it.
            continue;
        }

        ++groupsStored;
        // The id must be taken before the next insert changes it; the credentials below are added
        // through this scope.
        const db_scope groupScope (&store, store.lastInsertedRowId());

        for (const auto& fileCredential : fileGroup.credentials)
        {
            if (cancelled())
                return rollBackCancelled();

            credential_record credential;
            credential.HOST = fileCredential.host;
            credential.ACCOUNT = fileCredential.account;
            credential.COMPLEXITY = fileCredential.complexity;
            credential.PLENGTH = fileCredential.length;

            const auto cid = groupScope.insertCredential (credential);

            if (cid == -1)
            {
                if (transactionLost())
                    return failure (Kind::databaseFailed, "the database failed during the import");

                continue;
            }

            const db_scope credentialScope (&store, cid);

            // A date that fails on its own is dropped and the next one tried; only a lost
            // transaction ends the import.
            for (const auto& date : fileCredential.renewalDates)
                if (! credentialScope.insertRenewal (date) && transactionLost())
                    return failure (Kind::databaseFailed, "the database failed during the import");
        }
    }

    if (cancelled())
        return rollBackCancelled();

    // Every insert failing (tables missing, a read-only file) is no success, even though
    // the transaction itself survived.
    if (groupsStored == 0 && ! groups.empty())
    {
        // With three groups in the file and none stored, the open transaction is rolled back here.
        // A file with no groups at all does not come this way: it commits nothing and counts as
        // imported.
        store.rollbackTransaction();
        return failure (Kind::databaseFailed, "the database could not store any of the file's groups");
    }

    if (! store.commitTransaction())
    {
        // A failed COMMIT, on a busy database for instance, can leave the transaction open; ending
        // it lets the store begin another.
        store.rollbackTransaction();
        return failure (Kind::databaseFailed, "the database could not store the import");
    }

    return {};
}
