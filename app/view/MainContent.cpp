// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/view/MainContent.h"
#include "app/style/BrandImages.h"
#include "app/events/Callback.h"
#include "app/view/CredentialsTable.h"
#include "app/view/DbView.h"
#include "app/view/GroupsListBox.h"
#include "app/style/LookAndFeel.h"
#include "QuorvelAppData.h"
#include "app/view/SearchBox.h"
#include "app/services/ServerConnection.h"
#include "app/editors/Settings.h"

//==============================================================================
qcmp_maincontent::qcmp_maincontent()
{
    // The application's look-and-feel is the default; children inherit it.
    dbView = std::make_unique<qcmp_db_view>();
    // The view comes first because the search box below is built on the store it owns access to,
    // and the due-count callback is set on its table.
    addAndMakeVisible (*dbView);

    searchBox = std::make_unique<qcmp_SearchBox> (dbView->getStore());
    addAndMakeVisible (*searchBox);

    // Typing at once searches: the search field comes first when the window takes the keyboard.
    searchBox->setExplicitFocusOrder (1);

    settingsButton = std::make_unique<qcmp_SettingsButton>();
    addAndMakeVisible (*settingsButton);
    settingsButton->addListener (this);

    // The count of passwords due for renewal is part of the status line.
    dbView->getCredentialsTable().onDueCountChanged = [this] { repaint (0, 0, getWidth(), bannerHeight); };

    banner = juce::ImageCache::getFromMemory (QuorvelAppData::banner_png, QuorvelAppData::banner_pngSize);
    banner2x = juce::ImageCache::getFromMemory (QuorvelAppData::banner_2x_png, QuorvelAppData::banner_2x_pngSize);

    // Setting a size calls resized(), which dereferences the view, the search box and the settings
    // button, so this stays after all three exist.
    setSize (10, 10);
}

void qcmp_maincontent::focusSearch()
{
    // Asking for the keyboard only makes sense for a component on screen; while the window is
    // hidden the call leaves the focus alone.
    auto& field = searchBox->getField();

    if (field.isShowing())
        field.grabKeyboardFocus();
}

// Handles the command-key shortcuts of the view. While an overlay is up every key is declined, so
// no shortcut can start an action behind a dialog. Shift and Alt are not looked at, so the command
// key with Shift+N acts like the command key with N.
bool qcmp_maincontent::keyPressed (const juce::KeyPress& key)
{
    if (isOverlayShown() || ! key.getModifiers().isCommandDown())
        return false;

    // Key codes for letters can arrive in upper case; lowering them lets one case label match
    // both, so 'F' and 'f' both reach the search.
    const auto letter = juce::CharacterFunctions::toLowerCase ((juce::juce_wchar) key.getKeyCode());
    auto& table = dbView->getCredentialsTable();
    // A disabled button is not clicked, yet the key still counts as used and is not offered
    // elsewhere.
    const auto click = [] (juce::Button& button) {
        if (button.isEnabled())
            button.triggerClick();

        return true;
    };

    switch (letter)
    {
        case 'f':
            // As in any find field: what is typed next replaces the last search.
            focusSearch();
            searchBox->getField().selectAll();
            return true;
        case 'n': return click (table.getAddButton());
        case 'g': return click (table.getGenerateButton());
        case 'r': return click (table.getRenewButton());
        default: return false;
    }
}

qcmp_maincontent::~qcmp_maincontent()
{
    // Detaches this object from the scheduler, which would otherwise keep calling a listener that
    // no longer exists.
    setSyncScheduler (nullptr);
    settingsButton->removeListener (this);

    // Hosts refer to their content: they go first.
    overlayHost.reset();
    overlayContent.reset();

    for (auto& r : retired)
        r.host.reset();

    retired.clear();
    overlayQueue.clear();
}

juce::Button& qcmp_maincontent::getSettingsButton() noexcept
{
    return *settingsButton;
}

//==============================================================================
bool qcmp_maincontent::isOverlayShown() const noexcept
{
    // A non-null host alone is not enough: after a close the host stays owned but has been removed
    // from this component, and only the parent tells the two states apart.
    return overlayHost != nullptr && overlayHost->getParentComponent() == this;
}

void qcmp_maincontent::setViewEnabled (bool enabled)
{
    searchBox->setEnabled (enabled);
    settingsButton->setEnabled (enabled);
    dbView->setEnabled (enabled);
}

// Takes a dialog off the screen at once but delays its destruction. Hiding the host also stops its
// running animation, through its visibilityChanged().
void qcmp_maincontent::retire (std::unique_ptr<qcmp_preview> host, std::unique_ptr<juce::Component> content)
{
    if (host == nullptr && content == nullptr)
        return;

    if (host != nullptr)
    {
        removeChildComponent (host.get());
        host->setVisible (false);
    }

    retired.push_back ({ std::move (host), std::move (content) });

    // Destroy them once the current call chain (possibly the replaced dialog's
    // own callback) has returned to the message loop.
    juce::MessageManager::callAsync ([safe = juce::WeakReference<qcmp_maincontent> (this)] {
        if (auto* self = safe.get())
        {
            // The list is moved out before anything is destroyed, so a destructor that retires
            // something more adds to a fresh list. When several retirements happen in one message,
            // the first callback takes them all and the later ones find nothing to do.
            auto old = std::move (self->retired);
            self->retired.clear();

            // Each host holds a reference to its content and uses it in its destructor, so all
            // hosts go here; the contents follow when the local list goes out of scope.
            for (auto& r : old)
                r.host.reset();
        }
    });
}

// Shows a dialog over the view, replacing the one that is up. The overlay takes ownership of the
// content and keeps it beyond closing, until the next overlay retires it. That lets a dialog's own
// callback close it without destroying the object it is running in.
void qcmp_maincontent::showOverlay (std::unique_ptr<juce::Component> content, int width, int height)
{
    if (content == nullptr)
        return;

    // During a slide-out the request waits, since the end of that slide removes whatever host is
    // current and would take the new one away.
    if (closing)
    {
        // The shared pointer keeps the lambda copyable, which a captured unique_ptr would not.
        auto shared = std::make_shared<std::unique_ptr<juce::Component>> (std::move (content));
        pending.push_back ([this, shared, width, height] { showOverlay (std::move (*shared), width, height); });
        return;
    }

    if (! isOverlayShown())
    {
        // Remembered only when no overlay is up. With one dialog replacing another, the focus may
        // lie inside the old dialog, which is about to go.
        auto* focused = juce::Component::getCurrentlyFocusedComponent();
        keyboardBeforeOverlay = focused != nullptr && isParentOf (focused) ? focused : nullptr;
    }

    retire (std::move (overlayHost), std::move (overlayContent));

    overlayContent = std::move (content);
    // The bounds are set before the host becomes visible, because the slide-in centres the content
    // by the host's width at that moment.
    overlayHost = std::make_unique<qcmp_preview> (*overlayContent, width, height);
    overlayHost->setBounds (getLocalBounds());
    addAndMakeVisible (*overlayHost);   // becoming visible starts the slide-in

    setViewEnabled (false);
}

// Stores a dialog without showing it; finishClose() brings it up. With nothing on screen, a call
// to closeOverlay() is enough to start the queue. The content must already have its size, as that
// becomes the overlay's size.
void qcmp_maincontent::queueOverlay (std::unique_ptr<juce::Component> content)
{
    if (content != nullptr)
        overlayQueue.push_back (std::move (content));
}

void qcmp_maincontent::closeOverlay()
{
    if (closing)
    {
        pending.push_back ([this] { closeOverlay(); });
        return;
    }

    // Nothing to slide out, so the end of the close runs straight away, which shows a queued
    // dialog or gives the view back.
    if (! isOverlayShown())
    {
        finishClose();
        return;
    }

    closing = true;
    overlayHost->slideOut();

    // The number ties the timer to this close: a timer carrying 4 does nothing once the counter
    // stands at 5.
    auto token = ++closeToken;
    juce::Timer::callAfterDelay (slideMilliseconds, [safe = juce::WeakReference<qcmp_maincontent> (this), token] {
        if (auto* self = safe.get())
            if (self->closing && self->closeToken == token)
                self->finishClose();
    });
}

void qcmp_maincontent::finishClose()
{
    // Cleared first, since showOverlay() below would otherwise put the queued dialog off instead
    // of showing it.
    closing = false;

    // The host and content stay owned until the next overlay replaces them.
    if (overlayHost != nullptr)
        removeChildComponent (overlayHost.get());

    if (! overlayQueue.empty())
    {
        // Taken from the back, so the newest comes first: with A and then B queued, B is shown now
        // and A when B closes.
        auto next = std::move (overlayQueue.back());
        overlayQueue.pop_back();
        // Read into locals before the content is handed over, because its host sets the bounds to
        // zero on construction.
        auto w = next->getWidth(), h = next->getHeight();
        showOverlay (std::move (next), w, h);
    }
    else
    {
        // The view is enabled before the keyboard returns, as restoreKeyboard() passes over a
        // disabled component.
        setViewEnabled (true);
        restoreKeyboard();
    }

    runPending();
}

// Moves the keyboard to the open overlay or back to the view, then sends the same key through the
// window again so that the newly focused component receives it. Returns false when the key could
// not be passed on.
bool qcmp_maincontent::takeStrayKey (const juce::KeyPress& key)
{
    if (overlayContent != nullptr && isOverlayShown())
        overlayContent->grabKeyboardFocus();
    else
        restoreKeyboard();

    auto* target = juce::Component::getCurrentlyFocusedComponent();

    // Without a focused component inside this one, sending the key again would not reach any part
    // of the content.
    if (target == nullptr || ! isParentOf (target))
        return false;

    auto* peer = getPeer();
    return peer != nullptr && peer->handleKeyPress (key);
}

void qcmp_maincontent::restoreKeyboard()
{
    // The overlay took the keyboard with it (or a window of its own did): without this
    // the keys would reach no part of the view until the user clicked into it.
    auto* focused = juce::Component::getCurrentlyFocusedComponent();

    // A usable focus within the content is left as it is, so a control that already has the
    // keyboard does not lose it.
    if (focused != nullptr && focused->isShowing() && isParentOf (focused) && focused->isEnabled())
        return;

    if (keyboardBeforeOverlay != nullptr && keyboardBeforeOverlay->isShowing() && keyboardBeforeOverlay->isEnabled())
        keyboardBeforeOverlay->grabKeyboardFocus();
    else
        focusSearch();
}

void qcmp_maincontent::runPending()
{
    // An action may start another slide-out, which stops the loop. With show A, close and show B
    // waiting, A appears, the close begins, and B stays in the list until finishClose() comes here
    // again.
    while (! closing && ! pending.empty())
    {
        // Removed before it runs: the action can end up in this method again through
        // finishClose(), and would otherwise be run twice.
        auto next = std::move (pending.front());
        pending.pop_front();
        next();
    }
}

void qcmp_maincontent::showNotification (const juce::String& text)
{
    if (closing)
    {
        pending.push_back ([this, text] { showNotification (text); });
        return;
    }

    auto board = std::make_unique<qcmp_notification_board> (text);
    // Kept only to compare addresses in the timer, where the board may already have been replaced;
    // it is not dereferenced there.
    auto* boardPtr = board.get();
    showOverlay (std::move (board), 400, 50);

    juce::Timer::callAfterDelay (notificationMilliseconds,
                                 [safe = juce::WeakReference<qcmp_maincontent> (this), boardPtr] {
                                     // Only close what we opened: something else may have replaced the board.
                                     if (auto* self = safe.get())
                                         if (self->overlayContent.get() == boardPtr && self->isOverlayShown())
                                             self->closeOverlay();
                                 });
}

//==============================================================================
void qcmp_maincontent::setReleaseSource (const qobj_server_connection* source)
{
    releaseSource = source;
    repaint();
}

// Joins up to three parts with " | ": the release text, the renewal count and the sync state. The
// last two are left out when empty, and without a release source a default-constructed release
// info is used.
juce::String qcmp_maincontent::getStatusLine() const
{
    auto line = qobj_server_connection::statusLine (releaseSource != nullptr ? releaseSource->releaseInfo()
                                                                             : quorvel_release_info {});

    // Counted when the table's rows were last refreshed, not here: this runs on every paint.
    const auto due = qobj_renewal_reminder::statusText (dbView->getCredentialsTable().getReminder().getDueCount());

    if (due.isNotEmpty())
        line << " | " << due;

    if (syncScheduler != nullptr)
    {
        const auto sync = syncScheduler->getStatusText();

        if (sync.isNotEmpty())
            line << " | " << sync;
    }

    return line;
}

// Leaves the old scheduler before joining the new one, so only one at a time calls back. Null just
// detaches, and the sync part then drops out of the status line.
void qcmp_maincontent::setSyncScheduler (qobj_sync_scheduler* scheduler)
{
    if (syncScheduler != nullptr)
        syncScheduler->removeListener (this);

    syncScheduler = scheduler;

    if (syncScheduler != nullptr)
        syncScheduler->addListener (this);

    repaint (0, 0, getWidth(), bannerHeight);
}

void qcmp_maincontent::syncStarted()
{
    repaint (0, 0, getWidth(), bannerHeight);
}

void qcmp_maincontent::syncFinished (const SyncOutcome& outcome)
{
    // The lists are read again only after a successful sync that pulled something; otherwise the
    // rows on screen still match and just the status text changes.
    if (outcome.result.wasOk() && ! outcome.report.pulled.isEmpty())
        reloadAfterSync();

    repaint (0, 0, getWidth(), bannerHeight);
}

void qcmp_maincontent::refreshCredentialRows()
{
    dbView->getCredentialsTable().refreshRows();
}

void qcmp_maincontent::reloadAfterSync()
{
    // The group first: when it has gone, selecting another one loads the table anyway.
    dbView->getGroupsList().reloadKeepingSelection();
    dbView->getCredentialsTable().reloadKeepingSelection();
}

void qcmp_maincontent::buttonClicked (juce::Button* button)
{
    if (button != settingsButton.get())
        return;

    // The callback holds a weak reference, so a dialog finishing after this component has gone
    // does nothing. Closing within it is possible because the dialog stays owned after it leaves
    // the screen.
    auto done = QVCallbackFunction::create ([safe = juce::WeakReference<qcmp_maincontent> (this)] (int result) {
        if (auto* self = safe.get())
        {
            self->closeOverlay();

            // A saved server or box counts at once.
            if (result == 0 && self->syncScheduler != nullptr)
                self->syncScheduler->settingsChanged();

            // The reminder days may have changed: mark and count again.
            self->dbView->getCredentialsTable().refreshRows();
            self->repaint();
        }
    });

    showOverlay (std::make_unique<qcmp_Settings> (std::move (done), syncScheduler), qcmp_Settings::dialogWidth, qcmp_Settings::dialogHeight);
}

void qcmp_maincontent::resized()
{
    auto W = getWidth(), H = getHeight();

    // One pixel wider and shifted left by one, so the view's left edge column falls outside the
    // window while its right edge still meets the border.
    dbView->setBounds (-1, bannerHeight, W + 1, H - bannerHeight);

    // Laid out from the right: at a width of 1000 the search box covers 790 to 990, and the
    // settings button 690 to 786, leaving a gap of 4.
    juce::Rectangle<int> search (W - 210, 10, 200, bannerHeight - 20);
    searchBox->setBounds (search);
    settingsButton->setBounds (search.getX() - 100, search.getY(), 96, search.getHeight());

    if (overlayHost != nullptr)
        overlayHost->setBounds (getLocalBounds());
}

void qcmp_maincontent::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (quorvel_palette::controlBackground));
    // On a display scaled by 2 or more the banner drawn at twice the size, pixel for pixel.
    if (g.getInternalContext().getPhysicalPixelScaleFactor() >= 1.5f)
        g.drawImage (banner2x, { 0.0f, 0.0f, (float) banner.getWidth(), (float) banner.getHeight() },
                     juce::RectanglePlacement::stretchToFit);
    else
        g.drawImageAt (banner, 0, 0);

    g.setColour (juce::Colours::black);
    g.setFont (quorvel_laf::monoFont().withPointHeight (11.0f));
    g.drawText (getStatusLine(), 7, 33, 800, 11, juce::Justification::centredLeft, true);
}

//==============================================================================
qcmp_maincontent::qcmp_preview::qcmp_preview (juce::Component& c, int width, int height)
    : content (c), contentWidth (width), contentHeight (height)
{
    // The shadow follows the content, not the host, which covers the whole window.
    shadower = std::make_unique<juce::DropShadower> (juce::DropShadow (juce::Colours::black.withAlpha (0.4f), 20, { 0, 2 }));
    shadower->setOwner (&content);

    content.setBounds (0, 0, 0, 0);
    addChildComponent (content);
}

qcmp_maincontent::qcmp_preview::~qcmp_preview()
{
    // Animation and shadow both work on the content, so they end before it is detached. The
    // content itself is only referenced here and belongs to the main content.
    animator.cancelAllAnimations (false);
    shadower.reset();
    removeChildComponent (&content);
}

void qcmp_maincontent::qcmp_preview::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colours::black.withAlpha (0.1f));
}

void qcmp_maincontent::qcmp_preview::visibilityChanged()
{
    if (! isVisible())
    {
        animator.cancelAllAnimations (false);
        content.setBounds (0, 0, 0, 0);
        return;
    }

    // For a host 1000 wide and a notice of 400 by 50, x is 300; the notice starts at y -50 with no
    // height and grows to its full 50 while sliding to y -1, which tucks its top row of pixels out
    // of sight.
    auto x = getWidth() / 2 - contentWidth / 2;
    content.setBounds (x, -contentHeight, contentWidth, 0);
    content.setVisible (true);
    content.toFront (true);
    animator.animateComponent (&content, { x, -1, contentWidth, contentHeight }, 1.0f,
                               slideMilliseconds, false, 0.0, 0.0);
}

void qcmp_maincontent::qcmp_preview::slideOut()
{
    // The target lies exactly one content height above the top edge, so nothing of it shows at the
    // end. Removing the host is left to the timer in closeOverlay(), which waits for the same
    // slideMilliseconds.
    animator.animateComponent (&content, { content.getX(), -contentHeight, contentWidth, contentHeight }, 1.0f,
                               slideMilliseconds, false, 0.0, 0.0);
}

//==============================================================================
qcmp_maincontent::qcmp_notification_board::qcmp_notification_board (const juce::String& text)
    : message (text)
{
}

void qcmp_maincontent::qcmp_notification_board::paint (juce::Graphics& g)
{
    auto w = (float) getWidth(), h = (float) getHeight();

    // A radial gradient: slightly darker at a third of the width on the top edge, fading to the
    // plain background at the bottom right corner.
    g.setGradientFill (juce::ColourGradient (juce::Colour (quorvel_palette::controlBackground).withBrightness (0.9f), w / 3.0f, 0.0f,
                                             juce::Colour (quorvel_palette::controlBackground), w, h, true));
    g.fillAll();

    g.setColour (juce::Colours::black);
    g.setFont (quorvel_laf::regularFont().withPointHeight (14.0f));

    // A notice too long for one line (the copy notice with its clearing time) takes two.
    g.drawFittedText (message, getLocalBounds().reduced (8, 2), juce::Justification::centred, 2, 1.0f);
}

//==============================================================================
qcmp_maincontent::qcmp_SettingsButton::qcmp_SettingsButton()
    : qcmp_TextButton ({}, "Settings")
{
    style = Style::grey;
    auto& entry = findBrandImage ("settings");
    icon = juce::ImageCache::getFromMemory (entry.png, entry.byteCount);
}

// Draws the look-and-feel's button background, then its own icon and label. The text begins at 32,
// clear of the icon that ends at 28, and stops 5 short of the right edge: 59 pixels on a button 96
// wide.
void qcmp_maincontent::qcmp_SettingsButton::paintButton (juce::Graphics& g, bool isMouseOver, bool isButtonDown)
{
    auto& laf = getLookAndFeel();
    laf.drawButtonBackground (g, *this, findColour (juce::TextButton::buttonColourId), isMouseOver, isButtonDown);

    g.drawImage (icon, { 3.0f, 3.0f, 25.0f, 25.0f }, juce::RectanglePlacement::stretchToFit);

    g.setColour (juce::Colours::black);
    g.setFont (laf.getTextButtonFont (*this, getHeight()));
    g.drawText ("Settings", 32, 3, getWidth() - 37, getHeight() - 6, juce::Justification::centredLeft, true);
}
