// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>
#include "app/shell/Tray.h"
#include "store/IconCatalogue.h"

//==============================================================================
TEST (TrayIcon, SilhouetteIsFlatLightBlueWhereverThePictureIsNotTransparent)
{
    // The second argument of silhouette's input matters only by alpha: the four pixels run from
    // fully clear through barely visible and half opaque to solid, so the cut-off between clear
    // and filled is pinned down.
    juce::Image source (juce::Image::ARGB, 4, 1, true);
    source.setPixelAt (0, 0, juce::Colours::transparentBlack);
    // Alpha 1 of 255 is the lowest that still counts as visible, and it must come out fully
    // opaque.
    source.setPixelAt (1, 0, juce::Colour (0x01000000));
    source.setPixelAt (2, 0, juce::Colour (0x80FF0000));
    source.setPixelAt (3, 0, juce::Colours::white);

    auto flat = qcmp_Tray::silhouette (source);
    EXPECT_EQ (flat.getPixelAt (0, 0).getAlpha(), 0);

    for (int x = 1; x < 4; ++x)
        EXPECT_EQ (flat.getPixelAt (x, 0), juce::Colour (0xFF5BBAED)) << x;

    EXPECT_EQ (source.getPixelAt (3, 0), juce::Colours::white);   // the source is untouched

    auto fish = findIconByName ("quorvel_fish");
    auto logo = juce::ImageCache::getFromMemory (fish.pngData, fish.pngSize);
    // An undecodable picture would have no pixels, and the loops below would then pass without
    // comparing anything.
    ASSERT_TRUE (logo.isValid());
    auto tray = qcmp_Tray::silhouette (logo);

    for (int y = 0; y < logo.getHeight(); ++y)
        for (int x = 0; x < logo.getWidth(); ++x)
            ASSERT_EQ (tray.getPixelAt (x, y).getAlpha() == 0, logo.getPixelAt (x, y).getAlpha() == 0) << x << "," << y;
}
