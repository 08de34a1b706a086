// SPDX-License-Identifier: GPL-3.0-or-later
// One job on a worker thread behind a modal progress window that only its button can cancel.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>
#include "app/widgets/ProgressEstimate.h"
#include <atomic>
#include <functional>
#include <memory>

//==============================================================================
/**
    Runs one job on a worker thread behind a modal progress window: a title, a
    status line, a bar (indeterminate unless the job reports how far it has
    come) and a cancel button.

    Only a click on the button cancels. The window takes no keys, so Escape,
    Return (the key that started the run) or a key held down cannot throw a
    long run away.

    The worker is never killed, and the message thread never blocks on it
    while the user waits. Cancelling sets the flag the job is given; then:
    - waitForJob: the job checks the flag and returns early. The window stays
      up, its button disabled, until the job has returned, so whatever the job
      uses may live on the caller's stack.
    - abandonJob: the job cannot stop (the generation core has no way to be
      interrupted). The window closes at once and the worker carries on alone:
      the job must own, or share ownership of, everything it touches.

    Every worker is joined, never detached: finished ones when the next run
    starts, the rest by joinWorkers(), which the application calls before it
    tears anything down.
*/
class ModalWork
{
public:
    enum class WhenCancelled
    {
        waitForJob,
        abandonJob
    };

    enum class Outcome
    {
        finished,    // the job returned without being asked to stop
        cancelled,   // the button was clicked while the job ran
        quitting     // the application is quitting; the job was asked to stop
    };

    /** The flag is set when the job should stop; it may be ignored only by an
        abandonJob job. */
    using Job = std::function<void (const std::atomic<bool>& shouldStop)>;

    ModalWork (const juce::String& title, const juce::String& status, WhenCancelled whenCancelled,
               juce::Component* centreAround = nullptr);
    ~ModalWork();

    /** Starts the job on a worker, shows the window modally and dispatches
        messages until the run is over. Call once, on the message thread. */
    Outcome run (Job job);

    /** Where the bar learns how far the job has come: read on the message thread
        while the window is up, a fraction from 0 to 1, or below 0 while not known
        (the bar then stays indeterminate). Without one the bar is indeterminate.
        The bar shows the share done and an estimate of the time left. */
    void setProgressSource (std::function<double()> fractionDone);

    /** The progress window; it exists from construction on. */
    juce::AlertWindow& getWindow() noexcept { return *window; }
    juce::Button* getCancelButton() const noexcept { return cancelButton; }

    /** What the bar shows now: the fraction (below 0: indeterminate) and its text. */
    double getProgress() const noexcept { return progress; }
    juce::String getProgressText() const { return estimate.text(); }

    //==============================================================================
    /** Workers still running, including those whose run was abandoned. */
    static int outstandingWorkers();

    /** Blocks until every worker has ended. */
    static void joinWorkers();

    struct Shared;

private:
    void showProgress();

    struct KeySink : juce::KeyListener
    {
        bool keyPressed (const juce::KeyPress&, juce::Component*) override { return true; }
    };

    const juce::String status;
    const WhenCancelled whenCancelled;
    juce::Component::SafePointer<juce::Component> centre;
    double progress = -1.0;
    std::function<double()> progressSource;
    qobj_progress_estimate estimate;
    juce::ProgressBar* bar = nullptr;
    KeySink keySink;
    std::unique_ptr<juce::AlertWindow> window;
    juce::Button* cancelButton = nullptr;
    bool used = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ModalWork)
};
