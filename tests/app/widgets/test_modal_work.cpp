// SPDX-License-Identifier: GPL-3.0-or-later
// The modal work helper: only the button cancels, jobs that can stop are waited for,
// jobs that cannot are left to finish alone, and every worker is joined.
#include <gtest/gtest.h>
#include "app/widgets/ModalWork.h"
#include "tests/app/support/test_util.h"

#include <atomic>
#include <thread>

namespace
{
    bool hasDisplay()
    {
        return juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() != nullptr;
    }

    /** Calls action once the window is up (on the message thread, inside run()). */
    void whenShown (ModalWork& work, std::function<void()> action)
    {
        auto attempt = std::make_shared<std::function<void()>>();
        *attempt = [&work, action, attempt] {
            if (work.getWindow().isCurrentlyModal (false) && work.getWindow().isShowing())
                action();
            else
                juce::Timer::callAfterDelay (10, *attempt);
        };
        juce::Timer::callAfterDelay (10, *attempt);
    }

    /** A key as the operating system delivers it: to a window's peer, which hands
        it to the focused component or, while a modal window is up, to that. */
    void press (juce::Component& inWindow, const juce::KeyPress& key)
    {
        if (auto* peer = inWindow.getPeer())
            peer->handleKeyPress (key);
        else
            ADD_FAILURE() << "no peer to send the key to";
    }

    const juce::KeyPress keys[] = {
        juce::KeyPress (juce::KeyPress::escapeKey),
        juce::KeyPress (juce::KeyPress::returnKey),
        juce::KeyPress (juce::KeyPress::returnKey),   // a double press or key repeat
        juce::KeyPress (juce::KeyPress::spaceKey),
        juce::KeyPress ('c', juce::ModifierKeys::altModifier, 'c'),
    };

    struct ModalWorkTest : testing::Test
    {
        void SetUp() override
        {
            if (! hasDisplay())
                GTEST_SKIP() << "the progress window needs a display";
        }

        void TearDown() override
        {
            ModalWork::joinWorkers();
        }
    };
}

//==============================================================================
TEST_F (ModalWorkTest, KeysNeverCancelTheButtonAsksTheJobToStopAndTheRunWaitsForIt)
{
    // The window the run was started from, with the focus in a text field, as the
    // generator dialog has it when Return starts a generation.
    juce::Component owner;
    juce::TextEditor field;
    owner.setSize (300, 200);
    field.setBounds (10, 10, 200, 24);
    owner.addAndMakeVisible (field);
    owner.addToDesktop (juce::ComponentPeer::windowHasTitleBar);
    owner.setVisible (true);
    field.grabKeyboardFocus();

    ModalWork work ("Working...", "Counting sheep", ModalWork::WhenCancelled::waitForJob, &owner);

    EXPECT_EQ (work.getWindow().getName(), "Working...");
    ASSERT_NE (work.getCancelButton(), nullptr);
    EXPECT_EQ (work.getCancelButton()->getButtonText(), "Cancel");

    std::atomic<bool> sawStop { false }, returned { false }, timedOut { false };
    bool runningAfterKeys = false, modalAfterKeys = false, enabledAfterKeys = false;
    bool disabledAfterClick = false;
    juce::String message;

    whenShown (work, [&] {
        message = work.getWindow().getDescription();

        for (const auto& key : keys)
            press (owner, key);   // to the window the run came from

        for (const auto& key : keys)
            press (work.getWindow(), key);   // to the progress window itself

        // And to the button, should it hold the focus.
        work.getCancelButton()->grabKeyboardFocus();

        for (const auto& key : keys)
            press (work.getWindow(), key);

        juce::Timer::callAfterDelay (300, [&] {
            runningAfterKeys = ! returned.load() && ! sawStop.load();
            modalAfterKeys = work.getWindow().isCurrentlyModal (false);
            enabledAfterKeys = work.getCancelButton()->isEnabled();

            work.getCancelButton()->triggerClick();
            test_util::dispatchFor (20);
            disabledAfterClick = ! work.getCancelButton()->isEnabled() && work.getWindow().isCurrentlyModal (false);
        });
    });

    const auto outcome = work.run ([&] (const std::atomic<bool>& shouldStop) {
        const auto deadline = juce::Time::getMillisecondCounter() + 20000;

        while (! shouldStop.load())
        {
            if (juce::Time::getMillisecondCounter() > deadline)
            {
                timedOut = true;
                break;
            }

            std::this_thread::sleep_for (std::chrono::milliseconds (2));
        }

        sawStop = shouldStop.load();

        // Stopping takes a moment (a rollback, say): the window must wait for it.
        std::this_thread::sleep_for (std::chrono::milliseconds (200));
        returned = true;
    });

    EXPECT_TRUE (message.contains ("Counting sheep")) << message;
    EXPECT_TRUE (runningAfterKeys);
    EXPECT_TRUE (modalAfterKeys);
    EXPECT_TRUE (enabledAfterKeys);
    EXPECT_TRUE (disabledAfterClick);
    EXPECT_FALSE (timedOut.load());
    EXPECT_EQ (outcome, ModalWork::Outcome::cancelled);
    EXPECT_TRUE (sawStop.load());
    EXPECT_TRUE (returned.load());   // run() came back only after the job
    EXPECT_FALSE (work.getWindow().isCurrentlyModal (false));
    EXPECT_FALSE (work.getWindow().isVisible());

    ModalWork::joinWorkers();
    EXPECT_EQ (ModalWork::outstandingWorkers(), 0);
}

TEST_F (ModalWorkTest, AJobThatCannotStopIsLeftToFinishAloneAndJoinedLater)
{
    struct Shared
    {
        juce::WaitableEvent release;
        std::atomic<bool> finished { false }, stopWasAsked { false };
    };

    auto shared = std::make_shared<Shared>();
    bool enabledAtClick = false;

    auto outcome = ModalWork::Outcome::finished;

    {
        ModalWork work ("Please wait.", "Regenerating password...", ModalWork::WhenCancelled::abandonJob);

        whenShown (work, [&] {
            for (const auto& key : keys)
                press (work.getWindow(), key);

            // Still untouched by the keys when the button is clicked.
            test_util::dispatchFor (100);
            enabledAtClick = work.getCancelButton()->isEnabled();
            work.getCancelButton()->triggerClick();
        });

        outcome = work.run ([shared] (const std::atomic<bool>& shouldStop) {
            shared->release.wait (20000);
            shared->stopWasAsked = shouldStop.load();
            shared->finished = true;
        });

        EXPECT_FALSE (work.getWindow().isVisible());
    }

    EXPECT_TRUE (enabledAtClick);
    EXPECT_EQ (outcome, ModalWork::Outcome::cancelled);

    // The window is gone, the worker still runs with what it shares.
    EXPECT_FALSE (shared->finished.load());
    EXPECT_EQ (ModalWork::outstandingWorkers(), 1);

    shared->release.signal();
    ModalWork::joinWorkers();
    EXPECT_EQ (ModalWork::outstandingWorkers(), 0);
    EXPECT_TRUE (shared->finished.load());
    EXPECT_TRUE (shared->stopWasAsked.load());
}

TEST_F (ModalWorkTest, AJobThatEndsClosesTheWindowAndAClickAfterwardsChangesNothing)
{
    for (auto mode : { ModalWork::WhenCancelled::waitForJob, ModalWork::WhenCancelled::abandonJob })
    {
        SCOPED_TRACE (mode == ModalWork::WhenCancelled::waitForJob ? "waitForJob" : "abandonJob");
        ModalWork work ("Working...", {}, mode);
        std::atomic<int> calls { 0 };

        EXPECT_EQ (work.run ([&] (const std::atomic<bool>& shouldStop) {
            EXPECT_FALSE (shouldStop.load());
            std::this_thread::sleep_for (std::chrono::milliseconds (50));
            ++calls;
        }),
                   ModalWork::Outcome::finished);

        EXPECT_EQ (calls.load(), 1);
        EXPECT_FALSE (work.getWindow().isCurrentlyModal (false));
        EXPECT_FALSE (work.getWindow().isVisible());

        work.getCancelButton()->triggerClick();
        test_util::dispatchFor (20);
        EXPECT_EQ (calls.load(), 1);
    }

    ModalWork::joinWorkers();
    EXPECT_EQ (ModalWork::outstandingWorkers(), 0);
}

//==============================================================================
TEST (ProgressEstimate, ShareDoneAndTimeLeftFromTheRateSinceTheFirstReading)
{
    struct reading
    {
        double fraction, seconds;
        const char* text;
    };

    const std::vector<std::vector<reading>> runs {
        { { -1.0, 0.0, "" } },
        { { 0.0, 10.0, "0% - estimating the time left" } },
        // Less than a quarter of a second of readings: no estimate yet.
        { { 0.0, 10.0, "" }, { 0.1, 10.2, "10% - estimating the time left" } },
        { { 0.0, 10.0, "" }, { 0.005, 10.5, "0% - estimating the time left" } },
        // Half a second is enough: a fifth done, 2 s for the rest.
        { { 0.0, 10.0, "" }, { 0.2, 10.5, "20% - about 2 s left" } },
        // A fifth in 2 s: 8 s for the rest, whenever the first reading came.
        { { 0.0, 10.0, "" }, { 0.2, 12.0, "20% - about 8 s left" } },
        { { 0.1, 0.0, "" }, { 0.2, 1.0, "" }, { 0.5, 4.0, "50% - about 5 s left" } },
        // Minutes once it is a minute or more.
        { { 0.0, 0.0, "" }, { 0.01, 3.0, "1% - about 5 min left" } },
        { { 0.0, 0.0, "" }, { 1.0, 30.0, "100%" } },
    };

    for (const auto& run : runs)
    {
        qobj_progress_estimate estimate;

        for (const auto& r : run)
            estimate.update (r.fraction, r.seconds);

        EXPECT_EQ (estimate.text(), run.back().text);
    }

    EXPECT_EQ (qobj_progress_estimate::describeTimeLeft (0.2), "about 1 s left");
    EXPECT_EQ (qobj_progress_estimate::describeTimeLeft (59.0), "about 59 s left");
    EXPECT_EQ (qobj_progress_estimate::describeTimeLeft (150.0), "about 3 min left");
}
