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
    return progress.run ([this] (const std::atomic<bool>&) { work(); });
}

void ExportImportThread::work()
{
    auto outcome = juce::Result::ok();

    if (store == nullptr)
    {
        outcome = juce::Result::fail ("no store");
    }
    else if (kind == exportGroupKind)
    {
        if (! exportGroupToFile (*store, gid, juce::File (path)))
            outcome = juce::Result::fail ("the file could not be written");
    }
    else if (kind == exportAllKind)
    {
        if (! exportAllToFile (*store, juce::File (path)))
            outcome = juce::Result::fail ("the file could not be written");
    }
    else if (kind == importKind)
    {
        outcome = importFile (*store, juce::File (path));
    }

    const juce::ScopedLock sl (resultLock);
    result = outcome;
}

juce::Result ExportImportThread::getResult() const
{
    const juce::ScopedLock sl (resultLock);
    return result;
}
