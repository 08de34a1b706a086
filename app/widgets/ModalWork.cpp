// SPDX-License-Identifier: GPL-3.0-or-later
// One job on a worker thread behind a modal progress window that only its button can cancel.
#include "app/widgets/ModalWork.h"

#include <mutex>
#include <thread>
#include <vector>

//==============================================================================
/** What the worker and the waiting side share; the last owner releases the job. */
struct ModalWork::Shared
{
    Job job;
    std::atomic<bool> shouldStop { false };
    std::atomic<bool> done { false };
    juce::WaitableEvent ended { true };

    void execute()
    {
        job (shouldStop);

        // What the job captured goes now, on the worker, not with the last owner.
        job = nullptr;
        done = true;
        ended.signal();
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
        ~worker_registry() { joinAll(); }

        void start (std::shared_ptr<ModalWork::Shared> shared)
        {
            std::lock_guard<std::mutex> guard (lock);
            reapFinished();
            workers.push_back ({ std::thread ([shared] { shared->execute(); }), shared });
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
            std::shared_ptr<ModalWork::Shared> shared;
        };

        void reapFinished()
        {
            for (auto it = workers.begin(); it != workers.end();)
            {
                if (it->shared->done.load())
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
        static worker_registry instance;
        return instance;
    }
}

//==============================================================================
ModalWork::ModalWork (const juce::String& title, const juce::String& statusText, WhenCancelled mode,
                      juce::Component* centreAround)
    : status (statusText), whenCancelled (mode), centre (centreAround)
{
    // The same window JUCE's ThreadWithProgressWindow makes, so it looks the same.
    window.reset (juce::LookAndFeel::getDefaultLookAndFeel()
                      .createAlertWindow (title, {}, "Cancel", {}, {}, juce::MessageBoxIconType::NoIcon, 1,
                                          centreAround));
    window->setEscapeKeyCancels (false);
    window->addProgressBarComponent (progress);

    // The look-and-feel gives a lone button Escape and Return as shortcuts, and the
    // window clicks a lone button on Return: take every key before either sees it.
    window->addKeyListener (&keySink);

    for (auto* child : window->getChildren())
    {
        if (auto* progressBar = dynamic_cast<juce::ProgressBar*> (child))
            bar = progressBar;

        if (auto* button = dynamic_cast<juce::Button*> (child))
        {
            button->clearShortcuts();
            button->addKeyListener (&keySink);
            cancelButton = button;
        }
    }

    jassert (cancelButton != nullptr);
}

ModalWork::~ModalWork()
{
    if (window->isCurrentlyModal (false))
        window->exitModalState (0);

    window->removeKeyListener (&keySink);

    if (cancelButton != nullptr)
        cancelButton->removeKeyListener (&keySink);
}

void ModalWork::setProgressSource (std::function<double()> fractionDone)
{
    progressSource = std::move (fractionDone);
}

void ModalWork::showProgress()
{
    if (progressSource == nullptr)
        return;

    const auto fraction = progressSource();

    if (fraction < 0.0)
        return;

    // The bar reads this value on its own timer.
    progress = juce::jlimit (0.0, 1.0, fraction);
    estimate.update (progress, juce::Time::getMillisecondCounterHiRes() / 1000.0);

    if (bar != nullptr)
        bar->setTextToDisplay (estimate.text());
}

ModalWork::Outcome ModalWork::run (Job job)
{
    JUCE_ASSERT_MESSAGE_THREAD
    jassert (! used);
    used = true;

    auto shared = std::make_shared<Shared>();
    shared->job = std::move (job);

    bool cancelClicked = false;
    const auto requestStop = [this, shared, &cancelClicked] {
        // A click after the job has returned changes nothing.
        if (cancelClicked || shared->done.load())
            return;

        cancelClicked = true;
        shared->shouldStop = true;

        if (cancelButton != nullptr)
            cancelButton->setEnabled (false);
    };

    if (cancelButton != nullptr)
        cancelButton->onClick = requestStop;

    registry().start (shared);

    // The window that has the keyboard now gets it back when the progress window goes.
    auto* focused = juce::Component::getCurrentlyFocusedComponent();
    auto* anchor = focused != nullptr ? focused : centre.getComponent();
    juce::Component::SafePointer<juce::Component> returnKeyboardTo (anchor != nullptr ? anchor->getTopLevelComponent() : nullptr);

    window->setMessage (status);
    window->enterModalState (true);

    auto outcome = Outcome::finished;

    while (! shared->done.load())
    {
        if (cancelClicked && whenCancelled == WhenCancelled::abandonJob)
            break;

        showProgress();

        // Closed by someone else (all modal windows dismissed at once): as good as a click.
        if (! cancelClicked && ! window->isCurrentlyModal (false))
            requestStop();

        if (! juce::MessageManager::getInstance()->runDispatchLoopUntil (5))
        {
            // Quitting: messages are no longer dispatched, so stop waiting on the window.
            shared->shouldStop = true;

            if (whenCancelled == WhenCancelled::waitForJob)
                shared->ended.wait (-1);

            outcome = Outcome::quitting;
            break;
        }
    }

    // The last reading, so a finished job leaves the bar full.
    showProgress();

    if (outcome == Outcome::finished && cancelClicked)
        outcome = Outcome::cancelled;

    if (cancelButton != nullptr)
        cancelButton->onClick = nullptr;

    if (window->isCurrentlyModal (false))
        window->exitModalState (0);

    window->setVisible (false);

    // A window manager would hand the keyboard back to the window below; without one (or
    // with one that does not) the keys would reach nothing until the user clicked.
    if (returnKeyboardTo != nullptr && returnKeyboardTo->isShowing())
        if (auto* peer = returnKeyboardTo->getPeer())
            peer->grabFocus();

    return outcome;
}

int ModalWork::outstandingWorkers()
{
    return registry().outstanding();
}

void ModalWork::joinWorkers()
{
    registry().joinAll();
}
