// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/store/store_test_support.h"
#include "store/SettingsStore.h"

namespace
{
    // Returns at most n bytes from the start of the file; a shorter file gives a shorter string,
    // so comparing with a four-letter mark fails cleanly instead of reading past the data.
    std::string firstBytes (const juce::File& file, size_t n)
    {
        juce::MemoryBlock data;
        file.loadFileAsData (data);
        return std::string (static_cast<const char*> (data.getData()), juce::jmin (n, data.getSize()));
    }
}

TEST (SettingsStore, FileLivesUnderConfigAndUsesTheCompressedBinaryFormat)
{
    // Has to exist before the first settings call, since the expected path is built from its
    // folder.
    ScopedHome home;
    const auto expected = home.home.folder.getChildFile (".config/Quorvel V1/Quorvel V1");
    EXPECT_EQ (settingsFile(), expected);
    EXPECT_FALSE (expected.exists()) << "reading alone creates nothing";
    EXPECT_EQ (readSetting ("first.run"), juce::String());

    writeSetting ("first.run", "1");

    ASSERT_TRUE (expected.existsAsFile());
    // JUCE's compressed binary properties start with the magic number "CPRP".
    EXPECT_EQ (firstBytes (expected, 4), "CPRP");
}

TEST (SettingsStore, UnknownKeysReadEmptyAndWritesAreVisibleAtOnce)
{
    ScopedHome home;

    // The values cover plain digits, a non-ASCII letter with quotation marks, a zero and a
    // negative number; each has to come back as the same text.
    const struct
    {
        const char* key;
        juce::String value;
    } writes[] = {
        { setting_keys::defaultPasswordLength, "16" },
        { setting_keys::enterpriseServer, juce::String::fromUTF8 ("s\xc3\xa9rver \"one\"") },
        { setting_keys::firstRun, "0" },
        { setting_keys::mainWindowX, "-20" },
    };

    for (const auto& w : writes)
    {
        // Read before the write, to show that the value found afterwards comes from this write.
        EXPECT_EQ (readSetting (w.key), juce::String()) << w.key;
        writeSetting (w.key, w.value);
        EXPECT_EQ (readSetting (w.key), w.value) << w.key;
    }

    // Earlier writes survive later ones; key names are case-sensitive.
    for (const auto& w : writes)
        EXPECT_EQ (readSetting (w.key), w.value) << w.key;

    EXPECT_EQ (readSetting ("FIRST.RUN"), juce::String());
    EXPECT_EQ (readSetting ("never.written"), juce::String());

    // A number is stored as its decimal text, so 3 reads back as "3", and a later write to the
    // same key replaces it.
    writeSetting (setting_keys::defaultComplexity, 3);
    EXPECT_EQ (readSetting (setting_keys::defaultComplexity), "3");
    writeSetting (setting_keys::defaultComplexity, "2");
    EXPECT_EQ (readSetting (setting_keys::defaultComplexity), "2");
}

TEST (SettingsStore, BooleanSettingsCountOnlyOneAsSet)
{
    ScopedHome home;

    EXPECT_FALSE (isSettingSet (setting_keys::closeToTray)) << "missing counts as 0";

    // The stored text is compared as a whole: "11" merely starts with a 1, and " 1" would count as
    // 1 if it were trimmed or parsed as a number.
    const struct
    {
        const char* stored;
        bool set;
    } cases[] = {
        { "1", true },
        { "0", false },
        { "", false },
        { "true", false },
        { "11", false },
        { " 1", false },
    };

    for (const auto& c : cases)
    {
        writeSetting (setting_keys::closeToTray, c.stored);
        EXPECT_EQ (isSettingSet (setting_keys::closeToTray), c.set) << "'" << c.stored << "'";
    }
}

TEST (SettingsStore, CorruptFileReadsEmptyAndIsReplacedByTheNextWrite)
{
    ScopedHome home;
    writeSetting (setting_keys::scrambleAnimals, "1");

    juce::MemoryBlock junk (2000);
    // The fixed seed produces the same 2000 bytes on each run, so a failure can be repeated.
    juce::Random (99).fillBitsRandomly (junk.getData(), junk.getSize());
    ASSERT_TRUE (settingsFile().replaceWithData (junk.getData(), junk.getSize()));

    EXPECT_EQ (readSetting (setting_keys::scrambleAnimals), juce::String());

    // The write starts from an empty set of values: the new key is stored, while the one saved
    // before the damage stays gone.
    writeSetting (setting_keys::askPasswordOnce, "1");
    EXPECT_EQ (readSetting (setting_keys::askPasswordOnce), "1");
    EXPECT_EQ (readSetting (setting_keys::scrambleAnimals), juce::String());
    EXPECT_EQ (firstBytes (settingsFile(), 4), "CPRP");
}

TEST (SettingsStore, GroupedAccessSavesOnceWhenTheGroupEnds)
{
    ScopedHome home;

    {
        // The inner braces set the group's lifetime: its values reach the disk when it is
        // destroyed at the closing brace, so the readSetting calls have to come after that.
        SettingsGroup group;
        group.write (setting_keys::mainWindowX, 120);
        group.write (setting_keys::mainWindowY, "80");
        // The group sees its own unsaved writes, here the number 120 as text.
        EXPECT_EQ (group.read (setting_keys::mainWindowX), "120");
        EXPECT_FALSE (settingsFile().exists()) << "nothing on disk before the group ends";
    }

    EXPECT_EQ (readSetting (setting_keys::mainWindowX), "120");
    EXPECT_EQ (readSetting (setting_keys::mainWindowY), "80");
}
