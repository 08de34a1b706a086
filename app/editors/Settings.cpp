// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/editors/Settings.h"
#include "app/services/Autostart.h"
#include "app/services/ClipboardGuard.h"
#include "app/style/LookAndFeel.h"
#include "app/services/RenewalReminder.h"
#include "store/SettingsStore.h"
#include "app/services/SettingNumber.h"

namespace
{
    // Builds the settings dialog: a heading, two tabbed pages and a row with Save and Cancel.
    // qcmp_Tab creates the pages and fills their controls from the settings once, in its
    // constructor; from then on the controls hold the values, and no setting is written before
    // Save. A click on Save goes from qcmp_Settings to qcmp_Tab::save(), and the callback hears of
    // it only if that returns true. The server page also works on its own: "Sync now" hands the
    // field's text to the scheduler, and the outcome comes back later through syncFinished().
    void attachLabel (juce::Component& page, juce::Label& label, const juce::String& text, juce::Component& owner)
    {
        label.setText (text, juce::dontSendNotification);
        label.setJustificationType (juce::Justification::centredLeft);
        // An attached label follows its control and sits to its left, so the resized() methods
        // place only the controls. The 140 pixels that rowBounds() leaves free are the room for
        // it.
        label.attachToComponent (&owner, true);
        page.addAndMakeVisible (label);
    }

    // Controls sit 140 pixels in, one 32-pixel row each, 27 pixels high.
    juce::Rectangle<int> rowBounds (juce::Rectangle<int> inner, int row, int width)
    {
        // With a 10-pixel margin, row 5 gives x = 10 + 140 = 150 and y = 10 + 32 * 5 = 170; it
        // ends at 197, five pixels above row 6.
        return { inner.getX() + 140, inner.getY() + 32 * row, width, 27 };
    }

    // The stored form of a check box. load() takes exactly "1" as ticked and any other text as not
    // ticked, so the two must change together.
    juce::String flag (const juce::ToggleButton& b)
    {
        return b.getToggleState() ? "1" : "0";
    }
}

//==============================================================================
qcmp_PreferencesTab::qcmp_PreferencesTab()
    : clearClipboard ({ { 0, "Never" }, { 10, "10 seconds" }, { 20, "20 seconds" }, { 30, "30 seconds" }, { 60, "60 seconds" }, { 120, "120 seconds" } },
                      [] (int seconds) { return juce::String (seconds) + " seconds"; }),
      renewalReminder ({ { 0, "Off" }, { 90, "90 days" }, { 180, "180 days" }, { 365, "365 days" } },
                       [] (int days) { return juce::String (days) + " days"; })
{
    for (auto* b : { &closeToTray, &askKeyOnce, &startOnStartup, &scrambleAnimals })
        addAndMakeVisible (*b);

    // Where the program cannot register itself with the session, the box only shows the value.
    startOnStartup.setEnabled (qobj_autostart::isSupported());

    addAndMakeVisible (complexity);
    attachLabel (*this, complexityLabel, "Default complexity:", complexity);

    // The range begins below the shortest length save() accepts: 0 to 7 can be set here but are
    // refused on saving. The step of 1 keeps the value whole, so the cast to int in save() loses
    // nothing.
    length.setRange (0.0, 32.0, 1.0);
    length.setTextBoxStyle (juce::Slider::TextBoxLeft, false, 80, 20);
    length.setColour (juce::Slider::textBoxBackgroundColourId, juce::Colour (quorvel_palette::controlBackground));
    // Matches the 16 that load() falls back to when no length is stored.
    length.setValue (16.0, juce::dontSendNotification);
    addAndMakeVisible (length);
    attachLabel (*this, lengthLabel, "Default password len.:", length);

    addAndMakeVisible (clearClipboard);
    attachLabel (*this, clearClipboardLabel, "Clear clipboard after:", clearClipboard);

    addAndMakeVisible (renewalReminder);
    attachLabel (*this, renewalReminderLabel, "Renewal reminder:", renewalReminder);
}

// The rows are numbered from the top without gaps, so a new row in the middle means renumbering
// those below it. Row 7 ends at 10 + 32 * 7 + 27 = 261, the least height that shows the whole
// page.
void qcmp_PreferencesTab::resized()
{
    auto inner = getLocalBounds().reduced (10);
    auto toggleWidth = inner.getWidth() - 140;

    closeToTray.setBounds (rowBounds (inner, 0, toggleWidth));
    askKeyOnce.setBounds (rowBounds (inner, 1, toggleWidth));
    startOnStartup.setBounds (rowBounds (inner, 2, toggleWidth));
    scrambleAnimals.setBounds (rowBounds (inner, 3, toggleWidth));
    complexity.setBounds (rowBounds (inner, 4, 160));
    length.setBounds (rowBounds (inner, 5, 200));
    clearClipboard.setBounds (rowBounds (inner, 6, 160));
    renewalReminder.setBounds (rowBounds (inner, 7, 160));
}

//==============================================================================
qcmp_EnterpriseServerTab::qcmp_EnterpriseServerTab (qobj_sync_scheduler* s)
    : scheduler (s)
{
    addAndMakeVisible (host);
    attachLabel (*this, hostLabel, "Enterprise server host:", host);
    host.setTextToShowWhenEmpty ("host=... dbname=...  or  postgresql://...", juce::Colours::grey);
    // Runs when the user edits the field. load() sets the text without a notification and
    // therefore calls refreshSyncButton() itself.
    host.onTextChange = [this] { refreshSyncButton(); };

    addAndMakeVisible (manualSync);

    syncNowButton.addListener (this);
    addAndMakeVisible (syncNowButton);

    syncResult.setJustificationType (juce::Justification::centredLeft);
    // A scale of 1 keeps long messages from being squeezed; they are cut short instead, and
    // showResult() puts the full text in the tooltip.
    syncResult.setMinimumHorizontalScale (1.0f);
    addAndMakeVisible (syncResult);

    hint.setText (hintText, juce::dontSendNotification);
    hint.setJustificationType (juce::Justification::centredLeft);
    hint.setFont (quorvel_laf::regularFont().withHeight (13.0f));
    hint.setColour (juce::Label::textColourId, juce::Colour (quorvel_palette::mutedText));
    addAndMakeVisible (hint);

    // The scheduler is not owned and may be null. It must outlive this page, because the
    // destructor calls it again.
    if (scheduler != nullptr)
        scheduler->addListener (this);

    refreshSyncButton();
}

// Leaves the scheduler's listeners, so that an outcome arriving after the dialog has closed is not
// delivered to a destroyed page.
qcmp_EnterpriseServerTab::~qcmp_EnterpriseServerTab()
{
    if (scheduler != nullptr)
        scheduler->removeListener (this);

    syncNowButton.removeListener (this);
}

void qcmp_EnterpriseServerTab::refreshSyncButton()
{
    // Spaces alone count as empty, so a field holding only blanks leaves the button disabled.
    syncNowButton.setEnabled (host.getText().trim().isNotEmpty());
}

void qcmp_EnterpriseServerTab::resized()
{
    auto inner = getLocalBounds().reduced (10);
    const auto rowWidth = inner.getWidth() - 140;

    // Connection strings run long: the field takes the whole row.
    host.setBounds (rowBounds (inner, 0, rowWidth));
    manualSync.setBounds (rowBounds (inner, 1, rowWidth));
    syncNowButton.setBounds (rowBounds (inner, 2, 100));
    // Shares row 2 with the button: 100 pixels of button, a gap of 10, then the result up to the
    // end of the row. On a page 680 wide the row is 680 - 20 - 140 = 520, which leaves 410 for the
    // text.
    syncResult.setBounds (rowBounds (inner, 2, rowWidth - 110).translated (110, 0));
    hint.setBounds (rowBounds (inner, 3, rowWidth));
}

void qcmp_EnterpriseServerTab::buttonClicked (juce::Button* button)
{
    if (button != &syncNowButton)
        return;

    // The text in the field, saved or not: trying a server before keeping it is the point.
    const auto text = host.getText();
    const auto check = checkConnectionString (text);

    // Text that fails the check never reaches the scheduler. waitingForResult stays as it was, so
    // the outcome of an earlier click can still replace this message.
    if (check.failed())
    {
        showResult (qobj_sync_scheduler::shortened (check.getErrorMessage(), 80), true);
        return;
    }

    // One message covers both cases: a page built without a scheduler, and a scheduler that turns
    // the request down.
    if (scheduler == nullptr || ! scheduler->syncNowWith (text))
    {
        showResult ("Syncing is not available now.", true);
        return;
    }

    // Set only once the request has been accepted; without it syncFinished() would ignore the
    // outcome.
    waitingForResult = true;
    showResult ("Syncing...", false);
}

void qcmp_EnterpriseServerTab::syncFinished (const SyncOutcome& outcome)
{
    // Outcomes that no click here is waiting for are dropped, so the result line does not change
    // by itself.
    if (! waitingForResult)
        return;

    // While another sync is running or queued the page keeps waiting, and the next outcome
    // replaces the one shown now. Otherwise this was the last, and later ones are ignored until
    // the next click.
    waitingForResult = scheduler != nullptr && (scheduler->isSyncing() || scheduler->hasQueuedSync());

    if (outcome.result.wasOk())
        showResult (qobj_sync_scheduler::statusTextFor (outcome, juce::Time::getCurrentTime()) + ": "
                        + describeSyncReport (outcome.report),
                    false);
    else
        showResult (qobj_sync_scheduler::statusTextFor (outcome, {}), true);
}

// Sets the colour on each call, so that a success after a failure turns from red back to black.
void qcmp_EnterpriseServerTab::showResult (const juce::String& text, bool failed)
{
    syncResult.setText (text, juce::dontSendNotification);
    syncResult.setTooltip (text);
    syncResult.setColour (juce::Label::textColourId, failed ? juce::Colour (0xffb00020) : juce::Colours::black);
}

//==============================================================================
qcmp_Tab::qcmp_Tab (qobj_sync_scheduler* scheduler)
    : juce::TabbedComponent (juce::TabbedButtonBar::TabsAtTop),
      preferences (new qcmp_PreferencesTab()),
      enterprise (new qcmp_EnterpriseServerTab (scheduler))
{
    const juce::Colour page (quorvel_palette::controlBackground);
    addTab ("Preferences", page, preferences, true);
    // The final argument hands each page to the tabs, which delete it. The order matters too:
    // save() opens this page by its index, 1.
    addTab ("Enterprise Server", page, enterprise, true);
    setColour (juce::TabbedComponent::outlineColourId, juce::Colour (quorvel_palette::tabOutline));

    // The tab bar would keep Tab among its tabs; from the last tab it goes on into the page.
    getTabbedButtonBar().setFocusContainerType (FocusContainerType::none);

    // Comes last because it writes into the controls of both pages.
    load();
}

// Deletes both pages while this object's own members still exist; the two page pointers must not
// be used after this.
qcmp_Tab::~qcmp_Tab()
{
    clearTabs();
}

// Called for each tab as addTab() adds it. This override is already in effect there, since
// addTab() runs in the constructor's body and not in the base class's constructor.
juce::TabBarButton* qcmp_Tab::createTabButton (const juce::String& name, int index)
{
    auto* button = juce::TabbedComponent::createTabButton (name, index);
    button->setWantsKeyboardFocus (true);
    return button;
}

void qcmp_Tab::load()
{
    SettingsGroup settings;
    auto isSet = [&settings] (const char* key) { return settings.read (key) == "1"; };

    // The box tells whether the log-in entry is really there, whatever the key says.
    preferences->startOnStartup.setToggleState (qobj_autostart::isSupported() ? qobj_autostart::forCurrentUser().isEnabled()
                                                                              : isSet (setting_keys::startOnStartup),
                                                juce::dontSendNotification);
    preferences->scrambleAnimals.setToggleState (isSet (setting_keys::scrambleAnimals), juce::dontSendNotification);
    preferences->askKeyOnce.setToggleState (isSet (setting_keys::askPasswordOnce), juce::dontSendNotification);

    // During the first run the close button has not asked yet: offer the tray.
    preferences->closeToTray.setToggleState (isSet (setting_keys::firstRun) || isSet (setting_keys::closeToTray),
                                             juce::dontSendNotification);

    preferences->complexity.setLevel (leadingInteger (settings.read (setting_keys::defaultComplexity)));

    // No stored length means 16. The slider limits what it is given to its range, so a stored 64
    // shows as 32, and the next save writes 32.
    auto length = settings.read (setting_keys::defaultPasswordLength);
    preferences->length.setValue (length.isEmpty() ? 16 : leadingInteger (length),
                                  juce::dontSendNotification);

    preferences->clearClipboard.setValue (qobj_clipboard_guard::secondsFromSetting (settings.read (setting_keys::clipboardClearSeconds)));
    preferences->renewalReminder.setValue (qobj_renewal_reminder::daysFromSetting (settings.read (setting_keys::renewalReminderDays)));

    enterprise->manualSync.setToggleState (isSet (setting_keys::manuallySyncContacts), juce::dontSendNotification);
    enterprise->host.setText (settings.read (setting_keys::enterpriseServer), false);
    // Needed because the silent setText() above does not trigger onTextChange; the button would
    // otherwise stay disabled with a server in the field.
    enterprise->refreshSyncButton();
}

// Works in an order that lets a refusal leave the settings alone: first the checks that change
// nothing, then the log-in entry, which can fail, and last the settings. Each refusal returns
// false, which keeps the dialog open. The message boxes are asynchronous, so this returns before
// the user has closed them.
bool qcmp_Tab::save()
{
    auto length = (int) preferences->length.getValue();

    // 8 passes and 7 is refused.
    if (! lengthAllowed (length))
    {
        juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::WarningIcon, "Error",
                                                "We cannot allow password length less than 8 character for your security.",
                                                "Ok");
        return false;
    }

    // Checked before anything is written, the log-in entry included.
    const auto server = checkConnectionString (enterprise->host.getText());

    if (server.failed())
    {
        // The field to fix is shown, and has the keyboard again once the box has gone.
        setCurrentTabIndex (1);
        // The box may outlive the dialog, so the field is held by a SafePointer, which turns null
        // when the field is deleted. isShowing() covers a field that still exists but is no longer
        // on screen, where it could not take the focus.
        juce::AlertWindow::showAsync (juce::MessageBoxOptions()
                                          .withIconType (juce::MessageBoxIconType::WarningIcon)
                                          .withTitle ("Error")
                                          .withMessage (server.getErrorMessage())
                                          .withButton ("Ok"),
                                      [field = juce::Component::SafePointer<qcmp_TextEditor> (&enterprise->host)] (int) {
                                          if (field != nullptr && field->isShowing())
                                              field->grabKeyboardFocus();
                                      });
        return false;
    }

    // Where autostart is not supported this is skipped. The disabled box still holds what load()
    // read from the key, so the write below puts the same value back.
    if (qobj_autostart::isSupported())
    {
        auto autostart = qobj_autostart::forCurrentUser();
        auto wanted = preferences->startOnStartup.getToggleState();

        // Runs on each save, even when the box has not changed.
        if (! (wanted ? autostart.enable() : autostart.disable()))
        {
            juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::WarningIcon, "Error",
                                                    "Quorvel could not " + juce::String (wanted ? "write" : "remove")
                                                        + " its log-in entry " + autostart.getEntryFile().getFullPathName() + ".",
                                                    "Ok");
            return false;
        }
    }

    // Reached only after the log-in entry was dealt with, so the stored startOnStartup value
    // agrees with it.
    SettingsGroup settings;
    settings.write (setting_keys::startOnStartup, flag (preferences->startOnStartup));
    settings.write (setting_keys::scrambleAnimals, flag (preferences->scrambleAnimals));
    settings.write (setting_keys::closeToTray, flag (preferences->closeToTray));
    settings.write (setting_keys::askPasswordOnce, flag (preferences->askKeyOnce));
    settings.write (setting_keys::defaultComplexity, preferences->complexity.getLevel());
    settings.write (setting_keys::defaultPasswordLength, length);
    settings.write (setting_keys::manuallySyncContacts, flag (enterprise->manualSync));
    // A password typed into the string is never kept: the field shows what is saved.
    bool hadPassword = false;
    const auto savedServer = withoutPassword (enterprise->host.getText(), hadPassword);
    settings.write (setting_keys::enterpriseServer, savedServer);

    // Replaces the text in the field at once, so the typed password does not stay there. The box
    // only informs: the save goes on and still returns true.
    if (hadPassword)
    {
        enterprise->host.setText (savedServer, false);
        juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::InfoIcon, "Server saved without its password",
                                                passwordAdvice, "Ok");
    }

    settings.write (setting_keys::clipboardClearSeconds, preferences->clearClipboard.getValue());
    settings.write (setting_keys::renewalReminderDays, preferences->renewalReminder.getValue());

    // As everywhere with settings: a file that cannot be written keeps its old values.
    juce::ignoreUnused (settings.save());
    return true;
}

//==============================================================================
qcmp_Settings::qcmp_Settings (std::unique_ptr<QVCallback> onDone, qobj_sync_scheduler* scheduler)
    : tabs (scheduler), callback (std::move (onDone))
{
    saveButton.style = qcmp_TextButton::Style::blue;
    saveButton.setColour (juce::TextButton::textColourOffId, juce::Colours::white);
    saveButton.setColour (juce::TextButton::textColourOnId, juce::Colours::white);

    for (auto* b : { &saveButton, &cancelButton })
    {
        b->addListener (this);
        addAndMakeVisible (*b);
    }

    addAndMakeVisible (tabs);

    // Tab goes through the page tabs, the open page and the buttons, and stays in the dialog.
    setFocusContainerType (FocusContainerType::keyboardFocusContainer);
}

qcmp_Settings::~qcmp_Settings()
{
    saveButton.removeListener (this);
    cancelButton.removeListener (this);
}

void qcmp_Settings::paint (juce::Graphics& g)
{
    // The fill covers the whole area, so it has to come before the border and the heading.
    g.fillAll (juce::Colour (quorvel_palette::controlBackground));
    g.setColour (juce::Colour (0xffb3b3b3));
    g.drawRect (getLocalBounds(), 1);

    g.setColour (juce::Colours::black);
    g.setFont (quorvel_laf::regularFont().withHeight (17.0f));
    g.drawText ("Please set your preferences and connectivity options below.",
                10, 10, getWidth() - 10, 27, juce::Justification::centred, true);
}

void qcmp_Settings::resized()
{
    // The tabs take what the heading and the button row leave (329 at the usual 417).
    const auto buttonsY = getHeight() - 40;
    // At the usual height of 417 the buttons start at 377 and the tabs end at 40 + 329 = 369,
    // which leaves 8 pixels between them and 10 below the buttons.
    tabs.setBounds (10, 40, getWidth() - 20, buttonsY - 48);
    saveButton.setBounds (getWidth() - 80, buttonsY, 70, 30);
    cancelButton.setBounds (10, buttonsY, 60, 30);
}

void qcmp_Settings::buttonClicked (juce::Button* button)
{
    if (button == &saveButton)
    {
        // save() stands first so that it runs even without a callback. When it returns false
        // nothing is reported, and the user can correct the value and try again.
        if (tabs.save() && callback != nullptr)
            callback->modalStateFinished (0);
    }
    else if (button == &cancelButton && callback != nullptr)
    {
        // Leaves the stored settings as they were; the edits exist only in the controls.
        callback->modalStateFinished (2);
    }
}
