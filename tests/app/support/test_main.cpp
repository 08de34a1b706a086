// SPDX-License-Identifier: GPL-3.0-or-later
// GoogleTest entry for the desktop tests: JUCE's GUI subsystems live for the
// whole run, under the application's look-and-feel, with HOME in a fresh folder
// so that nothing touches the user's real settings or database.
#include <gtest/gtest.h>
#include <juce_gui_extra/juce_gui_extra.h>
#include "app/style/LookAndFeel.h"
#include "app/widgets/ModalWork.h"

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
    return result;
}
