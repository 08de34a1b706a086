// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_gui_extra/juce_gui_extra.h>
#include "app/events/OverlayHost.h"
#include "app/services/ClipboardGuard.h"
#include "app/services/SyncScheduler.h"
#include "app/widgets/TextButton.h"
#include <deque>
#include <functional>
#include <memory>
#include <vector>

class qcmp_db_view;
class qcmp_SearchBox;
class qobj_server_connection;

//==============================================================================
/**
    The main window's content: header banner with the status line, search box
    and settings button along the top, the database view below, and one overlay
    slot in which every dialog and notification slides down from the top edge.

    While an overlay is shown the rest of the view is disabled. Closing slides
    the overlay out over 300 ms on a timer (the message thread never waits);
    overlay calls made during that slide run, in order, once it has finished.
*/
class qcmp_maincontent : public juce::Component,
                         public juce::Button::Listener,
                         public QVOverlayHost,
                         private qobj_sync_scheduler::Listener
{
public:
    static constexpr int bannerHeight = 50;
    static constexpr int slideMilliseconds = 300;
    static constexpr int notificationMilliseconds = 1300;

    qcmp_maincontent();
    ~qcmp_maincontent() override;

    //==============================================================================
    /** Takes the component and shows it as the only overlay, replacing (and
        later destroying) any overlay shown now. */
    void showOverlay (std::unique_ptr<juce::Component> content, int width, int height);

    /** Keeps an already sized component to be shown by the next closeOverlay;
        the one queued last comes first. */
    void queueOverlay (std::unique_ptr<juce::Component> content) override;

    /** Slides the overlay out, then shows the last queued component or
        re-enables the view. */
    void closeOverlay() override;

    /** Shows the text on a small board for 1300 ms, then closes it. */
    void showNotification (const juce::String& text) override;

    //==============================================================================
    juce::Component* getOverlayContent() const noexcept { return overlayContent.get(); }
    bool isOverlayShown() const noexcept;
    bool isClosingOverlay() const noexcept { return closing; }
    int getQueuedOverlayCount() const noexcept { return (int) overlayQueue.size(); }

    /** The release check whose result the status line shows (may be null). */
    void setReleaseSource (const qobj_server_connection* source);
    juce::String getStatusLine() const;

    /** The server sync whose state the status line shows and which the
        settings dialog and the groups menu ask to sync (may be null). */
    void setSyncScheduler (qobj_sync_scheduler* scheduler);
    qobj_sync_scheduler* getSyncScheduler() const noexcept { return syncScheduler; }

    /** Reads the groups and credentials again after a sync brought changes,
        keeping the selected group and credential where they still exist. */
    void reloadAfterSync();

    qcmp_db_view& getDbView() noexcept { return *dbView; }
    qcmp_SearchBox& getSearchBox() noexcept { return *searchBox; }

    /** Where chosen passwords go to the clipboard, to be cleared again. */
    qobj_clipboard_guard& getClipboardGuard() noexcept override { return clipboardGuard; }

    /** Reads the credentials table's rows again. */
    void refreshCredentialRows() override;
    juce::Button& getSettingsButton() noexcept;

    //==============================================================================
    void buttonClicked (juce::Button*) override;
    void resized() override;
    void paint (juce::Graphics&) override;

    /** Gives the search field the keyboard focus (at start, and on Ctrl+F). */
    void focusSearch();

    /** A key that reached no part of the window: the keyboard goes to the overlay shown
        (or back where it was in the view), and the key follows it there. */
    bool takeStrayKey (const juce::KeyPress& key);

    /** While no dialog is shown: Ctrl+F the search field; Ctrl+N, Ctrl+G and Ctrl+R
        the table's "Add new", "Generate" and "Renew" when they can be clicked. */
    bool keyPressed (const juce::KeyPress&) override;

    //==============================================================================
    class qcmp_preview;
    class qcmp_notification_board;
    class qcmp_SettingsButton;

private:
    void syncStarted() override;
    void syncFinished (const SyncOutcome&) override;
    void setViewEnabled (bool enabled);
    void finishClose();
    void restoreKeyboard();
    void retire (std::unique_ptr<qcmp_preview> host, std::unique_ptr<juce::Component> content);
    void runPending();

    //==============================================================================
    std::unique_ptr<qcmp_db_view> dbView;
    std::unique_ptr<qcmp_SearchBox> searchBox;
    std::unique_ptr<qcmp_SettingsButton> settingsButton;
    juce::Image banner, banner2x;

    std::unique_ptr<qcmp_preview> overlayHost;
    std::unique_ptr<juce::Component> overlayContent;

    // Each entry keeps the size it had when queued.
    std::vector<std::unique_ptr<juce::Component>> overlayQueue;

    // Replaced overlays wait here until the message loop is back at the top,
    // so a dialog that replaces itself from its own callback stays alive.
    struct Retired
    {
        std::unique_ptr<qcmp_preview> host;
        std::unique_ptr<juce::Component> content;
    };
    std::vector<Retired> retired;

    // Where the keyboard was in the view when the first overlay came; it goes back there
    // when the last one has gone.
    juce::Component::SafePointer<juce::Component> keyboardBeforeOverlay;

    bool closing = false;
    int closeToken = 0;
    std::deque<std::function<void()>> pending;
    const qobj_server_connection* releaseSource = nullptr;
    qobj_sync_scheduler* syncScheduler = nullptr;

    // Goes with the window, so a password still on the clipboard is cleared at quit.
    qobj_clipboard_guard clipboardGuard;

    // Shows the tooltips of the buttons and of cells due for renewal.
    juce::TooltipWindow tooltips { this };

    JUCE_DECLARE_WEAK_REFERENCEABLE (qcmp_maincontent)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (qcmp_maincontent)
};

//==============================================================================
/** Hosts the overlay content: dims the view and slides the content in and out. */
class qcmp_maincontent::qcmp_preview : public juce::Component
{
public:
    qcmp_preview (juce::Component& content, int width, int height);
    ~qcmp_preview() override;

    void paint (juce::Graphics&) override;
    void visibilityChanged() override;

    /** Starts sliding the content back above the top edge. */
    void slideOut();

    juce::Component& getContent() noexcept { return content; }

private:
    juce::ComponentAnimator animator;
    std::unique_ptr<juce::DropShadower> shadower;
    juce::Component& content;
    int contentWidth, contentHeight;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (qcmp_preview)
};

//==============================================================================
/** The board of a short notification. */
class qcmp_maincontent::qcmp_notification_board : public juce::Component
{
public:
    explicit qcmp_notification_board (const juce::String& text);

    void paint (juce::Graphics&) override;
    const juce::String& getText() const noexcept { return message; }

private:
    juce::String message;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (qcmp_notification_board)
};

//==============================================================================
/** The grey "Settings" button with its gear icon. */
class qcmp_maincontent::qcmp_SettingsButton : public qcmp_TextButton
{
public:
    qcmp_SettingsButton();

    void paintButton (juce::Graphics&, bool isMouseOver, bool isButtonDown) override;

private:
    juce::Image icon;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (qcmp_SettingsButton)
};
