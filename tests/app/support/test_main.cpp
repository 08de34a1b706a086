// SPDX-License-Identifier: GPL-3.0-or-later
// GoogleTest entry for the desktop tests: JUCE's GUI subsystems live for the
// whole run, under the application's look-and-feel, with HOME in a fresh folder
// so that nothing touches the user's real settings or database.
#include <gtest/gtest.h>
#include <juce_gui_extra/juce_gui_extra.h>
#include "app/style/LookAndFeel.h"
#include "app/widgets/ModalWork.h"

#include <cstdio>
#include <cstdlib>
#include <string>

int main (int argc, char** argv)
{
    testing::InitGoogleTest (&argc, argv);

    std::string home = "/tmp/quorvel-apptest-XXXXXX";

    if (mkdtemp (home.data()) == nullptr)
        return 2;

    setenv ("HOME", home.c_str(), 1);

    // Under X, JUCE ends the process on the first X error unless it believes it
    // runs a standalone app.
    juce::JUCEApplicationBase::createInstance = []() -> juce::JUCEApplicationBase* { return nullptr; };

    int result = 0;

    {
        juce::ScopedJuceInitialiser_GUI gui;
        quorvel_laf laf;
        juce::LookAndFeel::setDefaultLookAndFeel (&laf);

        result = RUN_ALL_TESTS();

        // Abandoned runs end before JUCE and OpenSSL go.
        ModalWork::joinWorkers();

        juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
    }

    juce::File (home).deleteRecursively();

    // A case that skipped (one that needs root, say) did not test its behaviour: with no
    // failure, the run ends with the status ctest shows as skipped rather than passed.
    constexpr int skippedStatus = 77;
    const auto skipped = testing::UnitTest::GetInstance()->skipped_test_count();

    if (result == 0 && skipped > 0)
    {
        std::printf ("%d case(s) skipped: the run counts as skipped\n", skipped);
        return skippedStatus;
    }

    return result;
}
