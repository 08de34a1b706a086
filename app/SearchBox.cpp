/*
 * Lays a text field over the whole component and draws a faded search icon on top of it. The
 * field's left indent keeps the typed text clear of the icon.
 */
#include "SearchBox.h"
#include "BrandImages.h"
#include "LookAndFeel.h"

qcmp_SearchBox::qcmp_SearchBox (qobj_db& s)
    : store (s)
{
    juce::ignoreUnused (store);
    auto& entry = findBrandImage ("search");
    icon = juce::ImageCache::getFromMemory (entry.png, entry.byteCount);

    field.setFont (quorvel_laf::regularFont().withHeight (16.0f));
    field.setTextToShowWhenEmpty ("Search", juce::Colour (0xff9a9a9a));
    field.setIndents (28, 6);
    addAndMakeVisible (field);
}

void qcmp_SearchBox::resized()
{
    field.setBounds (getLocalBounds());
}

void qcmp_SearchBox::paintOverChildren (juce::Graphics& g)
{
    // Over the field, which would otherwise cover it.
    auto side = (float) juce::jmin (16, getHeight() - 8);
    // At height 32 the icon is 16 pixels at y = 8; below height 24 it shrinks.
    g.setOpacity (0.6f);
    g.drawImage (icon, { 7.0f, ((float) getHeight() - side) * 0.5f, side, side }, juce::RectanglePlacement::stretchToFit);
}
