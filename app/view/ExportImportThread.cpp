#include "app/view/ExportImportThread.h"
#include "store/ExportFile.h"
#include "store/ImportFile.h"

ExportImportThread::ExportImportThread (int k, juce::int64 g, qobj_db* s, const juce::String& p,
                                        std::unique_ptr<QVCallback> c)
    : juce::ThreadWithProgressWindow (k == importKind ? "Importing..." : "Exporting...",
                                      true, true,
                                      -1,   // wait for the store work to end; never kill it
                                      "Cancel", nullptr),
      kind (k), gid (g), store (s), path (p), completion (std::move (c))
{
    // Escape must not abandon a run by accident; only the button does.
    if (auto* window = getAlertWindow())
    {
        window->setEscapeKeyCancels (false);

        for (auto* child : window->getChildren())
            if (auto* button = dynamic_cast<juce::Button*> (child))
                button->clearShortcuts();
    }
}

ExportImportThread::~ExportImportThread()
{
    stopThread (-1);
}

void ExportImportThread::run()
{
    setProgress (-1.0);

    auto outcome = juce::Result::ok();
    auto failedImport = ImportResult::Kind::imported;

    if (store == nullptr)
    {
        outcome = juce::Result::fail ("no store");
        failedImport = ImportResult::Kind::databaseFailed;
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
        const auto imported = importFile (*store, juce::File (path));
        outcome = imported.wasOk() ? juce::Result::ok() : juce::Result::fail (imported.getErrorMessage());
        failedImport = imported.kind;
    }

    const juce::ScopedLock sl (resultLock);
    result = outcome;
    importFailure = failedImport;
}

void ExportImportThread::threadComplete (bool userPressedCancel)
{
    if (completion != nullptr)
        completion->modalStateFinished (userPressedCancel ? 2 : 0);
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
