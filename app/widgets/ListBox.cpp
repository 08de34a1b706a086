// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/widgets/ListBox.h"

// Makes a JUCE list box that fills its own background and overrides the base class's outline
// drawing with nothing.
qcmp_ListBox::qcmp_ListBox (const juce::String& name, juce::ListBoxModel* listModel)
    : juce::ListBox (name, listModel)
{
    setColour (juce::ListBox::backgroundColourId, juce::Colours::white);
    setColour (juce::ListBox::outlineColourId, juce::Colour (0xffbfbfbf));
    setOutlineThickness (0);
}

void qcmp_ListBox::paint (juce::Graphics& g)
{
    // Fixed white, so a different backgroundColourId would not show here.
    g.fillAll (juce::Colours::white);
}

void qcmp_ListBox::paintOverChildren (juce::Graphics&)
{
}
