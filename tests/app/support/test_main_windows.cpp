// SPDX-License-Identifier: GPL-3.0-or-later
// GoogleTest entry for the desktop's Windows platform tests: JUCE's message loop and GUI
// subsystems live for the whole run (the hand-over and the clipboard clearing run on them).
#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

int main (int argc, char** argv)
{
    testing::InitGoogleTest (&argc, argv);
    juce::ScopedJuceInitialiser_GUI gui;
    return RUN_ALL_TESTS();
}
