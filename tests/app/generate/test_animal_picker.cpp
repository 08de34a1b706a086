// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/app/support/gen_test_support.h"
#include "app/generate/AnimalsContainer.h"
#include "core/quorvel.h"

#include <map>
#include <set>

namespace
{
    // The order the map gives for these names: rising slot number, where the slot is a hash with
    // multiplier 31 taken modulo 101. "Dog" hashes to 68892 and lands in slot 10, "Rat" in 14,
    // "Fox" in 30 and "Bat" in 91. Changing the hash or the slot count changes this list.
    const juce::StringArray unscrambledOrder { "Spider", "Dog", "Rat", "Whale", "Lion", "Panda", "Crow", "Bear",
                                               "Fox", "Cat", "Hyena", "Gull", "Turtle", "Ape", "Wolf", "Wasp",
                                               "Bat", "Zebra", "Shark", "Duck" };

    /** Twenty rows as the generation run fills them: in the order of animal_names. */
    void fill (qobj_password_map& map)
    {
        // The password contains the name, so a copied text tells which animal it came from, even
        // after a scramble.
        for (auto* name : animal_names)
            map.set (name, secret_text (("pw-" + juce::String (name)).toRawUTF8()));
    }

    /** The scramble computed from first principles: the 48-bit generator and
        one draw per append from the third tile on. */
    juce::StringArray scrambledOrder (juce::int64 seed)
    {
        // Unsigned, so that the multiplication wraps without undefined behaviour; the mask then
        // keeps the low 48 bits.
        auto state = (juce::uint64) seed;
        auto nextInt = [&state] (int n) {
            state = (state * 0x5DEECE66DULL + 11) & ((1ULL << 48) - 1);
            // Takes bits 16 to 47 of the state as a 32-bit number. Multiplying by n and keeping
            // the upper half scales it to 0 up to n - 1 without a modulo.
            auto v = (juce::uint32) (state >> 16);
            return (int) (((juce::uint64) v * (juce::uint64) n) >> 32);
        };

        juce::StringArray order;

        for (auto& name : unscrambledOrder)
        {
            order.add (name);

            // No draw is made for the first two names, so twenty names use 18 draws. With seed 0
            // the first state is 11, which gives index 0: Spider, Dog, Rat becomes Rat, Dog,
            // Spider. The next draw is 0 again, and Whale changes places with Rat.
            if (order.size() >= 3)
            {
                auto j = nextInt (order.size());

                // Drawing the last index leaves the new name where it is, but the draw is still
                // used up, which keeps later ones in step.
                if (j != order.size() - 1)
                    order.getReference (j).swapWith (order.getReference (order.size() - 1));
            }
        }

        return order;
    }

    // The map is a local that dies on return, so a picker can be used afterwards only because it
    // took the passwords out of it. The size is set last and fixes the bounds checked by the
    // layout test.
    std::unique_ptr<qcmp_AnimalsContainer> makePicker (bool scramble, juce::int64 seed, gen_test::result_log& log)
    {
        qobj_password_map map;
        fill (map);
        auto picker = std::make_unique<qcmp_AnimalsContainer> (map, log.callback(), scramble, seed);
        EXPECT_TRUE (map.isEmpty());   // the tiles took the passwords over
        picker->setSize (700, 530);
        return picker;
    }

    juce::String copiedBy (qcmp_Animal& tile)
    {
        // A known text goes in first, so a release that copies nothing returns "before" and not
        // the result of an earlier copy.
        juce::SystemClipboard::copyTextToClipboard ("before");
        tile.mouseDown (gen_test::mouseEventOn (tile, { 5.0f, 5.0f }));
        tile.mouseUp (gen_test::mouseEventOn (tile, { 500.0f, -40.0f }));   // released elsewhere
        return juce::SystemClipboard::getTextFromClipboard();
    }
}

//==============================================================================
struct SlotCase
{
    const char* name;
    int slot;
};

class ResultMapSlots : public testing::TestWithParam<SlotCase>
{};

TEST_P (ResultMapSlots, HashIsJavaStyleModulo101)
{
    // "a" has character code 97, which is below 101 and so is its own slot; the empty name hashes
    // to 0.
    EXPECT_EQ (qobj_password_map::slotOf (GetParam().name), GetParam().slot);
}

INSTANTIATE_TEST_SUITE_P (Table, ResultMapSlots, testing::Values (
    SlotCase { "Crow", 29 }, SlotCase { "Bear", 29 },     // the two shared slots
    SlotCase { "Wasp", 91 }, SlotCase { "Bat", 91 },
    SlotCase { "", 0 }, SlotCase { "a", 97 }
));

TEST (ResultMap, IteratesInTheFixedUnscrambledOrder)
{
    qobj_password_map map;
    fill (map);

    juce::StringArray names;

    for (auto* e : map.inOrder())
        names.add (e->name);

    EXPECT_EQ (names, unscrambledOrder);
}

TEST (ResultMap, SharedSlotsListTheNewestEntryFirst)
{
    qobj_password_map map;
    map.set ("Bear", secret_text ("1"));
    // Shares slot 29 with "Bear", and being the later entry it goes to the front of that slot.
    map.set ("Crow", secret_text ("2"));
    ASSERT_EQ (map.inOrder().size(), 2u);
    EXPECT_EQ (map.inOrder()[0]->name, "Crow");

    // Replacing keeps one entry per name.
    map.set ("Bear", secret_text ("3"));
    EXPECT_EQ (map.size(), 2);
    // Replacing keeps the entry's place as well: "Bear" still stands behind "Crow" and is not
    // moved to the front as a new entry would be.
    EXPECT_EQ (map.inOrder()[1]->password.toString(), "3");

    map.clear();
    EXPECT_TRUE (map.isEmpty());
}

TEST (SecretText, MovesLeaveNothingBehind)
{
    secret_text a ("hunter22");
    secret_text b (std::move (a));
    // The source has to end up empty, or a second copy of the secret would stay behind for
    // somebody to wipe.
    EXPECT_TRUE (a.isEmpty());
    EXPECT_EQ (b.toString(), "hunter22");

    secret_text c;
    c = std::move (b);
    EXPECT_TRUE (b.isEmpty());
    EXPECT_EQ (c.size(), 8u);

    c.wipe();
    EXPECT_TRUE (c.isEmpty());
    EXPECT_TRUE (secret_text (nullptr).isEmpty());
}

TEST (SecretText, OwnStringsAreWipedInPlace)
{
    // JUCE strings share reference-counted buffers, so wiping in place is only right for a buffer
    // with one owner. The concatenation produces such a buffer.
    auto text = juce::String ("abc") + juce::String ("def");   // a buffer of its own
    auto* bytes = text.toRawUTF8();
    wipeOwnString (text);
    EXPECT_TRUE (text.isEmpty());
    juce::ignoreUnused (bytes);

    juce::String empty;
    wipeOwnString (empty);
    EXPECT_TRUE (juce::String().isEmpty());   // the shared empty string is untouched
}

//==============================================================================
TEST (AnimalPicker, UnscrambledGridIsRowByRowFourPerRow)
{
    gen_test::result_log log;
    auto picker = makePicker (false, 0, log);

    EXPECT_EQ (picker->displayOrder(), unscrambledOrder);
    EXPECT_EQ (picker->getHeading().getText(), "Please choose your favourite animal:");
    EXPECT_EQ (picker->getHeading().getJustificationType(), juce::Justification::centred);
    EXPECT_EQ (picker->getHeading().getBounds(), juce::Rectangle<int> (10, 10, 680, 27));

    // Columns are 170 wide from x 10 and rows 95 high from y 42. Tile 7 is in column 3 of row 1,
    // so it starts at (520, 137).
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ (picker->getTile (i)->getBounds(),
                   juce::Rectangle<int> (10 + 170 * (i % 4), 42 + 95 * (i / 4), 170, 95))
            << i;
}

class ScrambleSeeds : public testing::TestWithParam<juce::int64>
{};

TEST_P (ScrambleSeeds, FollowTheGeneratorAndKeepEachAnimalsPassword)
{
    gen_test::result_log log;
    auto picker = makePicker (true, GetParam(), log);
    auto order = picker->displayOrder();

    EXPECT_EQ (order, scrambledOrder (GetParam()));
    EXPECT_NE (order, unscrambledOrder);

    // Comparing sorted copies shows that the scramble is a permutation: no name is lost and none
    // appears twice.
    auto sorted = order;
    sorted.sort (false);
    auto expectedSorted = unscrambledOrder;
    expectedSorted.sort (false);
    EXPECT_EQ (sorted, expectedSorted);

    // Placed after the order checks, so that those still run on a machine without a display.
    if (! gen_test::hasDisplay())
        GTEST_SKIP() << "the clipboard needs a display: the order was checked, not the copies";

    for (auto* name : { "Lion", "Ape", "Duck" })
        EXPECT_EQ (copiedBy (*picker->getTile (order.indexOf (name))), juce::String ("pw-") + name);
}

INSTANTIATE_TEST_SUITE_P (Table, ScrambleSeeds, testing::Values (
    (juce::int64) 0, (juce::int64) 1, (juce::int64) 12345, (juce::int64) 1765700000000, (juce::int64) 1765700000001));

TEST (AnimalPicker, SameMillisecondSameArrangementOtherwiseDifferent)
{
    gen_test::result_log log;
    auto a = makePicker (true, 1765700000000, log);
    auto b = makePicker (true, 1765700000000, log);
    auto c = makePicker (true, 1765700000777, log);
    EXPECT_EQ (a->displayOrder(), b->displayOrder());
    EXPECT_NE (a->displayOrder(), c->displayOrder());
}

struct ScrambleSettingCase
{
    const char* text;
    bool on;
};

class ScrambleSetting : public testing::TestWithParam<ScrambleSettingCase>
{};

TEST_P (ScrambleSetting, OnWhenTheLeadingIntegerIsNotZero)
{
    // Cleared before and after, so that neither an earlier setting nor this one carries over into
    // another case.
    gen_test::clearSettings();

    // A null row leaves the setting unwritten, which is a different case from the row that stores
    // an empty text.
    if (GetParam().text != nullptr)
        writeSetting (setting_keys::scrambleAnimals, GetParam().text);

    EXPECT_EQ (qcmp_AnimalsContainer::scrambleSetting(), GetParam().on);

    // The one-argument form reads the same setting.
    qobj_password_map map;
    fill (map);
    gen_test::result_log log;
    qcmp_AnimalsContainer picker (map, log.callback());

    // Only the unscrambled case has a predictable order. The seed is not given here, so with the
    // setting on there is no fixed arrangement to compare with.
    if (! GetParam().on)
    {
        EXPECT_EQ (picker.displayOrder(), unscrambledOrder);
    }

    gen_test::clearSettings();
}

// The text is read as an integer after leading blanks: " 2" gives 2 and "-1" is not zero, so both
// switch it on, while "abc" reads as 0.
INSTANTIATE_TEST_SUITE_P (Table, ScrambleSetting, testing::Values (
    ScrambleSettingCase { nullptr, false },
    ScrambleSettingCase { "", false },
    ScrambleSettingCase { "0", false },
    ScrambleSettingCase { "abc", false },
    ScrambleSettingCase { "1", true },
    ScrambleSettingCase { " 2", true },
    ScrambleSettingCase { "-1", true }
));

//==============================================================================
TEST (AnimalPictures, EveryAnimalHasItsOwn136x136Picture)
{
    std::set<juce::uint64> hashes;

    for (auto* name : animal_names)
    {
        auto image = animalPicture (name);
        ASSERT_TRUE (image.isValid()) << name;
        EXPECT_EQ (image.getWidth(), 136);
        EXPECT_EQ (image.getHeight(), 136);
        EXPECT_TRUE (image.hasAlphaChannel());

        // Transparent corners, something opaque in the middle.
        EXPECT_EQ (image.getPixelAt (0, 0).getAlpha(), 0) << name;
        juce::uint64 hash = 0;
        int opaque = 0;

        for (int y = 0; y < 136; ++y)
            for (int x = 0; x < 136; ++x)
            {
                auto p = image.getPixelAt (x, y);
                opaque += p.getAlpha() == 255 ? 1 : 0;
                // A running hash over the pixels in reading order; twenty different values at the
                // end show that no two animals share a picture.
                hash = hash * 31 + p.getARGB();
            }

        // The picture has 136 x 136 = 18496 pixels, so this asks for roughly 15 percent of them to
        // be fully opaque.
        EXPECT_GT (opaque, 2800) << name;
        hashes.insert (hash);
    }

    EXPECT_EQ (hashes.size(), 20u);
}

TEST (AnimalPictures, NamesMatchIgnoringCaseAndUnknownNamesGetNone)
{
    EXPECT_TRUE (animalPicture ("LION").isValid());
    EXPECT_TRUE (animalPicture ("zEbRa").isValid());
    EXPECT_FALSE (animalPicture ("Unicorn").isValid());
    EXPECT_FALSE (animalPicture ("").isValid());
    EXPECT_FALSE (brightAnimalPicture ("Unicorn").isValid());
}

TEST (AnimalPictures, HoverPictureIsBrightenedByPointFour)
{
    auto plain = animalPicture ("Panda");
    auto bright = brightAnimalPicture ("panda");

    int checked = 0;

    for (int y = 10; y < 90; y += 7)
    {
        for (int x = 10; x < 90; x += 7)
        {
            auto p = plain.getPixelAt (x, y);

            // Partly transparent pixels are stored premultiplied and lose precision, so only
            // opaque ones are compared.
            if (p.getAlpha() != 255)
                continue;

            auto b = bright.getPixelAt (x, y);
            EXPECT_EQ (b.getAlpha(), 255);
            // The distance to white shrinks by the factor 1.4. A red of 115 is 140 away from 255;
            // divided by 1.4 that is 100, so the bright value is 155.
            EXPECT_NEAR (b.getRed(), 255 - (255 - p.getRed()) / 1.4, 1.0);
            EXPECT_NEAR (b.getGreen(), 255 - (255 - p.getGreen()) / 1.4, 1.0);
            EXPECT_NEAR (b.getBlue(), 255 - (255 - p.getBlue()) / 1.4, 1.0);
            ++checked;
        }
    }

    // The grid has 12 x 12 = 144 sample points. Without this count the loop would also pass if it
    // had met no opaque pixel.
    EXPECT_GT (checked, 20);
}

//==============================================================================
TEST (AnimalTile, ReleaseCopiesThePasswordAndReportsZero)
{
    if (! gen_test::hasDisplay())
        GTEST_SKIP() << "the clipboard needs a display";

    gen_test::result_log log;
    auto picker = makePicker (false, 0, log);

    for (int i : { 0, 4, 19 })
    {
        auto* tile = picker->getTile (i);
        EXPECT_EQ (copiedBy (*tile), "pw-" + tile->getAnimalName());
    }

    // A right-button release copies as well.
    auto* tile = picker->getTile (7);
    juce::SystemClipboard::copyTextToClipboard ("before");
    auto source = juce::Desktop::getInstance().getMainMouseSource();
    auto now = juce::Time::getCurrentTime();
    // Built by hand to carry the right-button modifier. No mouseDown comes before it, so the
    // release alone must do the copying.
    tile->mouseUp (juce::MouseEvent (source, { 3.0f, 3.0f }, juce::ModifierKeys (juce::ModifierKeys::rightButtonModifier),
                                     0.0f, 0.0f, 0.0f, 0.0f, 0.0f, tile, tile, now, { 3.0f, 3.0f }, now, 1, false));
    EXPECT_EQ (juce::SystemClipboard::getTextFromClipboard(), "pw-Bear");

    EXPECT_EQ (log.codes, (std::vector<int> { 0, 0, 0, 0 }));
}

TEST (AnimalTile, PlainTileIsWhiteWithGreyRimAndItsName)
{
    gen_test::result_log log;
    auto picker = makePicker (false, 0, log);
    auto shot = test_util::snapshot (*picker->getTile (0));

    EXPECT_EQ (shot.getPixelAt (3, 50).getARGB(), 0xfffefefe);
    EXPECT_LE (test_util::distance (shot.getPixelAt (1, 50), juce::Colour (0xffd7d7d7)), 2);

    // The name is drawn in black along the bottom.
    int dark = 0;

    // Rows 77 to 92 lie below the picture, which ends at y 73, so dark pixels found here belong to
    // the text.
    for (int x = 10; x < 160; ++x)
        for (int y = 77; y < 93; ++y)
            dark += shot.getPixelAt (x, y).getBrightness() < 0.3f ? 1 : 0;

    EXPECT_GT (dark, 10);

    // The picture is centred in a square of side 68 (min (w, h) - 20 = 75 would be more) from y 5.
    auto picture = animalPicture ("Spider");
    EXPECT_TRUE (picture.isValid());
    int differsFromWhite = 0;

    // Column 85 is the middle of the 170-wide tile, where a centred picture must leave some pixels
    // other than the background.
    for (int y = 20; y < 70; ++y)
        differsFromWhite += shot.getPixelAt (85, y).getARGB() != 0xfffefefe ? 1 : 0;

    EXPECT_GT (differsFromWhite, 10);

    // Nothing of it left or right of its 68 columns (51 to 118 of the 170-wide tile).
    for (int y = 5; y < 73; ++y)
    {
        EXPECT_EQ (shot.getPixelAt (50, y).getARGB(), 0xfffefefe) << y;
        EXPECT_EQ (shot.getPixelAt (119, y).getARGB(), 0xfffefefe) << y;
    }
}

TEST (AnimalTile, AtScaleTwoThePictureIsDrawnPixelForPixel)
{
    // A display scaled by 2 gets the 136-pixel picture itself, not an enlarged 68-pixel one.
    gen_test::result_log log;
    auto picker = makePicker (false, 0, log);
    auto& tile = *picker->getTile (1);
    auto shot = tile.createComponentSnapshot (tile.getLocalBounds(), false, 2.0f);
    ASSERT_EQ (shot.getWidth(), 2 * tile.getWidth());

    auto picture = animalPicture (tile.getAnimalName());
    ASSERT_EQ (picture.getWidth(), 136);
    // In snapshot pixels: for a 170-wide tile left is 2 * 51 = 102, and top is 10.
    const int left = 2 * ((tile.getWidth() - 68) / 2), top = 2 * 5;
    int far = 0, visible = 0;

    for (int y = 0; y < 136; ++y)
        for (int x = 0; x < 136; ++x)
        {
            auto source = picture.getPixelAt (x, y);
            // The picture has transparent parts, so each pixel is first blended over the tile's
            // background. A small distance is allowed for rounding.
            auto expected = juce::Colour (0xfffefefe).overlaidWith (source);
            far += test_util::distance (shot.getPixelAt (left + x, top + y), expected) > 3 ? 1 : 0;
            visible += source.getAlpha() > 0 ? 1 : 0;
        }

    EXPECT_GT (visible, 2800);
    EXPECT_EQ (far, 0);
}

TEST (AnimalPicker, ArrowsMoveAmongTheTilesReturnPicksEscapeClosesWithoutCopying)
{
    if (! gen_test::hasDisplay())
        GTEST_SKIP() << "keyboard focus and the clipboard need a display";

    gen_test::result_log log;
    auto picker = makePicker (false, 0, log);
    picker->addToDesktop (0);
    picker->setVisible (true);
    picker->grabKeyboardFocus();   // as the overlay does when the picker comes up
    test_util::dispatchFor (30);
    ASSERT_EQ (picker->focusedTile(), 0) << "the keyboard starts on the first tile";

    // Four tiles a row, five rows; moves stop at the edges.
    const struct
    {
        int key;
        int expected;
    } moves[] = {
        { juce::KeyPress::rightKey, 1 },
        { juce::KeyPress::downKey, 5 },
        { juce::KeyPress::downKey, 9 },
        { juce::KeyPress::leftKey, 8 },
        { juce::KeyPress::upKey, 4 },
        { juce::KeyPress::upKey, 0 },
        { juce::KeyPress::upKey, 0 },
        { juce::KeyPress::leftKey, 0 },
    };

    for (const auto& m : moves)
    {
        // A negative index, meaning that no tile has the focus, is raised to 0 so that getTile
        // gets a usable number.
        auto* focused = picker->getTile (juce::jmax (0, picker->focusedTile()));
        // The picker gets the key only if the tile declines it, as || stops at the first true.
        // Offering it to both could move the focus twice.
        EXPECT_TRUE (focused->keyPressed (juce::KeyPress (m.key)) || picker->keyPressed (juce::KeyPress (m.key)));
        EXPECT_EQ (picker->focusedTile(), m.expected);
    }

    // Return on a tile copies its password, as a click would.
    picker->getTile (4)->grabKeyboardFocus();
    juce::SystemClipboard::copyTextToClipboard ("before");
    EXPECT_TRUE (picker->getTile (4)->keyPressed (juce::KeyPress (juce::KeyPress::returnKey)));
    EXPECT_EQ (juce::SystemClipboard::getTextFromClipboard(), "pw-" + unscrambledOrder[4]);
    EXPECT_EQ (log.codes, (std::vector<int> { 0 }));

    // Escape, and the close button, end the picker without a choice and copy nothing.
    juce::SystemClipboard::copyTextToClipboard ("before");
    // The key press is handled at once, but triggerClick posts a message, so the message loop has
    // to run before the second code is in the log.
    EXPECT_TRUE (picker->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
    picker->getCloseButton().triggerClick();
    test_util::dispatchFor (30);
    EXPECT_EQ (juce::SystemClipboard::getTextFromClipboard(), "before");
    EXPECT_EQ (log.codes, (std::vector<int> { 0, qcmp_AnimalsContainer::closedWithoutChoice,
                                              qcmp_AnimalsContainer::closedWithoutChoice }));
    picker->removeFromDesktop();
}
