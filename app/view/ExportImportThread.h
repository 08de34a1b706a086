// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>
#include "app/widgets/ModalWork.h"
#include "store/Database.h"
#include "store/ImportFile.h"
#include "store/MergeImport.h"

//==============================================================================
/**
    One export, import or merge run on a worker thread, behind a modal progress window
    with an indeterminate bar and a "Cancel" button.

    The store work is never interrupted from outside, since stopping a thread
    inside an SQLite call could leave the connection locked: "Cancel" asks the
    work to stop at its next step, and the window stays until it has. A stopped
    import rolls back; a stopped export leaves the target as it was.
*/
class ExportImportThread
{
public:
    enum Kind
    {
        exportGroupKind = 7,
        exportAllKind = 8,
        importKind = 9,
        mergeKind = 10
    };

    ExportImportThread (int kind, juce::int64 gid, qobj_db* store, const juce::String& path);

    /** Runs the work behind the window and returns once it has ended. */
    ModalWork::Outcome run();

    /** What the work came to; meaningful once the run has ended. */
    juce::Result getResult() const;

    /** Why an import or merge failed (a bad file, a file too large, the database). */
    ImportResult::Kind getImportFailure() const;

    /** What a merge added and found present; meaningful once a merge has succeeded. */
    MergeSummary getMergeSummary() const;

    /** True when the work stopped because "Cancel" was clicked: an import then
        added nothing, an export wrote and replaced no file. A click that came too
        late to stop the work leaves this false and the result as it was. */
    bool wasCancelled() const;

    juce::AlertWindow& getWindow() noexcept { return progress.getWindow(); }

private:
    void work (const std::atomic<bool>& shouldStop);

    const int kind;
    const juce::int64 gid;
    qobj_db* store;
    const juce::String path;
    ModalWork progress;

    juce::CriticalSection resultLock;
    juce::Result result { juce::Result::ok() };
    ImportResult::Kind importFailure = ImportResult::Kind::imported;
    MergeSummary mergeSummary;

    bool cancelled = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ExportImportThread)
};
