// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/editors/Complexity.h"
#include "app/style/LookAndFeel.h"

qcmp_Complexity::qcmp_Complexity()
    : juce::Button ("Complexity")
{
    // The button listens to itself, so a click reaches buttonClicked and steps the level.
    addListener (this);
}

qcmp_Complexity::~qcmp_Complexity()
{
    removeListener (this);
}

void qcmp_Complexity::setLevel (int newLevel)
{
    // Stored without a range check: a level outside 1 to 3 is shown as "?" until a click brings it
    // back to 1.
    level = newLevel;
    repaint();
}

juce::String qcmp_Complexity::levelText (int l)
{
    switch (l)
    {
        case 1: return "Normal";
        case 2: return "Intermediate";
        case 3: return "Advanced";
        default: return "?";
    }
}

juce::Colour qcmp_Complexity::levelColour (int l)
{
    const juce::Colour base (0xff58baee);

    switch (l)
    {
        case 2: return base.darker (0.2f);
        case 3: return base.darker (0.5f);
        default: return base;
    }
}

int qcmp_Complexity::thumbX (int l, int width)
{
    // Two pixels are kept free on each side and the thumb takes half of the rest. For width 160
    // that is 156 and 78, so the left edges are 2, 41 and 80, and at level 3 the thumb ends at
    // 158.
    auto iw = juce::jmax (width - 4, 0);
    auto t = iw / 2;

    switch (l)
    {
        case 1: return 2;
        case 2: return t / 2 + 2;
        case 3: return iw - t + 2;
        default: return 0;
    }
}

void qcmp_Complexity::buttonClicked (juce::Button*)
{
    // 1 goes to 2 and 2 to 3; 3 and any level out of range go to 1.
    setLevel (level >= 3 || level < 1 ? 1 : level + 1);
}

void qcmp_Complexity::paintButton (juce::Graphics& g, bool isMouseOver, bool)
{
    auto w = getWidth(), h = getHeight();
    auto corner = (float) h / 2.0f;

    auto pill = juce::Colour (quorvel_palette::lightGrey).brighter (1.2f);

    if (isMouseOver)
        pill = pill.brighter (2.0f);

    g.setColour (pill);
    g.fillRoundedRectangle (0.0f, 0.0f, (float) w, (float) h, corner);
    g.setColour (pill.darker (0.2f));
    g.drawRoundedRectangle (0.0f, 0.0f, (float) w, (float) h, corner, 1.0f);

    auto colour = levelColour (level);
    // Clamped at zero, so a button under 4 pixels yields no negative sizes.
    auto iw = juce::jmax (w - 4, 0), ih = juce::jmax (h - 4, 0);
    auto t = iw / 2;
    auto x = thumbX (level, w);

    juce::Rectangle<float> thumb ((float) x, 2.0f, (float) t, (float) ih);
    g.setGradientFill (juce::ColourGradient (colour, 0.0f, 0.0f, colour.brighter (0.5f), (float) t, (float) t, true));
    g.fillRoundedRectangle (thumb, corner);
    g.setColour (colour.brighter (2.0f));
    g.drawRoundedRectangle (thumb, corner, 2.0f);

    // Readable at a glance: bold, as large as the thumb allows, dark on the light level-1
    // blue and white on the darker ones.
    g.setColour (level == 2 || level == 3 ? juce::Colours::white : juce::Colour (0xff10324a));
    // At height 27 the thumb is 23 high, giving 23 * 0.6 = 13.8, just under the limit of 14.
    g.setFont (quorvel_laf::boldFont().withHeight (juce::jlimit (9.0f, 14.0f, (float) ih * 0.6f)));
    // One line only: a long name such as "Intermediate" may be squeezed to 75% of its width before
    // it is cut short.
    g.drawFittedText (levelText (level), x + 3, 2, juce::jmax (t - 6, 0), ih, juce::Justification::centred, 1, 0.75f);

    // Drawn last, so the thumb cannot cover the focus mark.
    if (hasKeyboardFocus (false))
        quorvel_laf::drawFocusMark (g, getLocalBounds().toFloat());
}
