// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>
#include "app/style/BrandImages.h"

//==============================================================================
TEST (BrandImages, TwoEntriesOfTwoHundredSquarePixelsWithTheirDigestIds)
{
    auto all = allBrandImages();
    // Fatal, because the lines below index both entries.
    ASSERT_EQ (all.size(), 2);
    EXPECT_STREQ (all[0].name, "search");
    EXPECT_STREQ (all[1].name, "settings");

    for (auto& entry : all)
    {
        // Bytes that cannot be decoded give a null image whose width and height are 0, so the size
        // checks also report a broken picture.
        auto image = juce::ImageFileFormat::loadFrom (entry.png, (size_t) entry.byteCount);
        EXPECT_EQ (image.getWidth(), 200) << entry.name;
        EXPECT_EQ (image.getHeight(), 200) << entry.name;
        EXPECT_TRUE (image.hasAlphaChannel()) << entry.name;
        EXPECT_EQ (juce::String (entry.id).length(), 9);
        EXPECT_TRUE (juce::String (entry.id).containsOnly ("0123456789abcdef"));
    }

    EXPECT_EQ (findBrandImage ("settings").id, all[1].id);
    // The lookup is case-sensitive, and a name without a match yields an entry whose png is null,
    // which callers have to test for.
    EXPECT_EQ (findBrandImage ("Settings").png, nullptr);
    EXPECT_EQ (findBrandImage ("").png, nullptr);
}
