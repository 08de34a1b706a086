/*
 * Draws a titled panel whose close button reports to the callback the panel owns. The panel does
 * not remove itself; that is left to whoever receives the result.
 */
#include "Settings.h"
#include "LookAndFeel.h"

qcmp_Settings::qcmp_Settings (std::unique_ptr<QVCallback> onDone)
    : callback (std::move (onDone))
{
    closeButton.style = 1;
    closeButton.addListener (this);
    addAndMakeVisible (closeButton);
}

qcmp_Settings::~qcmp_Settings()
{
    closeButton.removeListener (this);
}

void qcmp_Settings::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (quorvel_palette::controlBackground));
    g.setColour (juce::Colour (quorvel_palette::labelText));
    g.setFont (quorvel_laf::boldFont().withHeight (22.0f));
    g.drawText ("Settings", 20, 16, getWidth() - 40, 30, juce::Justification::centredLeft, true);
}

void qcmp_Settings::resized()
{
    // Anchored to the bottom right corner, 20 pixels from the right edge and 18 from the bottom.
    closeButton.setBounds (getWidth() - 120, getHeight() - 50, 100, 32);
}

void qcmp_Settings::buttonClicked (juce::Button*)
{
    // 2: closed without storing anything.
    if (callback != nullptr)
        callback->modalStateFinished (2);
}
