// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/view/ExportImportThread.h"
#include "store/ExportFile.h"
#include "store/ImportFile.h"

// The kind picks the window's text, and whatever is neither import nor merge is announced as an
// export. The store is only pointed to, so it must outlive the run.
ExportImportThread::ExportImportThread (int k, juce::int64 g, qobj_db* s, const juce::String& p)
    : kind (k), gid (g), store (s), path (p),
      progress (k == importKind ? "Importing..." : k == mergeKind ? "Merging..."
                                                                  : "Exporting...",
                {},
                ModalWork::WhenCancelled::waitForJob)
{
}

ModalWork::Outcome ExportImportThread::run()
{
    // The window waits for the work, so it may use this object.
    return progress.run ([this] (const std::atomic<bool>& shouldStop) { work (shouldStop); });
}

// Each branch fills local variables, and the results are published together at the end. A getter
// called meanwhile sees the initial values, not a mixture of old and new ones.
void ExportImportThread::work (const std::atomic<bool>& shouldStop)
{
    // The store functions poll this between steps. It refers to the caller's flag, so it is usable
    // only while work() is running.
    const auto shouldCancel = [&shouldStop] { return shouldStop.load(); };
    auto outcome = juce::Result::ok();
    auto failedImport = ImportResult::Kind::imported;
    MergeSummary merged;
    bool stopped = false;

    if (store == nullptr)
    {
        outcome = juce::Result::fail ("no store");
        // The kind is set along with the error because it starts as imported, which the groups
        // list would word as an invalid file.
        failedImport = ImportResult::Kind::databaseFailed;
    }
    else if (kind == exportGroupKind || kind == exportAllKind)
    {
        const auto written = kind == exportGroupKind ? exportGroupToFile (*store, gid, juce::File (path), shouldCancel)
                                                     : exportAllToFile (*store, juce::File (path), shouldCancel);

        // Asked to stop, an export gives up before it replaces anything.
        stopped = ! written && shouldStop.load();

        // A cancelled export also counts as failed, so a caller has to ask wasCancelled() before
        // it reads getResult().
        if (! written)
            outcome = juce::Result::fail ("the file could not be written");
    }
    else if (kind == importKind)
    {
        const auto imported = importFile (*store, juce::File (path), shouldCancel);
        outcome = imported.wasOk() ? juce::Result::ok() : juce::Result::fail (imported.getErrorMessage());
        failedImport = imported.kind;
        // The import's own answer decides, not the flag: a click after the data was stored leaves
        // this false.
        stopped = imported.kind == ImportResult::Kind::cancelled;
    }
    else if (kind == mergeKind)
    {
        MergeOptions options;
        options.shouldCancel = shouldCancel;
        const auto mergeResult = mergeExportFile (*store, juce::File (path), options);
        outcome = mergeResult.wasOk() ? juce::Result::ok() : juce::Result::fail (mergeResult.getErrorMessage());
        failedImport = mergeResult.kind;
        merged = mergeResult.summary;
        stopped = mergeResult.kind == ImportResult::Kind::cancelled;
    }

    // Taken only for the copying, so the getters do not wait for the store work.
    const juce::ScopedLock sl (resultLock);
    result = outcome;
    importFailure = failedImport;
    mergeSummary = merged;
    cancelled = stopped;
}

juce::Result ExportImportThread::getResult() const
{
    const juce::ScopedLock sl (resultLock);
    return result;
}

ImportResult::Kind ExportImportThread::getImportFailure() const
{
    const juce::ScopedLock sl (resultLock);
    return importFailure;
}

MergeSummary ExportImportThread::getMergeSummary() const
{
    const juce::ScopedLock sl (resultLock);
    return mergeSummary;
}

bool ExportImportThread::wasCancelled() const
{
    const juce::ScopedLock sl (resultLock);
    return cancelled;
}
