// SPDX-License-Identifier: GPL-3.0-or-later
// The built-in site table: 548 distinct host names with a decodable picture each.
#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>
#include "app/editors/SiteIconTable.h"
#include <algorithm>
#include <cstring>
#include <map>
#include <set>

// Checks a compiled-in array of name and picture entries, walking the whole array once per test.
// The first test collects the names in a set, so a repeated name shows up as a set smaller than
// the table. The second counts by pointer how many entries use each picture and then looks closely
// at a pointer that occurs more than once. Both loops put the current name in a SCOPED_TRACE, so a
// failure tells which entry it concerns.
TEST (SiteTable, NamesAreDistinctShortHostNames)
{
    std::set<std::string> names;

    for (const auto& site : siteIconTable)
    {
        const juce::String name (site.name);
        SCOPED_TRACE (name);
        EXPECT_GE (name.length(), 4);
        EXPECT_LE (name.length(), 22);
        EXPECT_TRUE (name.containsOnly ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-."));
        EXPECT_TRUE (name.contains ("."));
        EXPECT_FALSE (name.startsWith (".") || name.endsWith (".") || name.startsWith ("-"));
        names.insert (site.name);
    }

    EXPECT_EQ (names.size(), (size_t) siteIconTableSize);
    EXPECT_EQ (sizeof (siteIconTable) / sizeof (siteIconTable[0]), (size_t) 548);
}

TEST (SiteTable, EveryPictureDecodesAndSitesWithoutOneShareATransparentOne)
{
    // Keyed by address, not by content: two entries with equal bytes stored twice would count as
    // two pictures.
    std::map<const unsigned char*, int> uses;
    std::map<int, int> sizes;

    for (const auto& site : siteIconTable)
    {
        SCOPED_TRACE (site.name);
        ASSERT_NE (site.icon, nullptr);
        // Must hold before the memcmp below, which reads 8 bytes; ASSERT leaves the test here if
        // the data is too short.
        ASSERT_GT (site.iconSize, 8u);
        EXPECT_EQ (std::memcmp (site.icon, "\x89PNG\r\n\x1a\n", 8), 0);

        auto image = juce::PNGImageFormat::loadFrom (site.icon, (size_t) site.iconSize);
        ASSERT_TRUE (image.isValid());
        EXPECT_EQ (image.getWidth(), image.getHeight());
        ++sizes[image.getWidth()];
        ++uses[site.icon];
    }

    // Exactly one picture is shared, by 120 sites, and it is transparent 16 x 16.
    int sharedCount = 0;

    for (const auto& [icon, count] : uses)
    {
        if (count == 1)
            continue;

        ++sharedCount;
        EXPECT_EQ (count, 120);
        // The map keeps only the address, so the byte count comes from the first entry using it.
        // The search cannot miss, as the keys were taken from this same table.
        const auto& site = *std::find_if (std::begin (siteIconTable), std::end (siteIconTable),
                                          [icon = icon] (const site_icon_entry& e) { return e.icon == icon; });
        auto image = juce::PNGImageFormat::loadFrom (site.icon, (size_t) site.iconSize);
        EXPECT_EQ (image.getWidth(), 16);

        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x)
                EXPECT_EQ (image.getPixelAt (x, y).getAlpha(), 0);
    }

    EXPECT_EQ (sharedCount, 1);
    EXPECT_GT (sizes[16], 400);
    EXPECT_GT (sizes[32], 0);

    // The monogram pictures show something: an opaque centre.
    auto google = juce::PNGImageFormat::loadFrom (siteIconTable[0].icon, (size_t) siteIconTable[0].iconSize);
    EXPECT_EQ (google.getPixelAt (8, 2).getAlpha(), 255);
    EXPECT_EQ (google.getPixelAt (0, 0).getAlpha(), 0);
}
