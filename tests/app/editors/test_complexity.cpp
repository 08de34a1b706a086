// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/app/support/gen_test_support.h"
#include "app/editors/Complexity.h"
#include "app/editors/Credential.h"

#include <limits>

//==============================================================================
TEST (ComplexitySwitch, StartsNormalAndCyclesThroughTheThreeLevels)
{
    qcmp_Complexity button;
    EXPECT_EQ (button.getLevel(), 1);

    // Two full rounds, so the wrap from 3 back to 1 is seen twice.
    const int expected[] = { 2, 3, 1, 2, 3, 1 };

    for (auto level : expected)
    {
        button.triggerClick();
        // triggerClick only posts the click, so the message loop must run before the level can
        // change.
        test_util::dispatchFor (20);
        EXPECT_EQ (button.getLevel(), level);
    }
}

TEST (ComplexitySwitch, FourClicksReturnToTheStartingLevel)
{
    for (int start = 1; start <= 3; ++start)
    {
        qcmp_Complexity button;
        button.setLevel (start);

        // Three clicks make one full round whatever the start: from 2 the level goes 3, 1, 2.
        for (int i = 0; i < 3; ++i)
            button.triggerClick();

        test_util::dispatchFor (30);
        EXPECT_EQ (button.getLevel(), start);
    }
}

struct LevelCase
{
    int level;
    const char* text;
    juce::uint32 colour;
    // The thumb's left edge, in pixels, on a button 160 wide.
    int thumbX160;
};

class ComplexityLevels : public testing::TestWithParam<LevelCase>
{};

TEST_P (ComplexityLevels, TextColourAndThumbPosition)
{
    auto p = GetParam();
    EXPECT_EQ (qcmp_Complexity::levelText (p.level), p.text);
    EXPECT_EQ (qcmp_Complexity::levelColour (p.level).getARGB(), p.colour);
    EXPECT_EQ (qcmp_Complexity::thumbX (p.level, 160), p.thumbX160);
}

// The two darker colours equal the first with each channel divided by 1.2 and 1.5: red 0x58 is 88,
// which gives 73 (0x49) and 58 (0x3a). Levels outside 1 to 3 get "?", the undarkened colour and x
// 0 instead of failing.
INSTANTIATE_TEST_SUITE_P (Table, ComplexityLevels, testing::Values (
    LevelCase { 1, "Normal", 0xff58baee, 2 },
    LevelCase { 2, "Intermediate", 0xff499bc6, 41 },     // darkened by 0.2; thumb in the middle
    LevelCase { 3, "Advanced", 0xff3a7c9e, 80 },         // darkened by 0.5; thumb at the right
    LevelCase { 0, "?", 0xff58baee, 0 },
    LevelCase { 7, "?", 0xff58baee, 0 }
));

TEST (ComplexitySwitch, ThumbSlidesRightAsTheLevelRises)
{
    qcmp_Complexity button;
    button.setSize (160, 27);

    // The thumb's inside is the level colour (or brighter); the free pill is light grey.
    auto thumbAt = [&] (int level, int x) {
        button.setLevel (level);
        auto pixel = test_util::snapshot (button).getPixelAt (x, 4);   // above the level's name
        // Grey has nearly equal channels, while the level colours are far apart: blue exceeds red
        // by 150 at level 1 and by 100 at level 3, so 40 tells them apart.
        return pixel.getBlue() > pixel.getRed() + 40;
    };

    EXPECT_TRUE (thumbAt (1, 10));
    EXPECT_FALSE (thumbAt (1, 150));
    EXPECT_TRUE (thumbAt (3, 150));
    EXPECT_FALSE (thumbAt (3, 10));
    EXPECT_TRUE (thumbAt (2, 80));
    EXPECT_FALSE (thumbAt (2, 10));
}

//==============================================================================
struct DefaultCase
{
    const char* text;
    int complexity;
    int length;
};

class CredentialDefaults : public testing::TestWithParam<DefaultCase>
{};

TEST_P (CredentialDefaults, OutOfRangeSettingsFallBack)
{
    auto p = GetParam();
    EXPECT_EQ (qcmp_Credential::defaultComplexity (p.text), p.complexity) << p.text;
    EXPECT_EQ (qcmp_Credential::defaultLength (p.text), p.length) << p.text;
}

// One text goes to both functions, so each row checks two ranges: 1 to 3 for the complexity, else
// 1, and 8 to 32 for the length, else 16. Leading blanks and trailing letters are tolerated:
// "20abc" reads as 20, a valid length but no valid complexity.
INSTANTIATE_TEST_SUITE_P (Table, CredentialDefaults, testing::Values (
    DefaultCase { "3", 3, 16 },
    DefaultCase { "2", 2, 16 },
    DefaultCase { "1", 1, 16 },
    DefaultCase { "0", 1, 16 },
    DefaultCase { "4", 1, 16 },
    DefaultCase { "x", 1, 16 },
    DefaultCase { "", 1, 16 },
    DefaultCase { " 2", 2, 16 },
    DefaultCase { "5", 1, 16 },
    DefaultCase { "7", 1, 16 },
    DefaultCase { "8", 1, 8 },
    DefaultCase { "32", 1, 32 },
    DefaultCase { "33", 1, 16 },
    DefaultCase { "40", 1, 16 },
    DefaultCase { "20abc", 1, 20 }
));

TEST (ComplexitySwitch, LevelNamesAreReadable)
{
    // At the editor's size the name's letters stand at least 8 pixels tall, in ink that
    // stands out from the thumb (dark on the light blue, white on the darker ones).
    qcmp_Complexity button;
    button.setSize (160, 27);

    for (int level : { 1, 2, 3 })
    {
        SCOPED_TRACE (level);
        button.setLevel (level);
        const auto image = test_util::snapshot (button);
        const auto thumb = qcmp_Complexity::levelColour (level);
        // The starting values make an image without readable ink fail: at a height of 27 the span
        // would be -1 - 27 + 1 = -27.
        int top = image.getHeight(), bottom = -1;

        // A pixel counts only when it is close to the ink colour and clearly away from the
        // thumb's, which leaves out the soft edges of the letters. Only the highest and lowest
        // such rows matter.
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                if (test_util::distance (image.getPixelAt (x, y), level == 1 ? juce::Colour (0xff10324a) : juce::Colours::white) < 60
                    && test_util::distance (image.getPixelAt (x, y), thumb) > 100)
                {
                    top = juce::jmin (top, y);
                    bottom = juce::jmax (bottom, y);
                }

        // Both rows belong to the span: 9 to 16 makes 8.
        EXPECT_GE (bottom - top + 1, 8);
    }
}
