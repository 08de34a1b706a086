// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>
#include "app/style/BrandImages.h"
#include "app/widgets/ListBox.h"
#include "app/style/LookAndFeel.h"
#include "app/widgets/SeparatorLine.h"
#include "app/widgets/SmallImageButton.h"
#include "app/widgets/TextButton.h"
#include "app/widgets/TextEditor.h"
#include "tests/app/support/test_util.h"

namespace
{
    // Overrides clicked() instead of using onClick, so the count rises when a click is delivered,
    // not when it is requested.
    struct CountingButton : juce::TextButton
    {
        int clicks = 0;
        void clicked() override { ++clicks; }
    };

    // Calls keyPressed() directly, so neither a window nor the keyboard focus is needed. The
    // result tells whether the editor consumed the key.
    bool press (juce::TextEditor& editor, int keyCode)
    {
        return editor.keyPressed (juce::KeyPress (keyCode));
    }
}

//==============================================================================
TEST (TextEditorWidget, BothFormsUseTheEditorFontAndNoName)
{
    qcmp_TextEditor plain;
    qcmp_TextEditor masked ('*');

    EXPECT_TRUE (plain.getName().isEmpty());
    // In JUCE a password character of 0 means the text is shown as typed.
    EXPECT_EQ (plain.getPasswordCharacter(), 0u);
    EXPECT_EQ (masked.getPasswordCharacter(), (juce::juce_wchar) '*');
    // The height is read from the plain form and the typeface from the masked one, so each
    // constructor gets one font check.
    EXPECT_FLOAT_EQ (plain.getFont().getHeight(), 18.0f);
    EXPECT_EQ (masked.getFont().getTypefacePtr()->getName(), juce::String ("Open Sans"));
}

// One row of the table below: the key to press, which of the two buttons the editor knows, and the
// clicks each should receive. The rows are filled by position, so the order of the fields matters.
struct KeyCase
{
    int keyCode;
    bool setReturn;
    bool setEscape;
    int expectReturnClicks;
    int expectEscapeClicks;
};

class TextEditorKeys : public testing::TestWithParam<KeyCase>
{};

TEST_P (TextEditorKeys, ClickTheConfiguredButtonAsynchronously)
{
    auto p = GetParam();
    qcmp_TextEditor editor;
    CountingButton ok, cancel;
    // Null stands for a button that was not configured. In the second row Return is pressed with
    // only the escape button set, and neither may be clicked.
    editor.returnKeyButton = p.setReturn ? &ok : nullptr;
    editor.escapeKeyButton = p.setEscape ? &cancel : nullptr;

    press (editor, p.keyCode);

    // triggerClick posts the click: nothing has happened yet.
    EXPECT_EQ (ok.clicks + cancel.clicks, 0);
    // Runs the message loop so that a posted click can arrive. Without it the counts would stay 0
    // and the rows that expect no click would prove nothing.
    test_util::dispatchFor (60);

    EXPECT_EQ (ok.clicks, p.expectReturnClicks);
    EXPECT_EQ (cancel.clicks, p.expectEscapeClicks);
}

INSTANTIATE_TEST_SUITE_P (Table, TextEditorKeys, testing::Values (
    KeyCase { juce::KeyPress::returnKey, true,  true,  1, 0 },
    KeyCase { juce::KeyPress::returnKey, false, true,  0, 0 },
    KeyCase { juce::KeyPress::escapeKey, true,  true,  0, 1 },
    KeyCase { juce::KeyPress::escapeKey, true,  false, 0, 0 }));

TEST (TextEditorWidget, TypingAndFocusLossClickNothing)
{
    qcmp_TextEditor editor;
    CountingButton ok, cancel;
    editor.returnKeyButton = &ok;
    editor.escapeKeyButton = &cancel;

    editor.insertTextAtCaret ("abc");
    // Invokes the listener callback by hand, since an editor outside any window has no real focus
    // to lose.
    editor.textEditorFocusLost (editor);
    // Clicks arrive late, so zero counts mean something only after the loop has run.
    test_util::dispatchFor (60);

    EXPECT_EQ (editor.getText(), "abc");
    EXPECT_EQ (ok.clicks + cancel.clicks, 0);
}

//==============================================================================
TEST (TextButtonWidget, DefaultsToGreyWithTooltip)
{
    qcmp_TextButton b ("Renew", "Choose a new renewal date");
    EXPECT_EQ (b.style, qcmp_TextButton::Style::grey);
    EXPECT_EQ (b.getButtonText(), "Renew");
    EXPECT_EQ (b.getTooltip(), "Choose a new renewal date");
}

TEST (TextButtonWidget, SpaceAndReturnClickWhileEnabledOtherKeysDoNot)
{
    qcmp_TextButton b ("Cancel", "Terminates credential screen");
    int clicks = 0;
    b.onClick = [&clicks] { ++clicks; };

    // The return value says whether the button handled the key; JUCE offers an unhandled one to
    // the parent component.
    EXPECT_FALSE (b.keyPressed (juce::KeyPress ('a')));
    EXPECT_TRUE (b.keyPressed (juce::KeyPress (juce::KeyPress::spaceKey)));
    EXPECT_TRUE (b.keyPressed (juce::KeyPress (juce::KeyPress::returnKey)));
    test_util::dispatchFor (30);
    // One click for space and one for Return; the letter added none.
    EXPECT_EQ (clicks, 2);

    b.setEnabled (false);
    // A disabled button must refuse the key as well as not click, and the count therefore stays at
    // 2.
    EXPECT_FALSE (b.keyPressed (juce::KeyPress (juce::KeyPress::spaceKey)));
    test_util::dispatchFor (30);
    EXPECT_EQ (clicks, 2);
}

//==============================================================================
TEST (SmallImageButtonWidget, TakesThePictureForAllStatesAndCountsEveryPoint)
{
    auto& search = findBrandImage ("search");
    qcmp_SmallImageButton b;
    b.setImage (search.png, search.byteCount);
    b.setSize (40, 40);

    EXPECT_TRUE (b.getName().isEmpty());
    ASSERT_TRUE (b.getImage().isValid());
    // All four getters must report the 200 pixel picture, although the button is 40 wide: the
    // component's size does not rescale the stored image.
    EXPECT_EQ (b.getImage().getWidth(), 200);
    EXPECT_EQ (b.getNormalImage().getWidth(), 200);
    EXPECT_EQ (b.getOverImage().getWidth(), 200);
    EXPECT_EQ (b.getDownImage().getWidth(), 200);

    // The top right corner of the magnifier is fully transparent.
    EXPECT_EQ (b.getImage().getPixelAt (195, 5).getAlpha(), 0);

    // At 200 to 40 the picture is drawn five times smaller, so point (39, 0) lies over the
    // transparent corner checked above and must still hit. The first pair names its type so that
    // the bare braces after it can take the same one.
    for (auto [x, y] : { std::pair { 39, 0 }, { 0, 0 }, { 20, 20 }, { 39, 39 } })
        EXPECT_TRUE (b.hitTest (x, y)) << x << "," << y;
}

TEST (SmallImageButtonWidget, ClickOnTransparentCornerCounts)
{
    auto& search = findBrandImage ("search");
    qcmp_SmallImageButton b;
    b.setImage (search.png, search.byteCount);
    b.setBounds (0, 0, 40, 40);

    juce::Component parent;
    parent.setSize (100, 100);
    // Components start out invisible, and getComponentAt() finds nothing in an invisible parent.
    parent.setVisible (true);
    parent.addAndMakeVisible (b);

    // The lookup goes through the parent, as a mouse click does. Point (38, 1) corresponds to
    // about (190, 5) in the picture, inside the transparent corner.
    EXPECT_EQ (parent.getComponentAt (38, 1), &b);
}

TEST (SmallImageButtonWidget, NormalStateIsDimmer)
{
    // Makes paintButton() callable from the test, so the hover state can be passed as an argument
    // instead of moving a mouse.
    struct Exposed : qcmp_SmallImageButton
    {
        using qcmp_SmallImageButton::paintButton;
    };

    auto& settings = findBrandImage ("settings");
    Exposed b;
    b.setImage (settings.png, settings.byteCount);
    b.setSize (100, 100);

    auto drawn = [&] (bool over) {
        // The image starts fully transparent, so the alpha read back comes from the button's
        // drawing alone.
        juce::Image image (juce::Image::ARGB, 100, 100, true);
        juce::Graphics g (image);
        b.paintButton (g, over, false);
        return image.getPixelAt (50, 15);   // inside the top tooth
    };

    // 0.7 * 255 is 178.5, so alphas from 176 to 181 pass. With the mouse over the button the same
    // pixel must be fully opaque.
    EXPECT_NEAR (drawn (false).getAlpha(), 0.7f * 255, 3);
    EXPECT_EQ (drawn (true).getAlpha(), 255);
}

//==============================================================================
TEST (SeparatorLineWidget, DerivesItsColoursAndPaintsTwoLines)
{
    qcmp_SeparatorLine line (juce::Colour (0xFF808080));
    // From a base grey of 128 the dark line comes to 106 and the light one to 170; a distance of 1
    // leaves room for rounding.
    EXPECT_LE (test_util::distance (line.getDarkColour(), juce::Colour (0xFF6A6A6A)), 1);
    EXPECT_LE (test_util::distance (line.getLightColour(), juce::Colour (0xFFAAAAAA)), 1);

    line.setSize (50, 10);
    auto image = test_util::snapshot (line);
    // Rows 4 (= 10/2 - 1) and 5 (= 10/2), each line 2 thick around its centre.
    EXPECT_LE (test_util::distance (image.getPixelAt (25, 3), line.getDarkColour()), 2);
    // Both lines touch row 4, so the colours are read from row 3, which only the dark line covers,
    // and row 5, which only the light one does.
    EXPECT_LE (test_util::distance (image.getPixelAt (25, 5), line.getLightColour()), 2);
    // The outermost rows stay transparent: the component fills no background.
    EXPECT_EQ (image.getPixelAt (25, 0).getAlpha(), 0);
    EXPECT_EQ (image.getPixelAt (25, 9).getAlpha(), 0);
}

//==============================================================================
TEST (ListBoxWidget, WhiteWithoutOutline)
{
    qcmp_ListBox box;
    EXPECT_EQ (box.findColour (juce::ListBox::backgroundColourId), juce::Colours::white);
    // An outline colour is still set, but with a thickness of 0 it is not drawn. The corner pixels
    // below, where an outline would show, confirm that.
    EXPECT_EQ (box.findColour (juce::ListBox::outlineColourId), juce::Colour (0xffbfbfbf));
    EXPECT_EQ (box.getOutlineThickness(), 0);

    box.setSize (60, 40);
    auto image = test_util::snapshot (box);
    EXPECT_EQ (image.getPixelAt (0, 0), juce::Colours::white);
    EXPECT_EQ (image.getPixelAt (59, 39), juce::Colours::white);
}
