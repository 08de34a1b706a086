// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>
#include "app/events/Callback.h"
#include "app/services/PasswordMap.h"

//==============================================================================
/** The embedded 136 x 136 picture of an animal of animal_names, matched
    ignoring letter case; an invalid image for any other name. */
juce::Image animalPicture (const juce::String& name);

/** The picture with every pixel's red, green and blue brightened by 0.4. */
juce::Image brightAnimalPicture (const juce::String& name);

//==============================================================================
/** One tile of the animal picker. Releasing the mouse after pressing on it
    copies its password to the clipboard and reports the choice. */
class qcmp_Animal : public juce::Component
{
public:
    /** onChosen is the container's callback and must outlive the tile. */
    qcmp_Animal (const juce::String& name, secret_text password, QVCallback* onChosen);
    ~qcmp_Animal() override;

    const juce::String& getAnimalName() const noexcept { return name; }

    /** The side of the drawn picture, in points: half the pictures' 136 pixels, so that a
        display scaled by 2 shows them pixel for pixel. Smaller when the tile is small. */
    static constexpr int pictureSide = 68;

    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;

    /** Return or Space choose the tile that has the keyboard focus. */
    bool keyPressed (const juce::KeyPress&) override;
    void focusGained (FocusChangeType) override;
    void focusLost (FocusChangeType) override;

    /** Copies the password and reports the choice, as a click does. */
    void choose();

private:
    juce::String name;
    secret_text password;
    QVCallback* onChosen;
    juce::Image image, brightImage;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (qcmp_Animal)
};
