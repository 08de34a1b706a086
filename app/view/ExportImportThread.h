#pragma once

#include <juce_gui_basics/juce_gui_basics.h>
#include "app/events/Callback.h"
#include "store/Database.h"
#include "store/ImportFile.h"
#include <memory>

//==============================================================================
/**
    One export or import run on a worker thread, behind a modal progress window
    with an indeterminate bar and a "Cancel" button.

    Cancelling only stops the waiting: the store work is never interrupted, since
    stopping a thread inside an SQLite call could leave the connection locked.
*/
class ExportImportThread : public juce::ThreadWithProgressWindow
{
public:
    enum Kind
    {
        exportGroupKind = 7,
        exportAllKind = 8,
        importKind = 9
    };

    ExportImportThread (int kind, juce::int64 gid, qobj_db* store, const juce::String& path,
                        std::unique_ptr<QVCallback> completion);
    ~ExportImportThread() override;

    void run() override;
    void threadComplete (bool userPressedCancel) override;

    /** What the work came to; meaningful once the run has ended. */
    juce::Result getResult() const;

    /** Why an import failed (a bad file, a file too large, the database). */
    ImportResult::Kind getImportFailure() const;

private:
    const int kind;
    const juce::int64 gid;
    qobj_db* store;
    const juce::String path;
    std::unique_ptr<QVCallback> completion;

    juce::CriticalSection resultLock;
    juce::Result result { juce::Result::ok() };
    ImportResult::Kind importFailure = ImportResult::Kind::imported;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ExportImportThread)
};
