// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/store/store_test_support.h"
#include "store/IconCatalogue.h"
#include <set>

namespace
{
    // name, identifier and picker position (0 = not offered), as the catalogue must hold them.
    const struct
    {
        const char* name;
        const char* id;
        int picker;
    } expectedEntries[] = {
        { "bitcoin", "8fdcd626d", 1 },
        { "cell_phone", "e25588611", 2 },
        { "chat_network", "b0d88b97b", 3 },
        { "cloud_connected_computers", "3ffd68998", 4 },
        { "cloud_network", "b37541ea4", 5 },
        { "confirm", "3ba68c99f", 0 },
        { "connected_computers", "a81bdaeb8", 6 },
        { "deny", "95a9bfa82", 0 },
        { "firewall", "276f5ce35", 7 },
        { "quorvel_fish", "e8d162bc4", 8 },
        { "internet", "f79f1552d", 9 },
        { "lock", "b1589844b", 10 },
        { "minus", "92fa6b605", 0 },
        { "monitor_lock", "5d2b4a882", 11 },
        { "personal_connections", "3c70ee7ea", 12 },
        { "plus", "9f836fb2d", 0 },
        { "rack", "d52abae8f", 13 },
        { "refresh", "f202a1429", 0 },
        { "satellite_dish", "c769a72fc", 14 },
        { "satellite_to_cloud", "0119a4f90", 15 },
        { "security_confirm", "539c45a5c", 16 },
        { "security_global", "77dc5c937", 17 },
        { "settings", "975c199bf", 0 },
        { "shopping", "587d11248", 18 },
        { "social_network", "c4a062ad7", 19 },
        { "wifi_signal", "a796f8607", 20 },
        { "wireless_router", "a12a8a35d", 21 },
    };

    // PNG stores its integers with the most significant byte first, so the bytes are put together
    // by hand and the result doesn't depend on the machine's byte order. Each byte is widened to
    // unsigned before the shift, because a plain byte promotes to a signed int and 0x80 shifted by
    // 24 would not fit. Example: 00 00 00 64 gives 100.
    juce::uint32 bigEndian (const unsigned char* p)
    {
        return ((juce::uint32) p[0] << 24) | ((juce::uint32) p[1] << 16) | ((juce::uint32) p[2] << 8) | p[3];
    }
}

TEST (IconCatalogue, HoldsTheTwentySevenEntriesInOrder)
{
    const auto& catalogue = iconCatalogue();
    // Fatal on purpose: the loop below indexes the catalogue up to 26 and would run past the end
    // of a shorter one.
    ASSERT_EQ (catalogue.size(), 27);

    for (int i = 0; i < 27; ++i)
    {
        EXPECT_EQ (catalogue[i].name, expectedEntries[i].name);
        EXPECT_EQ (catalogue[i].id, expectedEntries[i].id);
        EXPECT_EQ (catalogue[i].pickerPosition, expectedEntries[i].picker) << expectedEntries[i].name;
    }
}

TEST (IconCatalogue, FindsByExactIdOrName)
{
    // byId picks the lookup for each row, and an empty name means that nothing may be found. The
    // near misses (other case, one character short, trailing space, part of a name) show that
    // neither lookup trims, folds case or matches partially.
    const struct
    {
        const char* query;
        bool byId;
        const char* name;
    } cases[] = {
        { "e8d162bc4", true, "quorvel_fish" },
        { "E8D162BC4", true, "" },   // identifiers are lower case and match exactly
        { "e8d162bc", true, "" },
        { "e8d162bc4 ", true, "" },
        { "", true, "" },
        { "plus", false, "plus" },
        { "Plus", false, "" },
        { "fish", false, "" },
        { "", false, "" },
    };

    for (const auto& c : cases)
    {
        const auto entry = c.byId ? findIconById (c.query) : findIconByName (c.query);
        EXPECT_EQ (entry.name, c.name) << c.query;
        EXPECT_EQ (entry.isEmpty(), juce::String (c.name).isEmpty()) << c.query;

        if (entry.isEmpty())
        {
            // A failed lookup must yield a null picture as well as an empty entry, so a caller can
            // test either one.
            EXPECT_EQ (entry.pngData, nullptr) << c.query;
        }
    }

    // Position 0 keeps an entry out of the picker only; looking it up by name must still work.
    const auto plus = findIconByName ("plus");
    EXPECT_EQ (plus.id, "9f836fb2d");
    EXPECT_EQ (plus.pickerPosition, 0) << "the group picker never offers plus";
}

TEST (IconCatalogue, DefaultGroupIconsAndTheNewGroupIconExist)
{
    // Groups store the icon's identifier in ICON_ID, so dropping one of these from the catalogue
    // would leave groups pointing at no picture. The last element is the constant itself, so the
    // check follows it when it changes.
    for (auto* id : { "b0d88b97b", "8fdcd626d", "587d11248", "c4a062ad7", "d52abae8f", "c769a72fc", newGroupIconId })
        EXPECT_FALSE (findIconById (id).isEmpty()) << id;
}

TEST (IconCatalogue, PickerOffersTwentyOnePositionsOnce)
{
    std::set<int> positions;

    for (const auto& entry : iconCatalogue())
        if (entry.pickerPosition != 0)
        {
            // insert() reports false in second when the position is already in the set, so the
            // failure names the later of two entries sharing a position.
            EXPECT_TRUE (positions.insert (entry.pickerPosition).second) << entry.name;
        }

    // These three checks together prove that there are no gaps: 21 different whole numbers with
    // smallest 1 and largest 21 can only be 1 to 21. The 6 entries at position 0 make up the rest
    // of the 27.
    EXPECT_EQ (positions.size(), 21u);
    EXPECT_EQ (*positions.begin(), 1);
    EXPECT_EQ (*positions.rbegin(), 21);
}

TEST (IconCatalogue, EveryPictureIsADistinct100By100RgbaPng)
{
    std::set<std::string> pictures;

    for (const auto& entry : iconCatalogue())
    {
        ASSERT_NE (entry.pngData, nullptr) << entry.name;
        // 33 bytes are the 8-byte signature plus the complete IHDR chunk (4 length, 4 type, 13
        // data, 4 checksum). The assertion has to come before the reads at fixed offsets below,
        // which go up to byte 25.
        ASSERT_GT (entry.pngSize, 33) << entry.name;
        const auto* p = static_cast<const unsigned char*> (entry.pngData);

        EXPECT_EQ (std::string ((const char*) p, 8), std::string ("\x89PNG\r\n\x1a\n", 8)) << entry.name;
        EXPECT_EQ (std::string ((const char*) p + 12, 4), "IHDR") << entry.name;
        EXPECT_EQ (bigEndian (p + 16), 100u) << entry.name << " width";
        EXPECT_EQ (bigEndian (p + 20), 100u) << entry.name << " height";
        EXPECT_EQ (p[24], 8) << entry.name << " bit depth";
        EXPECT_EQ (p[25], 6) << entry.name << " colour type RGBA";

        // The set holds the whole file contents, so the same picture filed under two names fails
        // at its second entry.
        EXPECT_TRUE (pictures.insert (std::string ((const char*) p, (size_t) entry.pngSize)).second)
            << entry.name << " repeats another picture";
    }
}
