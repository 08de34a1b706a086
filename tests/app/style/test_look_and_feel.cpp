// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>
#include "app/style/LookAndFeel.h"
#include "app/widgets/TextButton.h"
#include "tests/app/support/test_util.h"

using test_util::distance;

//==============================================================================
// Colour operations: darker by a multiplies R, G, B by 1/(1+a); brighter by a
// maps c to 255 - (255-c)/(1+a); alpha is untouched. Expected values worked
// out with exact fractions and truncation; float rounding may move one step.
struct ColourCase
{
    // Colours are written as 0xAARRGGBB; the alpha byte of expected repeats that of base, since
    // neither operation may change it.
    juce::uint32 base;
    bool brighter;
    float amount;
    juce::uint32 expected;
};

class ColourOperations : public testing::TestWithParam<ColourCase>
{};

TEST_P (ColourOperations, MatchTheFormula)
{
    auto p = GetParam();
    auto base = juce::Colour (p.base);
    auto got = p.brighter ? base.brighter (p.amount) : base.darker (p.amount);
    // One step of tolerance is needed because the expected values are truncated: 0xEA / 1.4 is
    // 167.14, kept as 0xA7, and a result computed in floats may land on the neighbouring value.
    EXPECT_LE (distance (got, juce::Colour (p.expected)), 1)
        << std::hex << p.base << (p.brighter ? " brighter " : " darker ") << p.amount
        << " gave " << got.getARGB();
    // Alpha gets no tolerance: it has to come through unchanged, also for the translucent rows.
    EXPECT_EQ (got.getAlpha(), base.getAlpha());
}

// Two rows worked through: 0x80FF4000 darker by 0.4 gives 255 / 1.4 = 182 (B6) and 64 / 1.4 = 45
// (2D), while zero stays zero. 0x40102030 brighter by 0.5 gives 255 - 239 / 1.5 = 95 (5F) for red.
// Both keep their alpha of 80 and 40.
INSTANTIATE_TEST_SUITE_P (Table, ColourOperations, testing::Values (
    ColourCase { 0xFFEA857C, false, 0.4f, 0xFFA75F58 },
    ColourCase { 0xFFCE4248, false, 0.4f, 0xFF932F33 },
    ColourCase { 0xFF87CDF2, false, 0.4f, 0xFF6092AC },
    ColourCase { 0xFF5CB0EC, false, 0.4f, 0xFF417DA8 },
    ColourCase { 0xFFFFDB4D, false, 0.4f, 0xFFB69C37 },
    ColourCase { 0xFFE0574B, false, 0.4f, 0xFFA03E35 },
    ColourCase { 0xFFEFEFEF, false, 0.4f, 0xFFAAAAAA },
    ColourCase { 0xFF5BBAED, false, 1.0f, 0xFF2D5D76 },
    ColourCase { 0xFFE6E6E6, false, 0.1f, 0xFFD1D1D1 },
    ColourCase { 0xFF808080, false, 0.2f, 0xFF6A6A6A },
    ColourCase { 0x80FF4000, false, 0.4f, 0x80B62D00 },
    ColourCase { 0xFF5BBAED, true,  0.4f, 0xFF89CDF2 },
    ColourCase { 0xFFFFDB4D, true,  0.7f, 0xFFFFE996 },
    ColourCase { 0xFF808080, true,  0.5f, 0xFFAAAAAA },
    ColourCase { 0x40102030, true,  0.5f, 0x405F6A75 }));

TEST (ColourOperations, HalfwayBlendAndAlphaScaling)
{
    auto blended = juce::Colour (quorvel_palette::bevelBorder).interpolatedWith (juce::Colour (quorvel_palette::highlight), 0.5f);
    // (0x8C + 0xAD) / 2, (0x8C + 0xD8) / 2, (0x8C + 0xE6) / 2
    EXPECT_LE (distance (blended, juce::Colour (0xFF9CB2B9)), 1);

    // 0.3 of 255 is 76.5, so either 76 or 77 is right, depending on the rounding.
    auto arrow = juce::Colour (quorvel_palette::comboArrow).withMultipliedAlpha (0.3f);
    EXPECT_NEAR (arrow.getAlpha(), 76, 1);
    // Putting full alpha back has to give the palette colour exactly, which shows that the scaling
    // left red, green and blue alone and that the palette entry itself is opaque.
    EXPECT_EQ (arrow.withAlpha ((juce::uint8) 255), juce::Colour (quorvel_palette::comboArrow));
}

//==============================================================================
// Button styles: the four colour sets, derived once.
using Style = qcmp_TextButton::Style;

// A value outside the four sets, as an unchecked cast could make one.
Style outOfRange (int value) { return static_cast<Style> (value); }

struct StyleCase
{
    // The outer pair colours the rim and the inner pair the face, each as the two ends of a
    // vertical gradient.
    Style style;
    juce::uint32 outerTop, outerBottom, innerTop, innerBottom;
};

class ButtonStyleColours : public testing::TestWithParam<StyleCase>
{};

TEST_P (ButtonStyleColours, AreTheDerivedPalette)
{
    auto p = GetParam();
    // The result is bound by reference and only read; tests that need a pressed variant compute it
    // from these colours instead of changing the set.
    auto& c = quorvel_laf::buttonColours (p.style);
    EXPECT_LE (distance (c.outerTop, juce::Colour (p.outerTop)), 1);
    EXPECT_LE (distance (c.outerBottom, juce::Colour (p.outerBottom)), 1);
    EXPECT_LE (distance (c.innerTop, juce::Colour (p.innerTop)), 1);
    EXPECT_LE (distance (c.innerBottom, juce::Colour (p.innerBottom)), 1);
}

// Several of these values are results from the table of colour operations above: yellow's rim is
// 0xFFFFDB4D darker by 0.4, and its inner top is the same colour brighter by 0.7. The last two
// rows require that a style below or above the known values falls back to grey instead of reading
// outside the sets.
INSTANTIATE_TEST_SUITE_P (Table, ButtonStyleColours, testing::Values (
    StyleCase { Style::red,        0xFFA75F58, 0xFF932F33, 0xFFE0574B, 0xFFCA2D32 },
    StyleCase { Style::blue,       0xFF6092AC, 0xFF417DA8, 0xFF89CDF2, 0xFF48A8E9 },
    StyleCase { Style::yellow,     0xFFB69C37, 0xFFB69C37, 0xFFFFE996, 0xFFFFDB4D },
    StyleCase { Style::grey,       0xFFA9A9A9, 0xFF838383, 0xFFFEFEFE, 0xFFDDDDDD },
    StyleCase { outOfRange (-1),   0xFFA9A9A9, 0xFF838383, 0xFFFEFEFE, 0xFFDDDDDD },
    StyleCase { outOfRange (7),    0xFFA9A9A9, 0xFF838383, 0xFFFEFEFE, 0xFFDDDDDD }));

//==============================================================================
// Painted buttons: sample the inner gradient near its top and bottom and the
// outer rim in the middle of the top edge.
namespace
{
    struct Samples
    {
        // One pixel each, all taken from the middle column, away from the corners.
        juce::Colour rimTop, innerTop, innerBottom;
    };

    // Draws only the background, straight through the look and feel, so neither a window nor a
    // real mouse press is needed; down stands in for the pressed state.
    Samples paintButton (juce::Button& button, bool down)
    {
        constexpr int w = 120, h = 40;
        button.setSize (w, h);
        button.setButtonText ({});
        juce::Image image (juce::Image::ARGB, w, h, true);
        juce::Graphics g (image);
        // Magenta is passed as the background colour because no style contains it: a look and feel
        // that used this argument instead of the button's style would miss the expected colours.
        button.getLookAndFeel().drawButtonBackground (g, button, juce::Colours::magenta, false, down);
        // Row 0 is the rim. Rows 2 and h - 3 = 37 lie just inside the face at either end, clear of
        // the rim.
        return { image.getPixelAt (w / 2, 0), image.getPixelAt (w / 2, 2), image.getPixelAt (w / 2, h - 3) };
    }

    juce::Colour along (juce::Colour top, juce::Colour bottom, float y, float h)
    {
        // A pixel's colour belongs to its centre, so callers pass the row plus a half: row 2 of 40
        // is 2.5 / 40, or 6.25 % of the way from top to bottom.
        return top.interpolatedWith (bottom, y / h);
    }
}

struct PaintCase
{
    Style style;
    // Chooses a stock JUCE button, which has no style of its own; the style of the case is then
    // used only in failure messages.
    bool plainJuceButton;
};

class PaintedButtons : public testing::TestWithParam<PaintCase>
{};

TEST_P (PaintedButtons, ShowTheirStyleAndDarkenOnlyTheInnerGradientWhenPressed)
{
    auto p = GetParam();
    qcmp_TextButton own ("x", "tip");
    juce::TextButton plain ("x");
    own.style = p.style;
    // The two button classes are different types, so one side is cast to their common base to give
    // the conditional a single type. The reference then refers to the chosen button itself, not to
    // a copy.
    juce::Button& button = p.plainJuceButton ? static_cast<juce::Button&> (plain) : own;

    // A stock button is expected in grey, even in the case that names red.
    auto colours = quorvel_laf::buttonColours (p.plainJuceButton ? Style::grey : p.style);

    for (auto down : { false, true })
    {
        auto s = paintButton (button, down);
        // Pressing darkens both ends of the inner gradient by 0.4, so red's inner top goes from
        // 0xFFE0574B to about 0xFFA03E35.
        auto innerTop = down ? colours.innerTop.darker (0.4f) : colours.innerTop;
        auto innerBottom = down ? colours.innerBottom.darker (0.4f) : colours.innerBottom;

        // The rim is compared with the same colour in both passes, so a press that darkened it as
        // well would fail here.
        EXPECT_LE (distance (s.rimTop, colours.outerTop), 4) << "style " << (int) p.style << " down " << down;
        EXPECT_LE (distance (s.innerTop, along (innerTop, innerBottom, 2.5f, 40.0f)), 4) << "style " << (int) p.style << " down " << down;
        EXPECT_LE (distance (s.innerBottom, along (innerTop, innerBottom, 37.5f, 40.0f)), 4) << "style " << (int) p.style << " down " << down;
    }
}

// Covers the four styles, a value outside them, and a stock button whose case says red but which
// must still come out grey.
INSTANTIATE_TEST_SUITE_P (FourStyles, PaintedButtons, testing::Values (
    PaintCase { Style::red, false }, PaintCase { Style::blue, false }, PaintCase { Style::yellow, false },
    PaintCase { Style::grey, false }, PaintCase { outOfRange (9), false }, PaintCase { Style::red, true }));

TEST (PaintedButtons, StylesAreTellApart)
{
    // Red, blue, yellow and grey must differ clearly in the middle of the face.
    juce::Array<juce::Colour> middles;

    for (auto style : { Style::red, Style::blue, Style::yellow, Style::grey })
    {
        // A fresh button for each style, so that nothing carries over from the previous one.
        qcmp_TextButton b ("", "");
        b.style = style;
        b.setSize (60, 30);
        juce::Image image (juce::Image::ARGB, 60, 30, true);
        juce::Graphics g (image);
        b.getLookAndFeel().drawButtonBackground (g, b, {}, false, false);
        // Added in the order of the style list, which the indices below rely on: 0 is red, 1 blue,
        // 2 yellow, 3 grey.
        middles.add (image.getPixelAt (30, 15));
    }

    // Starting j after i compares each of the six pairs once and never a colour with itself.
    for (int i = 0; i < 4; ++i)
        for (int j = i + 1; j < 4; ++j)
            EXPECT_GT (distance (middles[i], middles[j]), 40) << i << " vs " << j;

    // Being far apart is not enough, as two styles could have been swapped; these checks tie each
    // index to its own hue.
    EXPECT_GT (middles[0].getRed(), middles[0].getBlue() + 80);             // red
    EXPECT_GT (middles[1].getBlue(), middles[1].getRed() + 80);             // blue
    EXPECT_GT (middles[2].getGreen(), middles[2].getBlue() + 80);           // yellow
    EXPECT_LE (std::abs (middles[3].getRed() - middles[3].getBlue()), 2);   // grey
}

TEST (PaintedButtons, DisabledOnesLookWashedOutAndTheFocusedOneIsFramed)
{
    // "Generate" and "Delete" while nothing is selected must not look clickable.
    for (auto style : { Style::red, Style::blue, Style::yellow })
    {
        qcmp_TextButton b ("", "");
        b.style = style;
        b.setSize (60, 30);

        // The button is captured by reference, so the second call sees it disabled. Each call
        // starts from a clear image, so a translucent disabled look is not mixed with the enabled
        // one beneath it.
        auto paint = [&b] {
            juce::Image image (juce::Image::ARGB, 60, 30, true);
            juce::Graphics g (image);
            b.getLookAndFeel().drawButtonBackground (g, b, {}, false, false);
            return image;
        };

        const auto enabled = paint().getPixelAt (30, 15);
        b.setEnabled (false);
        const auto disabled = paint().getPixelAt (30, 15);
        // Disabling must cost at least half the saturation. Grey is not in the list because it has
        // no saturation to lose, and a strict comparison of zero with zero would fail.
        EXPECT_LT (disabled.getSaturation(), enabled.getSaturation() * 0.5f) << (int) style;
    }
}

//==============================================================================
TEST (Fonts, AreTheEmbeddedFacesAtTheirHeights)
{
    struct
    {
        juce::Font font;
        const char* family;
        float height;
        bool bold;
    } cases[] = {
        { quorvel_laf::regularFont(), "Open Sans", 14.0f, false },
        { quorvel_laf::boldFont(), "Open Sans", 14.0f, true },
        { quorvel_laf::monoFont(), "JetBrains Mono", 14.0f, false },
        { quorvel_laf::editorFont(), "Open Sans", 18.0f, false },
    };

    for (auto& c : cases)
    {
        // Asks the resolved typeface for its name rather than the font for the name it requested,
        // so a silent fallback to a system face is noticed.
        EXPECT_EQ (c.font.getTypefacePtr()->getName(), juce::String (c.family));
        EXPECT_FLOAT_EQ (c.font.getHeight(), c.height);
        // Compared with the flag in both directions: the bold font must have a bold face, and the
        // others must not.
        EXPECT_EQ (c.font.getTypefacePtr()->getStyle().containsIgnoreCase ("bold"), c.bold) << c.family;
    }

    // Resizing makes a new font, which has to keep the embedded face rather than return to a
    // default one.
    auto bigger = quorvel_laf::regularFont().withHeight (30.0f);
    EXPECT_EQ (bigger.getTypefacePtr()->getName(), juce::String ("Open Sans"));
    EXPECT_FLOAT_EQ (bigger.getHeight(), 30.0f);
}

TEST (Fonts, DefaultFacesResolveToTheEmbeddedOnes)
{
    auto& laf = juce::LookAndFeel::getDefaultLookAndFeel();
    // The default look and feel has to be installed before the tests run; without it the stock one
    // would answer the questions below.
    ASSERT_NE (dynamic_cast<quorvel_laf*> (&laf), nullptr);

    // A font made from a height alone carries JUCE's placeholder for the default sans-serif, and
    // the look and feel turns that into a real face. The bold flag and the monospaced placeholder
    // below take the same route.
    EXPECT_EQ (laf.getTypefaceForFont (juce::Font (12.0f))->getName(), juce::String ("Open Sans"));
    EXPECT_TRUE (laf.getTypefaceForFont (juce::Font (12.0f, juce::Font::bold))->getStyle().containsIgnoreCase ("bold"));
    EXPECT_EQ (laf.getTypefaceForFont (juce::Font (juce::Font::getDefaultMonospacedFontName(), 12.0f, 0))->getName(),
               juce::String ("JetBrains Mono"));
}

TEST (Fonts, MonospacedFaceHasEqualAdvances)
{
    auto mono = quorvel_laf::monoFont();
    // The narrowest and widest letters take equal room only if each glyph has the same advance.
    // The proportional face below is the counter-check that the measurement can tell them apart.
    EXPECT_FLOAT_EQ (mono.getStringWidthFloat ("iiii"), mono.getStringWidthFloat ("WWWW"));
    auto regular = quorvel_laf::regularFont();
    EXPECT_LT (regular.getStringWidthFloat ("iiii"), regular.getStringWidthFloat ("WWWW"));
}

//==============================================================================
TEST (LookAndFeelValues, FixedMetricsAndFonts)
{
    // Casting to a reference throws std::bad_cast if another look and feel is the default, so the
    // test fails instead of going on with a null pointer.
    auto& laf = dynamic_cast<quorvel_laf&> (juce::LookAndFeel::getDefaultLookAndFeel());
    EXPECT_EQ (laf.getAlertBoxWindowFlags(), 256);
    EXPECT_EQ (laf.getMenuWindowFlags(), 256);
    EXPECT_EQ (laf.getAlertWindowButtonHeight(), 28);
    EXPECT_EQ (laf.getDefaultMenuBarHeight(), 24);
    EXPECT_EQ (laf.getTabButtonSpaceAroundImage(), 4);

    // The expected overlaps fit 1 + depth / 3 in whole numbers: 20 / 3 is 6, which gives 7, and
    // depths of 2 and 0 still give 1, so the overlap does not drop to zero.
    for (auto [depth, overlap] : { std::pair { 30, 11 }, { 20, 7 }, { 2, 1 }, { 0, 1 } })
        EXPECT_EQ (laf.getTabButtonOverlap (depth), overlap) << depth;

    EXPECT_FLOAT_EQ (laf.getAlertWindowTitleFont().getHeight(), 22.0f);
    EXPECT_TRUE (laf.getAlertWindowTitleFont().getTypefacePtr()->getStyle().containsIgnoreCase ("bold"));
    EXPECT_FLOAT_EQ (laf.getAlertWindowMessageFont().getHeight(), 18.0f);
    EXPECT_FLOAT_EQ (laf.getAlertWindowFont().getHeight(), 16.0f);
    EXPECT_FLOAT_EQ (laf.getPopupMenuFont().getHeight(), 18.0f);

    juce::TextButton b ("x");
    // Button heights of 10 and 90 give the same 17, so the text does not scale with the button.
    EXPECT_FLOAT_EQ (laf.getTextButtonFont (b, 10).getHeight(), 17.0f);
    EXPECT_FLOAT_EQ (laf.getTextButtonFont (b, 90).getHeight(), 17.0f);

    juce::Label label;
    EXPECT_FLOAT_EQ (laf.getLabelFont (label).getHeight(), 17.0f);
}

//==============================================================================
// The bevel box: border, ring and face, each gradient darkened when disabled,
// border and ring half light blue when highlighted.
namespace
{
    struct BevelSamples
    {
        // The box from the outside in: its outermost line, the line within it, and the filled
        // middle.
        juce::Colour border, ring, face;
    };

    BevelSamples paintBevel (bool enabled, bool highlighted)
    {
        juce::Image image (juce::Image::ARGB, 100, 40, true);
        juce::Graphics g (image);
        quorvel_laf::drawBevelBox (g, 0, 0, 100, 40, 0, 40, enabled, highlighted);
        // Rows 0 and 1 are the border and the ring, each one pixel thick here; row 20 is well
        // inside the face.
        return { image.getPixelAt (50, 0), image.getPixelAt (50, 1), image.getPixelAt (50, 20) };
    }
}

TEST (BevelBox, EnabledDisabledAndHighlighted)
{
    // The expected colours use the pixel centre, as in the button tests. Row 1 is 1.5 / 40 of the
    // way down the ring's gradient, so red goes from 201 to about 202; row 20 is 20.5 / 40 down
    // the face's, from 239 to about 246.
    auto ringAt1 = juce::Colour (0xFFC9C9C9).interpolatedWith (juce::Colour (0xFFE9E9E9), 1.5f / 40.0f);
    auto faceAt20 = juce::Colour (0xFFEFEFEF).interpolatedWith (juce::Colour (0xFFFDFDFD), 20.5f / 40.0f);
    auto light = juce::Colour (quorvel_palette::highlight);

    auto normal = paintBevel (true, false);
    EXPECT_LE (distance (normal.border, juce::Colour (0xFF8C8C8C)), 2);
    EXPECT_LE (distance (normal.ring, ringAt1), 3);
    EXPECT_LE (distance (normal.face, faceAt20), 3);

    auto disabled = paintBevel (false, false);
    // The border is the one part that stays as it is when the box is disabled; the ring and the
    // face darken by 0.4.
    EXPECT_LE (distance (disabled.border, juce::Colour (0xFF8C8C8C)), 2);
    EXPECT_LE (distance (disabled.ring, ringAt1.darker (0.4f)), 3);
    EXPECT_LE (distance (disabled.face, faceAt20.darker (0.4f)), 3);

    auto lit = paintBevel (true, true);
    // Highlighting mixes the border and the ring half and half with light blue, applied to the
    // ring after its gradient. The face keeps its normal colour, so the text background does not
    // change.
    EXPECT_LE (distance (lit.border, juce::Colour (0xFF8C8C8C).interpolatedWith (light, 0.5f)), 2);
    EXPECT_LE (distance (lit.ring, ringAt1.interpolatedWith (light, 0.5f)), 3);
    EXPECT_LE (distance (lit.face, faceAt20), 3);
}

TEST (BevelBox, TextEditorLightsUpOnlyWhenFocusedAndEnabled)
{
    juce::TextEditor editor;
    editor.setSize (100, 30);
    juce::Image image (juce::Image::ARGB, 100, 30, true);
    {
        // The inner scope ends the graphics context before any pixel is read.
        juce::Graphics g (image);
        editor.getLookAndFeel().fillTextEditorBackground (g, 100, 30, editor);
    }
    // The editor is enabled but is in no window and so cannot have the keyboard, and its border
    // must stay the plain grey.
    EXPECT_LE (distance (image.getPixelAt (50, 0), juce::Colour (0xFF8C8C8C)), 2);

    editor.setEnabled (false);
    juce::Image disabled (juce::Image::ARGB, 100, 30, true);
    {
        juce::Graphics g (disabled);
        editor.getLookAndFeel().fillTextEditorBackground (g, 100, 30, editor);
    }
    // The gradient spans the editor's 30 rows, so the centre of row 15 is 15.5 / 30 of the way
    // down: about 246, which darkening by 0.4 turns into about 176.
    auto face = juce::Colour (0xFFEFEFEF).interpolatedWith (juce::Colour (0xFFFDFDFD), 15.5f / 30.0f);
    EXPECT_LE (distance (disabled.getPixelAt (50, 15), face.darker (0.4f)), 3);
}

TEST (ComboBox, DisabledArrowIsFaint)
{
    juce::ComboBox box;
    box.setSize (120, 30);

    auto arrowPixel = [&] (bool enabled) {
        // Set before drawing, because the box is handed to the look and feel, which takes the
        // enabled state from it.
        box.setEnabled (enabled);
        juce::Image image (juce::Image::ARGB, 120, 30, true);
        juce::Graphics g (image);
        // Arrow area 90..120: the triangle's centre column at 30 % of its height band.
        box.getLookAndFeel().drawComboBox (g, 120, 30, false, 90, 0, 30, 30, box);
        // The arrow area starts at 90 and is 30 wide, so column 105 runs through the middle of the
        // triangle.
        return image.getPixelAt (105, 13);
    };

    auto enabled = arrowPixel (true);
    auto disabled = arrowPixel (false);
    // The gap between the two limits, 0x60 and 0x80, keeps the states clearly apart; a disabled
    // arrow drawn at full strength would stay under the second one.
    EXPECT_LE (enabled.getRed(), 0x60);    // the dark arrow
    EXPECT_GT (disabled.getRed(), 0x80);   // the arrow at 30 % over a darkened face
}

TEST (AlertBox, BackgroundFollowsTheIcon)
{
    // Without an icon the box is white, a warning uses the red of the red button's inner top, and
    // question and info share one yellow.
    struct
    {
        juce::MessageBoxIconType type;
        juce::uint32 top;
    } cases[] = {
        { juce::MessageBoxIconType::NoIcon, 0xFFFFFFFF },
        { juce::MessageBoxIconType::WarningIcon, 0xFFE0574B },
        { juce::MessageBoxIconType::QuestionIcon, 0xFFF8D973 },
        { juce::MessageBoxIconType::InfoIcon, 0xFFF8D973 },
    };

    for (auto& c : cases)
    {
        juce::AlertWindow alert ("t", "m", c.type);
        alert.setSize (200, 100);
        juce::Image image (juce::Image::ARGB, 200, 100, true);
        juce::Graphics g (image);
        juce::TextLayout layout;
        // The text area is a single pixel in the corner and the layout is empty, so no text can
        // cover the pixel sampled at (100, 3).
        alert.getLookAndFeel().drawAlertBox (g, alert, { 0, 0, 1, 1 }, layout);
        EXPECT_LE (distance (image.getPixelAt (100, 3), juce::Colour (c.top)), 4) << (int) c.type;
    }
}

TEST (Labels, AreDrawnInLabelGreyButHiddenLabelsStayHidden)
{
    juce::Label shown ({}, "Host");
    // Red is a deliberately wrong start value: the check below passes only if it has been replaced
    // by the time the label has been drawn.
    shown.setColour (juce::Label::textColourId, juce::Colours::red);
    shown.setSize (80, 20);
    // The image is not needed; the call is made for the effect that drawing has on the label's
    // colour.
    test_util::snapshot (shown);
    EXPECT_EQ (shown.findColour (juce::Label::textColourId), juce::Colour (quorvel_palette::labelText));

    juce::Label hidden ({}, "for screen readers");
    // A fully transparent text colour is what marks a label as hidden. Giving it the label grey
    // like the others would make text meant only for screen readers visible.
    hidden.setColour (juce::Label::textColourId, juce::Colours::transparentBlack);
    hidden.setSize (200, 20);
    auto image = test_util::snapshot (hidden);
    // Checks the stored colour, while the loop below checks the drawn pixels, so text painted in
    // another colour without changing the label is caught too.
    EXPECT_TRUE (hidden.findColour (juce::Label::textColourId).isTransparent());

    for (int x = 0; x < 200; ++x)
        for (int y = 0; y < 20; ++y)
            ASSERT_EQ (image.getPixelAt (x, y).getAlpha(), 0) << x << "," << y;
}
