// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/app/support/gen_test_support.h"
#include "app/generate/PasswordEditor.h"

#include <limits>

namespace
{
    // juce::String's plain const char* constructor is meant for ASCII only, so literals with
    // escaped multi-byte characters have to be decoded through here.
    juce::String utf8 (const char* text) { return juce::String::fromUTF8 (text); }
}

//==============================================================================
struct StrengthCase
{
    const char* key;
    // Whole bits, rounded down: "abcdefgh" gives 8 * log2(26) = 37.6, expected as 37.
    int bits;
};

// Carries only the parameter. The plain TEST cases that reuse this suite name do not derive from
// it, and the table's cases run as "Table/StrengthRule", so the two kinds do not clash.
class StrengthRule : public testing::TestWithParam<StrengthCase>
{};

TEST_P (StrengthRule, BitsFollowThePoolOfTheClassesPresent)
{
    auto p = GetParam();
    EXPECT_EQ (strengthBits (utf8 (p.key)), p.bits) << p.key;
}

// The pool is the sum of the classes present: 26 lower, 26 upper, 10 digits, 32 ASCII symbols, and
// one for everything else together. "Zz9_" has the first four, so 94^4, or 26.2 bits. A key made
// only of "other" characters has pool 1, and 1 to any power is 1, hence 0 bits at any length.
INSTANTIATE_TEST_SUITE_P (Table, StrengthRule, testing::Values (
    StrengthCase { "", 0 },                          // 0^0 = 1
    StrengthCase { "abcdefgh", 37 },                 // 26^8: refused
    StrengthCase { "abcdefghi", 42 },                // 26^9: accepted
    StrengthCase { "abcd1234", 41 },                 // 36^8
    StrengthCase { "aaaaaaaa", 37 },                 // a repeated class does not grow the pool
    StrengthCase { "Aa", 11 },                       // 52^2
    StrengthCase { "123", 9 },                       // 10^3
    StrengthCase { "a b", 14 },                      // space adds one
    StrengthCase { "a\tb", 14 },                     // so does tab
    StrengthCase { "a\x7f", 9 },                     // DEL is "other"
    StrengthCase { "Zz9_", 26 },                     // 94^4
    StrengthCase { "a1\xc3\xa9", 15 },               // 37^3: any non-ASCII character adds one
    StrengthCase { "\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9", 0 }, // pool 1
    StrengthCase { "\xd0\x96\xd0\xb4\xe4\xb8\xad\xf0\x9f\x90\xb1", 0 },  // non-ASCII letters only
    StrengthCase { "\t\t\t", 0 },
    StrengthCase { "   ", 0 },
    StrengthCase { "aB3!aB3!aB3!aB3!aB3", 124 }     // 94^19: above 100, reported as it is
));

TEST (StrengthRule, KeySpaceCountsCodePointsNotBytes)
{
    // No characters means an empty product, so the estimate is 1 and not 0; its logarithm is then
    // 0 bits.
    EXPECT_DOUBLE_EQ (estimateKeySpace ({}), 1.0);
    EXPECT_DOUBLE_EQ (estimateKeySpace ("ab"), 676.0);
    EXPECT_DOUBLE_EQ (estimateKeySpace ("a1"), 1296.0);
    EXPECT_DOUBLE_EQ (estimateKeySpace (utf8 ("\xc3\xa9")), 1.0);
    EXPECT_DOUBLE_EQ (estimateKeySpace (utf8 ("a\xc3\xa9")), 27.0 * 27.0);   // two code points, three bytes
}

TEST (StrengthRule, AnOverflowingEstimateCountsAsStrong)
{
    // 26^1000 is about 2^4700, far past the largest double (just under 2^1024), so the power
    // becomes infinity. Infinity has no int value, so strengthBits must report the int maximum
    // instead of converting it.
    auto key = juce::String::repeatedString ("a", 1000);
    EXPECT_TRUE (std::isinf (estimateKeySpace (key)));
    EXPECT_EQ (strengthBits (key), std::numeric_limits<int>::max());
    EXPECT_TRUE (masterKeyProblem (key, key).isEmpty());
}

//==============================================================================
struct CheckCase
{
    const char* master;
    const char* confirmation;
    // An empty string means the pair is accepted.
    const char* problem;
};

class MasterKeyCheck : public testing::TestWithParam<CheckCase>
{};

TEST_P (MasterKeyCheck, MismatchIsReportedBeforeWeakness)
{
    auto p = GetParam();
    EXPECT_EQ (masterKeyProblem (utf8 (p.master), utf8 (p.confirmation)), utf8 (p.problem));
}

// Must match the message of masterKeyProblem character for character. It has to stand above the
// table that uses it, and the alert test further down compares against it too.
static const char* const weak = "Password should have at least 40 bits of entropy for an ideal strength.";

// The limit of 40 bits falls between the eight-letter key (37 bits) and the nine-letter one (42
// bits). The last row is 18 bytes long but has pool 1, so it counts as 0 bits and is weak.
INSTANTIATE_TEST_SUITE_P (Table, MasterKeyCheck, testing::Values (
    CheckCase { "", "", weak },
    CheckCase { "abcdefgh", "abcdefgh", weak },
    CheckCase { "abcdefghi", "abcdefghi", "" },
    CheckCase { "abcd1234", "abcd1234", "" },
    CheckCase { "abc", "abd", "Passwords mismatch" },                       // two weak keys: mismatch first
    CheckCase { "Tr0ub4dor&3x", "tr0ub4dor&3x", "Passwords mismatch" },     // case matters
    CheckCase { "Tr0ub4dor&3x", "Tr0ub4dor&3x ", "Passwords mismatch" },    // no trimming
    CheckCase { "abcdefghi", "", "Passwords mismatch" },
    CheckCase { "\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9",
                "\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9", weak }
));

// The limit applies to the UTF-8 length, not the character count: 513 two-byte letters make 1026
// bytes and are refused, while 511 of them plus "a1" make exactly 1024 and pass.
TEST (MasterKeyCheck, KeysBeyond1024BytesAreRefused)
{
    const juce::String tooLong ("The master key can be at most 1024 bytes long");
    const auto eAcute = juce::String::fromUTF8 ("\xc3\xa9");

    // The order of the rows matters: the mismatch check after the loop picks the first two by
    // index, one key at the limit and one a byte over it.
    const struct
    {
        const char* what;
        juce::String key;
        juce::String problem;
    } cases[] = {
        { "1024 bytes", juce::String::repeatedString ("a1", 512), {} },
        { "1025 bytes", juce::String::repeatedString ("a1", 512) + "b", tooLong },
        { "513 letters of two bytes", juce::String::repeatedString (eAcute, 513), tooLong },
        { "511 letters of two bytes and two of one", juce::String::repeatedString (eAcute, 511) + "a1", {} },
        { "a megabyte", juce::String::repeatedString ("a1", 512 * 1024), tooLong },
    };

    // Each key is passed as its own confirmation, so a mismatch can't hide the length result.
    for (const auto& c : cases)
        EXPECT_EQ (masterKeyProblem (c.key, c.key), c.problem) << c.what;

    // Differing entries are still reported first.
    EXPECT_EQ (masterKeyProblem (cases[1].key, cases[0].key), "Passwords mismatch");
}

TEST (MasterKeyCheck, RefusalShowsAnInfoBoxAndAcceptanceShowsNothing)
{
    // GTEST_SKIP returns from the test body, so none of the checks below run without a display.
    if (! gen_test::hasDisplay())
        GTEST_SKIP() << "alert windows need a display";

    // The alert is fetched right after each refusal, before the next check can raise another. The
    // part before the bar is the icon kind, the rest the message.
    EXPECT_FALSE (checkMasterKey ("abc", "abd"));
    EXPECT_EQ (gen_test::takeAlert(), "Info|Passwords mismatch");

    EXPECT_FALSE (checkMasterKey ("", ""));
    EXPECT_EQ (gen_test::takeAlert(), juce::String ("Info|") + weak);

    EXPECT_TRUE (checkMasterKey ("abcdefghi", "abcdefghi"));
    // An empty result stands for no alert having appeared.
    EXPECT_EQ (gen_test::takeAlert (300), juce::String());
}

//==============================================================================
struct MeterCase
{
    int bits;
    int fieldWidth;
    int width;
    // Written as 0xAARRGGBB, to match getARGB().
    juce::uint32 colour;
};

class StrengthMeter : public testing::TestWithParam<MeterCase>
{};

TEST_P (StrengthMeter, WidthAndColourFollowTheBits)
{
    auto p = GetParam();
    // Both functions are static, so the table needs no field or display. The full bar is the field
    // width less 10, and bits are a percentage of it: 50 bits in a field of 110 give 50 pixels.
    EXPECT_EQ (qcmp_PasswordEditor::meterWidth (p.bits, p.fieldWidth), p.width);
    EXPECT_EQ (qcmp_PasswordEditor::meterColour (p.bits).getARGB(), p.colour);
}

// In the halfway row each channel is the mean of the end colours, rounded down: red (0x8b + 0x90)
// / 2 = 0x8d, green 0xee / 2 = 0x77, blue 0x90 / 2 = 0x48. The int maximum row also requires the
// cap to come before any multiplication, which would overflow.
INSTANTIATE_TEST_SUITE_P (Table, StrengthMeter, testing::Values (
    MeterCase { 0, 310, 0, 0xff8b0000 },
    MeterCase { 100, 310, 300, 0xff90ee90 },
    MeterCase { 124, 310, 300, 0xff90ee90 },          // capped at the full width
    MeterCase { std::numeric_limits<int>::max(), 110, 100, 0xff90ee90 },
    MeterCase { 50, 110, 50, 0xff8d7748 }             // halfway between the two colours
));

//==============================================================================
TEST (PasswordEditorField, StartsMaskedAndTogglesWithoutTouchingTheText)
{
    qcmp_PasswordEditor field;
    field.setSize (300, 27);

    EXPECT_TRUE (field.isMasked());
    EXPECT_EQ (field.getPasswordCharacter(), (juce::juce_wchar) '*');
    EXPECT_EQ (field.getMaskToggle().getButtonText(), "Unmask");
    EXPECT_EQ (field.getMaskToggle().getTooltip(), "Toggles password mask");
    EXPECT_FALSE (field.getMaskToggle().getWantsKeyboardFocus());
    // The toggle takes the rightmost 60 pixels at full height: 300 - 60 = 240.
    EXPECT_EQ (field.getMaskToggle().getBounds(), juce::Rectangle<int> (240, 0, 60, 27));

    field.setText ("secret words", false);
    field.setCaretPosition (4);

    // The button names what the next click will do, not the current state, so it reads "Mask"
    // while the text is visible.
    const char* expected[] = { "Mask", "Unmask", "Mask", "Unmask" };

    for (int i = 0; i < 4; ++i)
    {
        // triggerClick only posts a message; the click happens once the message loop runs, so the
        // dispatch must come before the checks.
        field.getMaskToggle().triggerClick();
        test_util::dispatchFor (30);
        EXPECT_EQ (field.getMaskToggle().getButtonText(), expected[i]);
        EXPECT_EQ (field.isMasked(), i % 2 == 1);
        EXPECT_EQ (field.getText(), "secret words");
        EXPECT_EQ (field.getCaretPosition(), 4);
    }
}

TEST (PasswordEditorField, CtrlHTogglesTheMaskLikeTheToggle)
{
    qcmp_PasswordEditor field;
    field.setSize (300, 27);
    field.setText ("secret words", false);

    // The last argument is the text character; 0 means the key press carries nothing to type.
    const juce::KeyPress ctrlH ('h', juce::ModifierKeys::ctrlModifier, 0);
    const char* expected[] = { "Mask", "Unmask" };

    for (int i = 0; i < 2; ++i)
    {
        // The key handler toggles within the call, so no dispatching is needed here. A true result
        // marks the key as consumed.
        EXPECT_TRUE (field.keyPressed (ctrlH));
        EXPECT_EQ (field.isMasked(), i == 1);
        EXPECT_EQ (field.getMaskToggle().getButtonText(), expected[i]);
        EXPECT_EQ (field.getText(), "secret words");
    }

    // A plain h is typed as usual.
    field.keyPressed (juce::KeyPress ('h', 0, 'h'));
    // Two toggles have brought the mask back on, so this fails if a bare h toggles it as well.
    EXPECT_TRUE (field.isMasked());
}

TEST (PasswordEditorField, GetKeyGivesExactlyTheTypedText)
{
    // The literal is split before "e" because a hex escape takes in every hex digit that follows,
    // and e is one.
    const juce::String keys[] = {
        {}, "a", "Correct horse 42", "  two  blanks\tand a tab ", utf8 ("Gr\xc3\xbc\xc3\x9f"
                                                                        "e \xe4\xb8\x96\xe7\x95\x8c \xf0\x9f\x99\x82"),
        juce::String::repeatedString ("xY7#", 500)
    };

    for (auto& key : keys)
    {
        qcmp_PasswordEditor field;
        field.setText (key, false);
        EXPECT_EQ (field.getKey(), key);
        EXPECT_EQ (field.getKey(), field.getText());
    }

    // Edited in the middle, across the toolkit's pieces of text.
    qcmp_PasswordEditor field;
    // Traced through: "ab cd" becomes "ab-é x cd" after the insertion at 2, then the selected
    // first letter is replaced, giving "Zb-é x cd".
    field.setText ("ab cd", false);
    field.setCaretPosition (2);
    field.insertTextAtCaret (utf8 ("-\xc3\xa9 x"));
    field.setHighlightedRegion ({ 0, 1 });
    field.insertTextAtCaret ("Z");
    EXPECT_EQ (field.getKey(), utf8 ("Zb-\xc3\xa9 x cd"));
}

TEST (PasswordEditorField, EachFieldKeepsItsOwnMask)
{
    qcmp_PasswordEditor a, b;
    a.getMaskToggle().triggerClick();
    test_util::dispatchFor (30);
    EXPECT_FALSE (a.isMasked());
    EXPECT_TRUE (b.isMasked());
}

TEST (PasswordEditorField, MeterIsDrawnAlongTheBottomEdge)
{
    qcmp_PasswordEditor field;
    // A width of 310 gives a meter of 300 pixels, so each bit is worth 3.
    field.setSize (310, 27);

    // Empty: no bar at the left end of the meter's row.
    auto empty = test_util::snapshot (field);
    // Distances up to 24 count as the same colour and those above 40 as a different one, so
    // blending at edges does not decide the result.
    EXPECT_GT (test_util::distance (empty.getPixelAt (7, 23), juce::Colour (0xff8b0000)), 40);

    // Strong: light green right across the row.
    field.setText ("aB3!aB3!aB3!aB3!aB3", false);
    auto strong = test_util::snapshot (field);
    EXPECT_LE (test_util::distance (strong.getPixelAt (7, 23), juce::Colour (0xff90ee90)), 24);
    EXPECT_LE (test_util::distance (strong.getPixelAt (290, 23), juce::Colour (0xff90ee90)), 24);

    // Weak: dark red near the start, nothing beyond its share of the width.
    field.setText ("abc", false);   // 14 bits
    // 14 bits fill 14 * 300 / 100 = 42 pixels, so x = 7 lies inside the bar and x = 200 well
    // beyond it.
    auto weakShot = test_util::snapshot (field);
    EXPECT_LE (test_util::distance (weakShot.getPixelAt (7, 23),
                                    qcmp_PasswordEditor::meterColour (14)),
               24);
    EXPECT_GT (test_util::distance (weakShot.getPixelAt (200, 23),
                                    qcmp_PasswordEditor::meterColour (14)),
               40);
}

TEST (PasswordEditorField, BitCountAppearsLeftOfTheToggleOnceThereIsAKey)
{
    qcmp_PasswordEditor field;
    field.setSize (300, 27);
    auto before = test_util::snapshot (field);
    field.insertTextAtCaret ("abcdefghijk");
    auto after = test_util::snapshot (field);

    // Compares only rows 5 to 19, which leaves out the meter's row at 23; otherwise the bar's
    // growth would count as a change.
    auto changedIn = [&] (int x0, int x1) {
        for (int x = x0; x < x1; ++x)
            for (int y = 5; y < 20; ++y)
                if (before.getPixelAt (x, y) != after.getPixelAt (x, y))
                    return true;

        return false;
    };

    // "51 bits" is right-aligned in (170, 0, 60, 27); the typed text stays left of it.
    EXPECT_TRUE (changedIn (200, 230));
    // The toggle's own area must stay untouched, since typing changes neither its label nor its
    // state.
    EXPECT_FALSE (changedIn (240, 300));
}
