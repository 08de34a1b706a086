#include "app/view/ExportImportThread.h"
#include "store/ExportFile.h"
#include "store/ImportFile.h"

ExportImportThread::ExportImportThread (int k, juce::int64 g, qobj_db* s, const juce::String& p)
    : kind (k), gid (g), store (s), path (p),
      progress (k == importKind ? "Importing..." : "Exporting...", {}, ModalWork::WhenCancelled::waitForJob)
{
}

ModalWork::Outcome ExportImportThread::run()
{
    // The window waits for the work, so it may use this object.
    return progress.run ([this] (const std::atomic<bool>& shouldStop) { work (shouldStop); });
}

void ExportImportThread::work (const std::atomic<bool>& shouldStop)
{
    const auto shouldCancel = [&shouldStop] { return shouldStop.load(); };
    auto outcome = juce::Result::ok();
    bool stopped = false;

    if (store == nullptr)
    {
        outcome = juce::Result::fail ("no store");
    }
    else if (kind == exportGroupKind || kind == exportAllKind)
    {
        const auto written = kind == exportGroupKind ? exportGroupToFile (*store, gid, juce::File (path), shouldCancel)
                                                     : exportAllToFile (*store, juce::File (path), shouldCancel);

        // Asked to stop, an export gives up before it replaces anything.
        stopped = ! written && shouldStop.load();

        if (! written)
            outcome = juce::Result::fail ("the file could not be written");
    }
    else if (kind == importKind)
    {
        outcome = importFile (*store, juce::File (path), shouldCancel);
        stopped = outcome.getErrorMessage() == importCancelledMessage;
    }

    const juce::ScopedLock sl (resultLock);
    result = outcome;
    cancelled = stopped;
}

juce::Result ExportImportThread::getResult() const
{
    const juce::ScopedLock sl (resultLock);
    return result;
}

bool ExportImportThread::wasCancelled() const
{
    const juce::ScopedLock sl (resultLock);
    return cancelled;
}
