// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>
#include "app/services/PasswordMap.h"
#include "app/widgets/ModalWork.h"
#include "core/generation.h"
#include <memory>

//==============================================================================
/**
    Runs quorvel_generate behind a modal "Please wait." window.

    The core cannot be interrupted, so the generation runs on a worker that
    shares ownership of the request and the results. "Cancel" closes the window
    at once and the worker carries on alone with what it owns. When it ends,
    its results are wiped and its request released; nothing it uses is ever
    freed under it, and it is never killed.
*/
class PasswordGenerationThread
{
public:
    /** The status line says "Regenerating password..." unless firstGeneration is set:
        then "Generating password..." (nothing was generated for the credential before). */
    PasswordGenerationThread (generation_request_ptr request, juce::Component* centreAround, bool firstGeneration = false);
    ~PasswordGenerationThread();

    /** Starts the worker, shows the window modally and dispatches messages
        until it closes. True when the worker finished, false when cancelled
        or when the application is quitting. */
    bool generate();

    /** The progress window; its bar follows the core's iterations. */
    const ModalWork& getProgressWindow() const noexcept { return progress; }

    /** After a finished run: the twenty rows, animal name -> password. */
    qobj_password_map& getResults();

    //==============================================================================
    /** Workers still computing, including those whose run was cancelled. */
    static int outstandingWorkers();

    /** Blocks until every worker has ended (for tests and the end of the program). */
    static void waitForOutstandingWorkers();

    struct job;

private:
    std::shared_ptr<job> work;
    ModalWork progress;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PasswordGenerationThread)
};
