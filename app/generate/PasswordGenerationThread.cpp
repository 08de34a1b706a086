#include "app/generate/PasswordGenerationThread.h"

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

//==============================================================================
/** What the worker and the waiting side share; the last owner wipes it. */
struct PasswordGenerationThread::job
{
    generation_request_ptr request;
    qobj_password_map results;
    juce::WaitableEvent done { true };
    std::atomic<bool> finished { false };

    void execute()
    {
        auto rows = generate_passwords (*request);

        // The digest is no longer needed by anyone.
        request.reset();

        for (int i = 0; i < animal_count; ++i)
            results.set (juce::String::fromUTF8 (rows[i].animal), secret_text (rows[i].password));

        rows.reset();

        finished = true;
        done.signal();
    }
};

//==============================================================================
namespace
{
    /** Worker threads are joined, never detached, so the process can wait for
        them before its libraries are torn down at exit. */
    class worker_registry
    {
    public:
        ~worker_registry()  { joinAll(); }

        void start (std::shared_ptr<PasswordGenerationThread::job> job)
        {
            std::lock_guard<std::mutex> guard (lock);
            reapFinished();

            auto running = std::make_shared<std::atomic<bool>> (true);

            workers.push_back ({ std::thread ([job, running]
                                              {
                                                  job->execute();
                                                  running->store (false);
                                              }),
                                 running });
        }

        int outstanding()
        {
            std::lock_guard<std::mutex> guard (lock);
            reapFinished();
            return (int) workers.size();
        }

        void joinAll()
        {
            std::vector<worker> all;

            {
                std::lock_guard<std::mutex> guard (lock);
                all = std::move (workers);
                workers.clear();
            }

            for (auto& w : all)
                if (w.thread.joinable())
                    w.thread.join();
        }

    private:
        struct worker
        {
            std::thread thread;
            std::shared_ptr<std::atomic<bool>> running;
        };

        void reapFinished()
        {
            for (auto it = workers.begin(); it != workers.end();)
            {
                if (! it->running->load())
                {
                    it->thread.join();
                    it = workers.erase (it);
                }
                else
                {
                    ++it;
                }
            }
        }

        std::mutex lock;
        std::vector<worker> workers;
    };

    worker_registry& registry()
    {
        // Made on first use, after OpenSSL has set up its own exit handler, so
        // it is destroyed (and joins) before OpenSSL cleans up.
        static worker_registry instance;
        return instance;
    }
}

//==============================================================================
PasswordGenerationThread::PasswordGenerationThread (generation_request_ptr request, juce::Component* centreAround)
    : juce::ThreadWithProgressWindow ("Please wait.", true, true, 10000, "Cancel", centreAround),
      work (std::make_shared<job>())
{
    work->request = std::move (request);
    setStatusMessage ("Regenerating password...");
}

PasswordGenerationThread::~PasswordGenerationThread()
{
    // The waiting thread ends within one wait slice; the worker may go on.
    stopThread (10000);
}

bool PasswordGenerationThread::generate()
{
    quorvel_crypto_init();
    registry().start (work);

    // JUCE's runThread() spins without dispatching once a quit has been asked
    // for, so the window's timer would never close it: loop here instead.
    launchThread();

    while (! windowClosed)
    {
        if (! juce::MessageManager::getInstance()->runDispatchLoopUntil (5))
            return false;   // quitting: the results are not wanted any more
    }

    // A cancel pressed after the worker had returned does not count.
    return ! cancelledByUser || work->finished.load();
}

void PasswordGenerationThread::threadComplete (bool userPressedCancel)
{
    cancelledByUser = userPressedCancel;
    windowClosed = true;
}

qobj_password_map& PasswordGenerationThread::getResults()
{
    jassert (work->finished.load());
    return work->results;
}

void PasswordGenerationThread::run()
{
    setProgress (-1.0);

    while (! work->done.wait (20))
        if (threadShouldExit())
            return;
}

int PasswordGenerationThread::outstandingWorkers()
{
    return registry().outstanding();
}

void PasswordGenerationThread::waitForOutstandingWorkers()
{
    registry().joinAll();
}
