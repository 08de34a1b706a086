// SPDX-License-Identifier: GPL-3.0-or-later
// The auto-complete field and its pop-up list, on screen, driven by text
// changes, key presses through the window and mouse presses.
#include "tests/app/support/lists_fixture.h"
#include "app/editors/AutoCompleteEditor.h"
#include "app/editors/SiteIconTable.h"
#include "app/widgets/DialogKeys.h"
#include "app/style/LookAndFeel.h"
#include "tests/app/support/screen_capture.h"

using namespace lists_test;

namespace
{
    /** A small window holding the field and another focusable field. */
    class AutoCompleteTest : public testing::Test
    {
    public:
        // The window needs a real place on the desktop and the front position, since the tests ask
        // for keyboard focus and screen positions. The field ends at y 45, so a list of two
        // 34-pixel rows under it ends at y 113, clear of the other field at y 120.
        void SetUp() override
        {
            window.setSize (400, 200);
            window.addAndMakeVisible (field);
            window.addAndMakeVisible (other);
            field.setBounds (20, 20, 300, 25);
            other.setBounds (20, 120, 300, 25);
            window.addToDesktop (0);
            window.setTopLeftPosition (100, 100);
            window.setVisible (true);
            window.toFront (true);
            dispatchFor (30);
        }

        // The list has a window of its own, so it is closed before the main window goes. The short
        // dispatch lets messages still queued run while the field exists.
        void TearDown() override
        {
            field.hideSuggestions();
            window.removeFromDesktop();
            dispatchFor (20);
        }

        // Ids count up from 0 in the order given and restart with every call, so a test calls this
        // once. The third value, the icon, stays empty.
        void addCandidates (std::initializer_list<const char*> texts)
        {
            int id = 0;

            for (auto* t : texts)
                field.addItem ({ id++, t, {} });
        }

        /** Replaces the field's text the way typing does, and lets the field react. */
        void type (const juce::String& text)
        {
            // The change notification reaches the field through the message loop, so without the
            // dispatch a test would still see the list for the old text.
            field.getEditor().setText (text, juce::sendNotification);
            dispatchFor (20);
        }

        // The texts in the list, top to bottom. No list and a list without items both give an
        // empty array, so tests that care about the difference also look at getSuggestions().
        juce::StringArray shown()
        {
            juce::StringArray texts;

            if (auto* popup = field.getSuggestions())
                for (auto& item : popup->items)
                    texts.add (item.text);

            return texts;
        }

        // Focus on a desktop arrives some time after it is asked for, hence the wait of up to
        // three seconds. Tests assert the result, because key presses mean nothing while another
        // component has the focus.
        bool focusOnField()
        {
            field.getEditor().grabKeyboardFocus();
            return dispatchUntil ([this] { return field.getEditor().hasKeyboardFocus (false); }, 3000);
        }

        // Members are destroyed in reverse order, so both fields go before the window they were
        // added to. The window does not own them.
        juce::Component window;
        qcmp_AutoCompleteEditor field;
        qcmp_TextEditor other;
    };

    /** The first ten sites containing the text, case ignored, in table order. */
    juce::StringArray expectedSites (const juce::String& text)
    {
        juce::StringArray names;

        // Works the expected result out from the table itself, apart from the field's own
        // matching. Both sides are lowered, so "GO" and "go" give the same names, and an empty
        // text is contained in every name, which gives the first ten.
        for (int i = 0; i < siteIconTableSize && names.size() < 10; ++i)
            if (juce::String (siteIconTable[i].name).toLowerCase().contains (text.toLowerCase()))
                names.add (siteIconTable[i].name);

        return names;
    }
}

TEST_F (AutoCompleteTest, SitesAreOfferedTenAtMostInTableOrder)
{
    addSiteSuggestions (field);
    // Asserted rather than expected, since the loop below indexes the candidates by table
    // position.
    ASSERT_EQ (field.getCandidates().size(), siteIconTableSize);

    for (int i = 0; i < siteIconTableSize; ++i)
    {
        EXPECT_EQ (field.getCandidates()[i].id, i);
        EXPECT_EQ (field.getCandidates()[i].text, siteIconTable[i].name);
    }

    // Mixed case, letters that many sites share, rare ones, digits, a dot.
    for (auto* typed : { "go", "GO", "gO", "bank", "Mail", ".io", "163", "co", "e", "xyzzy-none", "" })
    {
        SCOPED_TRACE (typed);
        type (typed);
        const auto expected = expectedSites (typed);
        EXPECT_EQ (shown(), expected);

        // With no match there must be no pop-up at all, not an empty one, and the timer must be
        // stopped. The checks further down need a pop-up, so this case ends here.
        if (expected.isEmpty())
        {
            EXPECT_EQ (field.getSuggestions(), nullptr);
            EXPECT_FALSE (field.isTimerRunning());
            continue;
        }

        auto* popup = field.getSuggestions();
        ASSERT_NE (popup, nullptr);
        EXPECT_LE (popup->items.size(), 10);
        // The height follows the number of matches: three give 102 pixels, the full ten give 340.
        EXPECT_EQ (popup->getHeight(), 34 * expected.size());
        EXPECT_EQ (popup->getWidth(), field.getWidth());
        // The pop-up's top left corner sits on the field's bottom left corner. Screen positions
        // are compared because the two are in different windows.
        EXPECT_EQ (popup->getScreenPosition(), field.getScreenPosition().translated (0, field.getHeight()));
        EXPECT_EQ (popup->getList().getRowHeight(), 34);
        EXPECT_TRUE (field.isTimerRunning());

        // Sites from the table bring an icon each, unlike the items of addCandidates().
        for (auto& item : popup->items)
            EXPECT_TRUE (item.icon.isValid());
    }

    // Emptying the field offers the first ten sites.
    type ("");
    EXPECT_EQ (shown().size(), 10);
    EXPECT_EQ (shown()[0], siteIconTable[0].name);
    EXPECT_EQ (shown()[9], siteIconTable[9].name);
}

TEST_F (AutoCompleteTest, MatchingIgnoresCaseBothWays)
{
    addCandidates ({ "Example.COM", "example.org", "EXAMPLE.net", "other.com" });

    struct Case
    {
        const char* typed;
        juce::StringArray expected;
    };
    // Results keep the order in which the candidates were added. "E.N" is found inside
    // "EXAMPLE.net" across the dot, so a match may start anywhere; "example.org" has "e.o" there
    // and drops out.
    const Case cases[] = {
        { "example", { "Example.COM", "example.org", "EXAMPLE.net" } },
        { "EXAMPLE", { "Example.COM", "example.org", "EXAMPLE.net" } },
        { "com", { "Example.COM", "other.com" } },
        { "E.N", { "EXAMPLE.net" } },
        { "zz", {} },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.typed);
        type (c.typed);
        EXPECT_EQ (shown(), c.expected);
    }
}

TEST_F (AutoCompleteTest, DownMovesIntoTheListAndReturnTakesTheSite)
{
    addSiteSuggestions (field);
    ASSERT_TRUE (focusOnField());
    type ("bank");
    ASSERT_NE (field.getSuggestions(), nullptr);
    // The test takes the second match, so the table must hold at least two sites containing
    // "bank".
    const auto expected = expectedSites ("bank");

    EXPECT_TRUE (pressKey (field, juce::KeyPress (juce::KeyPress::downKey)));
    auto* popup = field.getSuggestions();
    ASSERT_NE (popup, nullptr);
    // Asks with true, so focus on a child of the list counts as well.
    EXPECT_TRUE (dispatchUntil ([popup] { return popup->getList().hasKeyboardFocus (true); }, 3000));
    // Entering the list selects the first row, so the next Down has to lead to row 1.
    EXPECT_EQ (popup->getList().getSelectedRow(), 0);

    // The list moves its own selection; Return takes the selected site.
    EXPECT_TRUE (pressKey (*popup, juce::KeyPress (juce::KeyPress::downKey)));
    EXPECT_EQ (popup->getList().getSelectedRow(), 1);
    EXPECT_TRUE (pressKey (*popup, juce::KeyPress (juce::KeyPress::returnKey)));
    // Taking a site changes the field's text, which is itself a text change. The dispatch lets
    // that message run, so that a list reopened by it would show up below.
    dispatchFor (50);

    EXPECT_EQ (field.getEditor().getText(), expected[1]);
    EXPECT_EQ (field.getSuggestions(), nullptr);   // and not reopened by the new text
}

TEST_F (AutoCompleteTest, TypingInTheListGoesOnInTheField)
{
    addCandidates ({ "alpha.com", "alpine.org", "beta.com" });
    ASSERT_TRUE (focusOnField());
    type ("al");
    // The caret has to stand after "al" for the next letter to give "alp"; at the start it would
    // give "pal".
    field.getEditor().moveCaretToEnd();
    ASSERT_TRUE (pressKey (field, juce::KeyPress (juce::KeyPress::downKey)));
    auto* popup = field.getSuggestions();
    ASSERT_NE (popup, nullptr);
    ASSERT_TRUE (dispatchUntil ([popup] { return popup->getList().hasKeyboardFocus (true); }, 3000));

    // The third argument is the character to insert. The key goes to the pop-up, yet the text, the
    // focus and the new matches are all checked on the field.
    EXPECT_TRUE (pressKey (*popup, juce::KeyPress ('p', {}, 'p')));
    dispatchFor (30);
    EXPECT_EQ (field.getEditor().getText(), "alp");
    EXPECT_TRUE (field.getEditor().hasKeyboardFocus (false));
    EXPECT_EQ (shown(), juce::StringArray ({ "alpha.com", "alpine.org" }));
}

TEST_F (AutoCompleteTest, DownWithoutAListIsSwallowedAndTabClosesTheList)
{
    addCandidates ({ "alpha.com", "beta.com" });
    ASSERT_TRUE (focusOnField());

    // The key counts as handled even though there is nothing to move into, and it must not open a
    // list.
    EXPECT_TRUE (pressKey (field, juce::KeyPress (juce::KeyPress::downKey)));
    EXPECT_EQ (field.getSuggestions(), nullptr);

    type ("a");
    ASSERT_NE (field.getSuggestions(), nullptr);
    // The return value is left unchecked; what counts is that the list is gone and the focus has
    // moved on to the next field.
    pressKey (field, juce::KeyPress (juce::KeyPress::tabKey));
    dispatchFor (30);
    EXPECT_EQ (field.getSuggestions(), nullptr);
    EXPECT_FALSE (field.isTimerRunning());
    EXPECT_TRUE (other.hasKeyboardFocus (false));
}

namespace
{
    /** A dialog around the field: counts what Return and Escape click. */
    struct dialog_around_field : juce::Component, qobj_dialog_keys
    {
        juce::TextButton ok { "Ok" }, cancel { "Cancel" };
        int oks = 0, cancels = 0;

        dialog_around_field()
        {
            // The counters stand in for real actions, so a test can tell which button a key
            // clicked and how often.
            ok.onClick = [this] { ++oks; };
            cancel.onClick = [this] { ++cancels; };
        }

        juce::Button& getDefaultButton() override { return ok; }
        juce::Button& getCancelButtonForKeys() override { return cancel; }
    };
}

TEST_F (AutoCompleteTest, EscapeClosesTheListFirstAndOnlyThenCancelsTheDialog)
{
    dialog_around_field dialog;
    // The field moves from the window into the dialog, which makes the dialog its ancestor, so
    // that a key the field leaves alone can travel up to it.
    window.removeChildComponent (&field);
    dialog.setBounds (0, 0, 400, 100);
    dialog.addAndMakeVisible (field);
    window.addAndMakeVisible (dialog);

    addCandidates ({ "alpha.com", "beta.com" });
    ASSERT_TRUE (focusOnField());

    type ("a");
    ASSERT_NE (field.getSuggestions(), nullptr);
    // The first Escape is used up by the open list: the dialog counts no cancel and the editor
    // keeps the focus.
    EXPECT_TRUE (pressKey (field, juce::KeyPress (juce::KeyPress::escapeKey)));
    dispatchFor (30);
    EXPECT_EQ (field.getSuggestions(), nullptr);
    EXPECT_EQ (dialog.cancels, 0);
    EXPECT_TRUE (field.getEditor().hasKeyboardFocus (false));

    // The same key again, now with no list open, has to reach the dialog and click its cancel
    // button exactly once.
    pressKey (field, juce::KeyPress (juce::KeyPress::escapeKey));
    dispatchFor (30);
    EXPECT_EQ (dialog.cancels, 1);
    EXPECT_EQ (dialog.oks, 0);

    // The dialog is a local and dies before TearDown() runs, while the field belongs to the
    // fixture. The field is therefore taken out first, then the dialog leaves the window.
    field.hideSuggestions();
    dialog.removeChildComponent (&field);
    window.removeChildComponent (&dialog);
}

TEST_F (AutoCompleteTest, APressOutsideClosesTheListAPressInsideDoesNot)
{
    addCandidates ({ "alpha.com", "beta.com" });
    ASSERT_TRUE (focusOnField());
    type ("a");
    ASSERT_NE (field.getSuggestions(), nullptr);

    // Sends a press and, 5 ms later, a release to the centre of the target through its native
    // window, so the events take the same way as a user's. The release is the event without a
    // button modifier.
    auto press = [] (juce::Component& target) {
        auto* peer = target.getPeer();
        auto where = peer->globalToLocal (target.getScreenBounds().getCentre().toFloat());
        auto time = juce::Time::currentTimeMillis();
        peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, where,
                                juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier),
                                juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation, time);
        peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, where, juce::ModifierKeys(),
                                juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation, time + 5);
        dispatchFor (30);
    };

    // The field's own editor counts as inside, although it lies outside the pop-up's window.
    press (field.getEditor());
    EXPECT_NE (field.getSuggestions(), nullptr);

    press (other);
    EXPECT_EQ (field.getSuggestions(), nullptr);
    EXPECT_FALSE (field.isTimerRunning());
}

TEST_F (AutoCompleteTest, AClickOnASuggestionTakesIt)
{
    addCandidates ({ "alpha.com", "alpine.org", "beta.com" });
    ASSERT_TRUE (focusOnField());
    type ("alp");
    auto* popup = field.getSuggestions();
    ASSERT_NE (popup, nullptr);

    dispatchFor (30);
    auto& list = popup->getList();
    auto* peer = popup->getPeer();
    ASSERT_NE (peer, nullptr);
    // Row 1 is the second match for "alp", "alpine.org". The point is kept in screen coordinates
    // because press and release go to different windows, each with its own origin.
    const auto screenPoint = list.localPointToGlobal (list.getRowPosition (1, true).getCentre()).toFloat();
    auto where = peer->globalToLocal (screenPoint);
    auto time = juce::Time::currentTimeMillis();
    peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, where,
                            juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier),
                            juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation, time);

    // The press chose the row and closed the pop-up's window, so the release
    // arrives in the window below.
    EXPECT_EQ (popup->getPeer(), nullptr);
    // The pop-up's native window is gone by now, so the release has to go through the main
    // window's.
    auto* below = window.getPeer();
    below->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse,
                             below->globalToLocal (screenPoint), juce::ModifierKeys(),
                             juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation, time + 5);
    dispatchFor (50);

    EXPECT_EQ (field.getEditor().getText(), "alpine.org");
    EXPECT_EQ (field.getSuggestions(), nullptr);
}

TEST_F (AutoCompleteTest, FocusElsewhereEndsTheList)
{
    addCandidates ({ "alpha.com", "beta.com" });
    ASSERT_TRUE (focusOnField());
    type ("a");
    ASSERT_NE (field.getSuggestions(), nullptr);

    // Losing the focus takes the list away at once; the next tick ends the rest.
    other.grabKeyboardFocus();
    // Waits for the list to go; the line below does the checking, so a timeout shows as a failure
    // there.
    dispatchUntil ([this] { return field.getSuggestions() == nullptr; }, 3000);
    EXPECT_EQ (field.getSuggestions(), nullptr);
    EXPECT_TRUE (field.isTimerRunning());
    // The tick is called by hand, so the second stage happens at a known point instead of after a
    // wait for the timer.
    field.timerCallback();
    EXPECT_FALSE (field.isTimerRunning());
}

TEST_F (AutoCompleteTest, TheWatchKeepsTheListWhileTheFieldHasFocus)
{
    addCandidates ({ "alpha.com", "beta.com" });
    ASSERT_TRUE (focusOnField());
    type ("a");
    ASSERT_NE (field.getSuggestions(), nullptr);

    // Without an active window in this process the field cannot be relied on to have the focus,
    // and the rule under test would not apply.
    if (! juce::Process::isForegroundProcess())
        GTEST_SKIP() << "no window of this process is active on this display";

    field.timerCallback();
    EXPECT_NE (field.getSuggestions(), nullptr);
    EXPECT_TRUE (field.isTimerRunning());
}

TEST_F (AutoCompleteTest, TheRowsOnScreenAreTheRowsChosen)
{
    addCandidates ({ "alpha.example", "alpine-club.org", "zulu.example", "zeta-long-name.net" });
    ASSERT_TRUE (focusOnField());
    type ("al");
    auto* popup = field.getSuggestions();
    ASSERT_NE (popup, nullptr);

    // The comparison needs pixels read back from the display. Where that gives no valid image, the
    // test is skipped rather than failed.
    if (! screen_capture::windowPixels (*popup).isValid())
        GTEST_SKIP() << "no X display to read the window back from";

    // Each text matches two sites, so the list keeps its size while its rows change.
    struct Step
    {
        const char* typed;
        juce::StringArray rows;
    };
    // Two rows are 68 pixels high at every step. With no change of size to force a repaint, rows
    // left over from the previous text would stay visible.
    const Step steps[] = {
        { "al", { "alpha.example", "alpine-club.org" } },
        { "z", { "zulu.example", "zeta-long-name.net" } },
        { "ex", { "alpha.example", "zulu.example" } },
        { "n", { "alpine-club.org", "zeta-long-name.net" } },
    };

    for (const auto& step : steps)
    {
        SCOPED_TRACE (step.typed);
        type (step.typed);
        // The same pop-up has to be reused from step to step; the pointer taken before the loop is
        // still used after it.
        ASSERT_EQ (field.getSuggestions(), popup);
        ASSERT_EQ (shown(), step.rows);

        // The display must hold what painting the rows afresh gives.
        const auto rows = popup->getList().getBounds();
        const auto screen = screen_capture::windowPixels (*popup).getClippedImage (rows);
        // The snapshot paints from the current items at scale 1, so its pixels line up one to one
        // with those read from the screen.
        const auto fresh = popup->createComponentSnapshot (rows, true, 1.0f);
        EXPECT_EQ (screen_capture::differingPixels (screen, fresh, 8), 0);
    }

    // A click on the second row on screen puts that row's site into the field.
    auto& list = popup->getList();
    // The last step typed "n", so row 1 now holds "zeta-long-name.net". A click that still went by
    // the rows of an earlier step would put another site into the field.
    const auto screenPoint = list.localPointToGlobal (list.getRowPosition (1, true).getCentre()).toFloat();
    auto* peer = popup->getPeer();
    auto time = juce::Time::currentTimeMillis();
    peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, peer->globalToLocal (screenPoint),
                            juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier),
                            juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation, time);
    auto* below = window.getPeer();
    below->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, below->globalToLocal (screenPoint),
                             juce::ModifierKeys(), juce::MouseInputSource::defaultPressure,
                             juce::MouseInputSource::defaultOrientation, time + 5);
    dispatchFor (50);

    EXPECT_EQ (field.getEditor().getText(), "zeta-long-name.net");
}

TEST_F (AutoCompleteTest, SuggestionsAreWrittenTwelvePointsHigh)
{
    // This pop-up is never shown; its row painting is called directly, so the test needs no focus
    // and no display contents.
    qcmp_ACListBox popup (field);
    const juce::String text ("Hxg mail.example.com");
    popup.items.add ({ 0, text, {} });
    const int w = 300, h = qcmp_ACListBox::rowHeight;

    // The image starts out transparent while the reference below is filled with white, so the two
    // can match only if the row paints its own background.
    juce::Image row (juce::Image::ARGB, w, h, true);
    {
        juce::Graphics g (row);
        popup.paintListBoxItem (0, g, w, h, false);
    }

    // The row as it looks with the text in a given font.
    auto written = [&] (const juce::Font& font) {
        // The text starts one pixel in and runs to the right edge, 299 pixels wide, centred
        // vertically and shortened with an ellipsis if it does not fit.
        juce::Image image (juce::Image::ARGB, w, h, true);
        juce::Graphics g (image);
        g.fillAll (juce::Colours::white);
        g.setColour (juce::Colour (0xff555555));
        g.setFont (font);
        g.drawText (text, 1, 0, w - 1, h, juce::Justification::centredLeft, true);
        return image;
    };

    // The same number, 12, once as points and once as pixels. For this face 12 points come to more
    // than 14 pixels.
    const auto points = quorvel_laf::regularFont().withPointHeight (12.0f);
    const auto pixels = quorvel_laf::regularFont().withHeight (12.0f);
    ASSERT_NEAR (points.getHeightInPoints(), 12.0f, 0.01f);
    ASSERT_GT (points.getHeight(), 14.0f);   // a point is larger than a pixel for this face
    // Guards the final check: if the two sizes looked nearly alike, a row written in the wrong one
    // could pass unnoticed.
    ASSERT_GT (screen_capture::differingPixels (written (points), written (pixels), 0), 50);

    EXPECT_EQ (screen_capture::differingPixels (row, written (points), 0), 0);
}
