// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>
#include "app/events/Callback.h"
#include "app/view/CredentialsTable.h"
#include "app/view/DbView.h"
#include "app/view/GroupsListBox.h"
#include "app/view/MainContent.h"
#include "app/view/SearchBox.h"
#include "app/services/ServerConnection.h"
#include "app/editors/Settings.h"
#include "tests/app/support/test_util.h"

#include <functional>

namespace
{
    /** A dialog stand-in: owns its completion callback, remembers whether it
        is alive and whether its callback ran. */
    struct Panel : juce::Component
    {
        Panel (juce::String n, int w, int h, std::unique_ptr<QVCallback> cb = {})
            : callback (std::move (cb))
        {
            setName (n);
            setSize (w, h);
            ++alive;
        }

        ~Panel() override { --alive; }

        // Reports a result the way a real dialog does. The callback may replace this panel in the
        // overlay, so no member is used after the call.
        void finish (int result)
        {
            if (callback != nullptr)
                callback->modalStateFinished (result);
        }

        // Destroyed together with the panel, so the panel must not be deleted while this callback
        // is still running.
        std::unique_ptr<QVCallback> callback;
        // Shared by all panels. A replaced panel is deleted later from the message loop, so tests
        // wait for this number to fall and do not expect it at once.
        static inline int alive = 0;
    };

    struct Fixture : testing::Test
    {
        Fixture()
        {
            content.setSize (1000, 600);
            content.setVisible (true);
            Panel::alive = 0;
        }

        // The body runs before the `content` member is destroyed, so messages that still refer to
        // it find it alive.
        ~Fixture() override
        {
            // Let pending slides and deferred deletions finish.
            test_util::dispatchFor (20);
        }

        // This and viewDisabled() are not opposites: when only some of the three parts are
        // enabled, both return false, so a half-switched state fails either check.
        bool viewEnabled()
        {
            return content.getSearchBox().isEnabled() && content.getSettingsButton().isEnabled()
                && content.getDbView().isEnabled();
        }

        bool viewDisabled()
        {
            return ! content.getSearchBox().isEnabled() && ! content.getSettingsButton().isEnabled()
                && ! content.getDbView().isEnabled();
        }

        // Closing is animated, so messages must be dispatched until the slide-out ends. By then
        // the next queued overlay, if there is one, has become the content.
        void closeAndWait()
        {
            content.closeOverlay();
            ASSERT_TRUE (test_util::dispatchUntil ([&] { return ! content.isClosingOverlay(); }));
        }

        // Having content is not enough, because a closed panel is kept until it is replaced.
        // isOverlayShown() tells the two states apart.
        juce::String shownName()
        {
            auto* c = content.getOverlayContent();
            return c != nullptr && content.isOverlayShown() ? c->getName() : juce::String ("<none>");
        }

        qcmp_maincontent content;
    };
}

//==============================================================================
TEST_F (Fixture, LayoutOfTheHeaderAndTheDbView)
{
    // The view starts one pixel left of the window and is 1001 wide, so it ends exactly at 1000;
    // 50 + 550 fills the height of 600. The search box ends at 990, and the settings button at 690
    // + 96 = 786, four pixels before it.
    EXPECT_EQ (content.getDbView().getBounds(), juce::Rectangle<int> (-1, 50, 1001, 550));
    EXPECT_EQ (content.getSearchBox().getBounds(), juce::Rectangle<int> (790, 10, 200, 30));
    EXPECT_EQ (content.getSettingsButton().getBounds(), juce::Rectangle<int> (690, 10, 96, 30));
}

TEST_F (Fixture, ShowOverlayDisablesTheViewAndSlidesTheContentDown)
{
    ASSERT_TRUE (viewEnabled());
    auto panel = std::make_unique<Panel> ("A", 500, 300);
    // Kept because ownership moves into the overlay, while the bounds are checked afterwards.
    auto* raw = panel.get();
    content.showOverlay (std::move (panel), 500, 300);

    // No message has been dispatched yet, so these checks show that the view is locked at once and
    // not when the slide ends.
    EXPECT_TRUE (viewDisabled());
    EXPECT_TRUE (content.isOverlayShown());
    EXPECT_EQ (content.getOverlayContent(), raw);

    // Starts above the top edge with no height, ends at y -1, centred.
    EXPECT_EQ (raw->getBounds(), juce::Rectangle<int> (250, -300, 500, 0));
    // The x position follows from centring: (1000 - 500) / 2 = 250.
    ASSERT_TRUE (test_util::dispatchUntil ([&] { return raw->getBounds() == juce::Rectangle<int> (250, -1, 500, 300); }));
    EXPECT_TRUE (raw->isVisible());
}

TEST_F (Fixture, CloseWithEmptyQueueReEnablesTheView)
{
    content.showOverlay (std::make_unique<Panel> ("A", 400, 150), 400, 150);
    closeAndWait();

    EXPECT_FALSE (content.isOverlayShown());
    EXPECT_TRUE (viewEnabled());
    // The last panel is kept (detached) until the next overlay replaces it.
    EXPECT_EQ (Panel::alive, 1);
}

TEST_F (Fixture, QueueIsLastInFirstOutAndKeepsTheViewDisabled)
{
    content.showOverlay (std::make_unique<Panel> ("generator", 500, 150), 500, 150);
    content.queueOverlay (std::make_unique<Panel> ("first queued", 300, 200));
    content.queueOverlay (std::make_unique<Panel> ("picker", 700, 530));
    // Only waiting overlays are counted, not the one on screen.
    EXPECT_EQ (content.getQueuedOverlayCount(), 2);

    std::vector<juce::String> order;

    // Two closings bring up the queued panels, the last one queued first, and the third finds the
    // queue empty.
    for (int i = 0; i < 3; ++i)
    {
        closeAndWait();
        order.push_back (shownName());

        // Between two overlays the view must stay locked. It is enabled again only after the last
        // one.
        if (i < 2)
        {
            EXPECT_TRUE (viewDisabled()) << i;
        }
    }

    EXPECT_EQ (order, (std::vector<juce::String> { "picker", "first queued", "<none>" }));
    EXPECT_TRUE (viewEnabled());
    EXPECT_EQ (content.getQueuedOverlayCount(), 0);
}

TEST_F (Fixture, QueuedComponentsKeepTheSizeTheyHadWhenQueued)
{
    content.showOverlay (std::make_unique<Panel> ("generator", 500, 150), 500, 150);
    // queueOverlay() is given no size, so 700 by 530 can come only from the panel itself. The 500
    // by 150 of the overlay before it must not carry over.
    content.queueOverlay (std::make_unique<Panel> ("picker", 700, 530));
    closeAndWait();

    auto* picker = content.getOverlayContent();
    ASSERT_EQ (picker->getName(), "picker");
    ASSERT_TRUE (test_util::dispatchUntil ([&] { return picker->getBounds() == juce::Rectangle<int> (150, -1, 700, 530); }));
}

TEST_F (Fixture, ShowOverlayReplacesAtOnceWithoutCallingTheOldCallback)
{
    int calls = 0;
    content.showOverlay (std::make_unique<Panel> ("old", 400, 150,
                                                  QVCallbackFunction::create ([&] (int) { ++calls; })),
                         400, 150);
    content.showOverlay (std::make_unique<Panel> ("new", 400, 150), 400, 150);

    EXPECT_EQ (shownName(), "new");
    EXPECT_TRUE (viewDisabled());
    // The old panel is deleted from the message loop. Waiting for that first means the check below
    // also covers a callback fired during its destruction.
    ASSERT_TRUE (test_util::dispatchUntil ([&] { return Panel::alive == 1; }));
    EXPECT_EQ (calls, 0);
}

TEST_F (Fixture, ContentReplacedFromItsOwnCallbackLivesUntilTheCallbackReturns)
{
    // The dialog's callback replaces the dialog (as "close, then notify" does)
    // and then still touches the dialog.
    Panel* dialog = nullptr;
    // Stays at -1 if the callback never runs, so the later comparison with 2 would fail.
    int aliveInsideCallback = -1;

    auto callback = QVCallbackFunction::create ([&] (int) {
        // The callback being run here belongs to the dialog it replaces. If showOverlay() deleted
        // the old content at once, both the callback and the name change below would work on freed
        // memory.
        content.showOverlay (std::make_unique<Panel> ("next", 300, 100), 300, 100);
        aliveInsideCallback = Panel::alive;
        dialog->setName ("still usable");
    });

    auto panel = std::make_unique<Panel> ("dialog", 400, 150, std::move (callback));
    dialog = panel.get();
    content.showOverlay (std::move (panel), 400, 150);

    dialog->finish (0);
    // Both the old and the new panel existed at that moment, so the deletion had been put off.
    EXPECT_EQ (aliveInsideCallback, 2);
    EXPECT_EQ (shownName(), "next");

    ASSERT_TRUE (test_util::dispatchUntil ([&] { return Panel::alive == 1; }));
}

TEST_F (Fixture, CallsDuringASlideOutRunInOrderAfterIt)
{
    content.showOverlay (std::make_unique<Panel> ("picker", 700, 530), 700, 530);
    content.closeOverlay();
    ASSERT_TRUE (content.isClosingOverlay());

    // As the animal picker does: close, then show a notification.
    content.showNotification ("Chosen password copied to clipboard.");
    // The notification is held back while the slide-out runs, so the picker is still the content.
    EXPECT_EQ (content.getOverlayContent()->getName(), "picker");

    ASSERT_TRUE (test_util::dispatchUntil ([&] { return ! content.isClosingOverlay()
                                                     && dynamic_cast<qcmp_maincontent::qcmp_notification_board*> (content.getOverlayContent()) != nullptr; }));
    auto* board = dynamic_cast<qcmp_maincontent::qcmp_notification_board*> (content.getOverlayContent());
    EXPECT_EQ (board->getText(), "Chosen password copied to clipboard.");
    // A notification is an overlay too, so it locks the view like any dialog.
    EXPECT_TRUE (viewDisabled());
}

TEST_F (Fixture, NotificationShowsABoardThenClosesItself)
{
    content.showNotification ("Saved.");
    auto* board = dynamic_cast<qcmp_maincontent::qcmp_notification_board*> (content.getOverlayContent());
    ASSERT_NE (board, nullptr);
    EXPECT_TRUE (viewDisabled());
    // A board of 400 by 50 is centred at (1000 - 400) / 2 = 300.
    ASSERT_TRUE (test_util::dispatchUntil ([&] { return board->getBounds() == juce::Rectangle<int> (300, -1, 400, 50); }));

    // It closes on its own, without anyone calling closeOverlay.
    ASSERT_TRUE (test_util::dispatchUntil ([&] { return ! content.isOverlayShown() && ! content.isClosingOverlay(); }));
    EXPECT_TRUE (viewEnabled());
}

TEST_F (Fixture, NotificationDoesNotCloseWhatReplacedIt)
{
    content.showNotification ("Saved.");
    // Replaces the board while its own closing is still to come. That closing must apply to the
    // board alone and not to whatever is shown by then.
    content.showOverlay (std::make_unique<Panel> ("editor", 500, 300), 500, 300);

    // Well past the notification's time, the editor is still there.
    test_util::dispatchFor (1800);
    EXPECT_EQ (shownName(), "editor");
    EXPECT_TRUE (viewDisabled());
}

TEST_F (Fixture, NotificationBoardPaintsItsGradientAndText)
{
    qcmp_maincontent::qcmp_notification_board board ("Chosen password copied to clipboard.");
    board.setSize (400, 50);
    auto image = test_util::snapshot (board);

    // Darker near (w/3, 0), the plain control grey towards (w, h).
    auto centre = juce::Colour (0xffe3e3e3).withBrightness (0.9f);
    EXPECT_LE (test_util::distance (image.getPixelAt (133, 0), centre), 3);
    EXPECT_LE (test_util::distance (image.getPixelAt (399, 49), juce::Colour (0xffe3e3e3)), 3);

    int dark = 0;
    for (int x = 0; x < 400; ++x)
        if (image.getPixelAt (x, 25).getBrightness() < 0.3f)
            ++dark;
    EXPECT_GT (dark, 20);   // the black text across the middle row
}

TEST_F (Fixture, SettingsButtonOpensThePanelAndItsCallbackClosesIt)
{
    content.getSettingsButton().triggerClick();
    // The click is delivered through the message loop. No overlay has been shown before in this
    // test, so any content at all means the panel has opened.
    ASSERT_TRUE (test_util::dispatchUntil ([&] { return content.getOverlayContent() != nullptr; }));

    auto* settings = dynamic_cast<qcmp_Settings*> (content.getOverlayContent());
    ASSERT_NE (settings, nullptr);
    ASSERT_TRUE (test_util::dispatchUntil ([&] { return settings->getBounds() == juce::Rectangle<int> (150, -1, 700, 417); }));
    EXPECT_TRUE (viewDisabled());

    // Cancel does not close the overlay from this test; that is done by the callback the main
    // content gave to the panel.
    settings->getCancelButton().triggerClick();
    ASSERT_TRUE (test_util::dispatchUntil ([&] { return ! content.isOverlayShown() && ! content.isClosingOverlay(); }));
    EXPECT_TRUE (viewEnabled());
}

//==============================================================================
TEST_F (Fixture, StatusLineFollowsTheReleaseCheck)
{
    EXPECT_EQ (content.getStatusLine(), "Release: 1.0.2");

    qobj_server_connection checker ("http://127.0.0.1:9/ping");
    content.setReleaseSource (&checker);
    // Attaching a source that has no result yet must leave the line as it was.
    EXPECT_EQ (content.getStatusLine(), "Release: 1.0.2");

    // Feeds in the reply text directly, so the test does not wait for a server. The number 110 is
    // shown digit by digit as 1.1.0.
    checker.applyReply (R"({"latest_release": 110, "ctime": "2024-01-01T00:00:00Z"})");
    EXPECT_EQ (content.getStatusLine(), "Release: 1.0.2 (Latest: 1.1.0)");
    // `checker` is a local and is destroyed before `content`, so it has to be detached first or a
    // dangling pointer would remain.
    content.setReleaseSource (nullptr);
}

TEST_F (Fixture, HeaderPaintsBannerAndStatusLine)
{
    auto image = test_util::snapshot (content);
    // The banner's blue mark near the top left.
    EXPECT_LE (test_util::distance (image.getPixelAt (9, 15), juce::Colour (0xFF48A8E9)), 12);

    // Black status-line text inside (7, 33, 800, 11).
    int dark = 0;
    for (int x = 7; x < 120; ++x)
        for (int y = 33; y < 44; ++y)
            if (image.getPixelAt (x, y).getBrightness() < 0.25f)
                ++dark;
    EXPECT_GT (dark, 30);
}

//==============================================================================
TEST_F (Fixture, DividerKeepsTheGroupsListBetweenTwentyAndThirtyPercent)
{
    auto& view = content.getDbView();
    auto& groups = view.getGroupsList();
    auto& table = view.getCredentialsTable();
    auto& bar = view.getResizerBar();
    auto width = view.getWidth();

    EXPECT_EQ (groups.getX(), 0);
    EXPECT_EQ (bar.getWidth(), 8);
    EXPECT_NEAR (groups.getWidth(), width * 0.2, 2);
    EXPECT_EQ (bar.getMouseCursor(), juce::MouseCursor (juce::MouseCursor::NormalCursor));

    // Builds a mouse event at position x within the divider. The press is at 4, the middle of the
    // 8 pixel bar, and any other x is marked as a drag.
    auto mouseAt = [&] (float x) {
        auto source = juce::Desktop::getInstance().getMainMouseSource();
        auto now = juce::Time::getCurrentTime();
        return juce::MouseEvent (source, { x, 10.0f }, {}, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                                 &bar, &bar, now, { 4.0f, 10.0f }, now, 1, x != 4.0f);
    };

    // Each drag starts where the one before left the divider. 400 and 1000 push past the upper
    // limit, -400 past the lower one, and 60 from there ends between the two.
    for (int drag : { 400, -400, 60, 1000 })
    {
        bar.mouseDown (mouseAt (4.0f));
        bar.mouseDrag (mouseAt (4.0f + (float) drag));

        // With a width of 1001 the limits are 200 and 300 after truncation, and one pixel either
        // way is allowed for rounding.
        EXPECT_GE (groups.getWidth(), (int) (width * 0.2) - 1) << drag;
        EXPECT_LE (groups.getWidth(), (int) (width * 0.3) + 1) << drag;
        EXPECT_GE (table.getWidth(), 150) << drag;
        // List, divider and table must fill the width exactly, without a gap or an overlap.
        EXPECT_EQ (groups.getWidth() + 8 + table.getWidth(), width) << drag;
    }
}

TEST_F (Fixture, GroupsListSelectsItsFirstGroupAndTheTableFollows)
{
    // Built visible inside a visible parent: the first group is selected and
    // announced, and the table (listening first) loads it.
    EXPECT_EQ (content.getDbView().getGroupsList().getSelectedRow(), 0);
    EXPECT_EQ (content.getDbView().getCredentialsTable().getLoadedGroup(), 1);
}

TEST_F (Fixture, CtrlFSelectsTheLastSearchSoTypingReplacesIt)
{
    auto& field = content.getSearchBox().getField();
    field.setText ("keys", false);
    // An empty range behind the last letter: only the cursor is placed, so the highlight found
    // below must come from the shortcut.
    field.setHighlightedRegion ({ 4, 4 });

    // commandModifier stands for Ctrl on Windows and Linux and for Cmd on macOS. A result of true
    // means the key was used up and is not passed on.
    EXPECT_TRUE (content.keyPressed (juce::KeyPress ('f', juce::ModifierKeys::commandModifier, 0)));
    EXPECT_EQ (field.getHighlightedText(), "keys");
}
