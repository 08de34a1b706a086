// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/widgets/SeparatorLine.h"

// Fixes the two colours at construction and paints them as neighbouring strokes around the
// vertical middle.
qcmp_SeparatorLine::qcmp_SeparatorLine (juce::Colour base)
    : dark (base.darker (0.2f)),
      light (base.brighter (0.5f))
{
}

void qcmp_SeparatorLine::paint (juce::Graphics& g)
{
    juce::ignoreUnused (vertical);   // only the horizontal form is in use
    auto w = (float) getWidth();
    auto mid = getHeight() / 2;

    g.setColour (dark);
    g.drawLine (0.0f, (float) (mid - 1), w, (float) (mid - 1), 2.0f);
    g.setColour (light);
    // Drawn second because both strokes are 2 thick but 1 apart, so light covers dark's lower
    // half.
    g.drawLine (0.0f, (float) mid, w, (float) mid, 2.0f);
}
