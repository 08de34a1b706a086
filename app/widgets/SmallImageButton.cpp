// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/widgets/SmallImageButton.h"
#include "app/style/LookAndFeel.h"

// Shows one cached picture for every button state, takes clicks across the whole square, and lays
// a focus mark over the picture while the button itself has the keyboard.
qcmp_SmallImageButton::qcmp_SmallImageButton()
    : juce::ImageButton (juce::String())
{
}

void qcmp_SmallImageButton::setImage (const void* pngData, int byteCount)
{
    image = juce::ImageCache::getFromMemory (pngData, byteCount);

    // The button keeps its size and the picture scales to fit, proportions kept. Opacity tells
    // idle (0.7) from hovered or pressed (1.0).
    setImages (false, true, true,
               image, 0.7f, juce::Colours::transparentBlack,
               image, 1.0f, juce::Colours::transparentBlack,
               image, 1.0f, juce::Colours::transparentBlack,
               0.5f);
}

bool qcmp_SmallImageButton::hitTest (int, int)
{
    // Small icons are mostly transparent; the whole square should react.
    return true;
}

void qcmp_SmallImageButton::paintButton (juce::Graphics& g, bool isMouseOver, bool isButtonDown)
{
    juce::ImageButton::paintButton (g, isMouseOver, isButtonDown);

    if (hasKeyboardFocus (false))
        quorvel_laf::drawFocusMark (g, getLocalBounds().toFloat());
}
