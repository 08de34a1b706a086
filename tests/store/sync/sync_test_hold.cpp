// Quorvel tests — built into the test build of the program only: a sync that waits at a step.
// SPDX-License-Identifier: GPL-3.0-or-later
#include "store/sync/ServerSync.h"

namespace
{
    /** QUORVEL_SYNC_TEST_HOLD=step:file makes a sync reaching that step create the file
        and wait while it exists (a minute at most), so that a test can act meanwhile.
    */
    void holdForTests (const char* step)
    {
        const auto hold = juce::SystemStats::getEnvironmentVariable ("QUORVEL_SYNC_TEST_HOLD", {});

        if (hold.isEmpty() || ! hold.startsWith (juce::String (step) + ":"))
            return;

        const juce::File marker (hold.fromFirstOccurrenceOf (":", false, false));
        marker.create();

        for (int i = 0; i < 1200 && marker.exists(); ++i)
            juce::Thread::sleep (50);
    }

    const bool installed = [] {
        setSyncStepHook (holdForTests);
        return true;
    }();
}
