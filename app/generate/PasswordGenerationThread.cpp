// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/generate/PasswordGenerationThread.h"

#include <atomic>

//==============================================================================
/** What the worker and the waiting side share; the last owner wipes it. */
struct PasswordGenerationThread::job
{
    generation_request_ptr request;
    qobj_password_map results;
    std::atomic<bool> finished { false };
    std::atomic<double> fraction { -1.0 };

    static void reported (void* context, uint64_t done, uint64_t total)
    {
        static_cast<job*> (context)->fraction = total > 0 ? (double) done / (double) total : 1.0;
    }

    void execute()
    {
        // The job outlives the generation (the worker shares it), so the core may call back into it.
        request->progress = &job::reported;
        request->progress_context = this;

        auto rows = generate_passwords (*request);

        // The digest is no longer needed by anyone.
        request.reset();

        for (int i = 0; i < animal_count; ++i)
            results.set (juce::String::fromUTF8 (rows[i].animal), secret_text (rows[i].password));

        rows.reset();
        finished = true;
    }
};

//==============================================================================
PasswordGenerationThread::PasswordGenerationThread (generation_request_ptr request, juce::Component* centreAround,
                                                    bool firstGeneration)
    : work (std::make_shared<job>()),
      progress ("Please wait.", firstGeneration ? "Generating password..." : "Regenerating password...",
                ModalWork::WhenCancelled::abandonJob, centreAround)
{
    work->request = std::move (request);
    progress.setProgressSource ([shared = work] { return shared->fraction.load(); });
}

PasswordGenerationThread::~PasswordGenerationThread() = default;

bool PasswordGenerationThread::generate()
{
    // OpenSSL's own exit handler is set up here, before the first worker exists.
    quorvel_crypto_init();

    // The core has no way to be interrupted: the job ignores the flag and keeps
    // what it uses alive through its share of the work.
    const auto outcome = progress.run ([shared = work] (const std::atomic<bool>&) { shared->execute(); });

    // A cancel that came as the worker returned does not count.
    return outcome != ModalWork::Outcome::quitting && work->finished.load();
}

qobj_password_map& PasswordGenerationThread::getResults()
{
    jassert (work->finished.load());
    return work->results;
}

int PasswordGenerationThread::outstandingWorkers()
{
    return ModalWork::outstandingWorkers();
}

void PasswordGenerationThread::waitForOutstandingWorkers()
{
    ModalWork::joinWorkers();
}
