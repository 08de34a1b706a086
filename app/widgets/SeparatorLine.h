// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

//==============================================================================
/** A horizontal engraved line: a dark and a light stroke derived from one colour. */
class qcmp_SeparatorLine : public juce::Component
{
public:
    explicit qcmp_SeparatorLine (juce::Colour base);

    void paint (juce::Graphics&) override;

    juce::Colour getDarkColour() const noexcept { return dark; }
    juce::Colour getLightColour() const noexcept { return light; }

private:
    bool vertical = false;
    juce::Colour dark, light;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (qcmp_SeparatorLine)
};
