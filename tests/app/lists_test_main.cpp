// Entry of the list and dialog tests: JUCE's GUI subsystems for the whole run under
// the application's look-and-feel. Each test points HOME at its own folder.
#include <gtest/gtest.h>
#include <juce_gui_extra/juce_gui_extra.h>
#include "LookAndFeel.h"

int main (int argc, char** argv)
{
    testing::InitGoogleTest (&argc, argv);

    // Under X, JUCE ends the process on the first X error unless it believes it
    // runs a standalone app.
    juce::JUCEApplicationBase::createInstance = [] () -> juce::JUCEApplicationBase* { return nullptr; };

    int result = 0;

    {
        juce::ScopedJuceInitialiser_GUI gui;
        quorvel_laf laf;
        juce::LookAndFeel::setDefaultLookAndFeel (&laf);

        result = RUN_ALL_TESTS();

        juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
    }

    return result;
}
