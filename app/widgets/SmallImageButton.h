// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

//==============================================================================
/** An image button that takes its picture from PNG bytes and counts a click
    anywhere in its bounds, transparent pixels included. */
class qcmp_SmallImageButton : public juce::ImageButton
{
public:
    qcmp_SmallImageButton();

    /** Decodes the PNG (through JUCE's image cache) and uses it for every state. */
    void setImage (const void* pngData, int byteCount);

    const juce::Image& getImage() const noexcept { return image; }

    bool hitTest (int x, int y) override;

    /** The picture, framed by the focus mark while the button has the keyboard. */
    void paintButton (juce::Graphics&, bool isMouseOver, bool isButtonDown) override;

private:
    juce::Image image;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (qcmp_SmallImageButton)
};
