// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/shell/Tray.h"
#include "store/IconCatalogue.h"
#include "app/style/LookAndFeel.h"

// Builds a flat one-colour tray icon from the catalogue's logo, and raises the window it was given
// when the icon is pressed. The window is held by reference, so it must outlive the icon.
qcmp_Tray::qcmp_Tray (juce::Component& mainWindow)
    : window (mainWindow)
{
    auto entry = findIconByName ("quorvel_fish");
    auto logo = juce::ImageCache::getFromMemory (entry.pngData, entry.pngSize);

    if (logo.isValid())
    {
        auto flat = silhouette (logo);
        setIconImage (flat, flat);
    }

    setIconTooltip ("Quorvel");
}

juce::Image qcmp_Tray::silhouette (const juce::Image& source)
{
    // convertedToFormat hands back the same shared pixels when the source is already ARGB, so
    // without createCopy the cached logo would be recoloured too.
    auto copy = source.convertedToFormat (juce::Image::ARGB).createCopy();
    const juce::Colour blue (quorvel_palette::lightAccentBlue);
    const juce::Image::BitmapData pixels (copy, juce::Image::BitmapData::readWrite);

    for (int y = 0; y < copy.getHeight(); ++y)
        for (int x = 0; x < copy.getWidth(); ++x)
            if (pixels.getPixelColour (x, y).getAlpha() != 0)
                pixels.setPixelColour (x, y, blue);

    return copy;
}

void qcmp_Tray::mouseDown (const juce::MouseEvent&)
{
    window.setVisible (true);
    window.toFront (true);
}
