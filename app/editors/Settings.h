// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>
#include "app/widgets/DialogKeys.h"
#include "app/events/Callback.h"
#include "app/editors/Complexity.h"
#include "app/services/SyncScheduler.h"
#include "app/widgets/NumberChoiceBox.h"
#include "app/widgets/TextButton.h"
#include "app/widgets/TextEditor.h"
#include <memory>

//==============================================================================
/** The "Preferences" page: close to tray, key once, start at log-in (shown
    only, where the platform has no autostart), scramble, default complexity
    and length, when a copied password leaves the clipboard, and after how
    many days a password is due for renewal. */
class qcmp_PreferencesTab : public juce::Component
{
public:
    qcmp_PreferencesTab();

    juce::ToggleButton closeToTray { "Do not quit Quorvel when i pressed close button but minimize to tray" };
    juce::ToggleButton askKeyOnce { "Ask master key once when re-generating password" };
    juce::ToggleButton startOnStartup { "Start at OS startup" };
    juce::ToggleButton scrambleAnimals { "Scramble animal positions randomly on selection" };
    qcmp_Complexity complexity;
    juce::Slider length { juce::Slider::LinearHorizontal, juce::Slider::TextBoxLeft };
    qcmp_NumberChoiceBox clearClipboard;
    qcmp_NumberChoiceBox renewalReminder;

    void resized() override;

private:
    juce::Label complexityLabel, lengthLabel, clearClipboardLabel, renewalReminderLabel;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (qcmp_PreferencesTab)
};

//==============================================================================
/** The "Enterprise Server" page: the server's connection text, the manual
    sync option, and a button that syncs with the text in the field now. */
class qcmp_EnterpriseServerTab : public juce::Component,
                                 private juce::Button::Listener,
                                 private qobj_sync_scheduler::Listener
{
public:
    /** scheduler: where "Sync now" sends its request; may be null. */
    explicit qcmp_EnterpriseServerTab (qobj_sync_scheduler* scheduler = nullptr);
    ~qcmp_EnterpriseServerTab() override;

    static constexpr const char* hintText = "A PostgreSQL connection string or URI; passwords come from ~/.pgpass or PGPASSWORD.";

    qcmp_TextEditor host;
    juce::ToggleButton manualSync { "Manually sync credentials with the server" };
    qcmp_TextButton syncNowButton { "Sync now", "Syncs with the server in the field above now, saved or not" };
    juce::Label syncResult;
    juce::Label hint;

    /** "Sync now" can be clicked exactly when the field holds something. */
    void refreshSyncButton();

    void resized() override;

private:
    void buttonClicked (juce::Button*) override;
    void syncFinished (const SyncOutcome&) override;
    void showResult (const juce::String& text, bool failed);

    qobj_sync_scheduler* scheduler;
    bool waitingForResult = false;
    juce::Label hostLabel;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (qcmp_EnterpriseServerTab)
};

//==============================================================================
/** The two pages; loads every value from the settings file when built. */
class qcmp_Tab : public juce::TabbedComponent
{
public:
    explicit qcmp_Tab (qobj_sync_scheduler* scheduler = nullptr);
    ~qcmp_Tab() override;

    /** Writes or removes the log-in entry, then every value in one go; refuses
        (with an "Error" box) a default length below 8, a server text that is no
        connection string, or an entry that cannot be written or removed, and
        then writes nothing. */
    bool save();

    /** The length check on its own. */
    static bool lengthAllowed (int length) { return length >= 8; }

    qcmp_PreferencesTab& getPreferences() noexcept { return *preferences; }
    qcmp_EnterpriseServerTab& getEnterprise() noexcept { return *enterprise; }

protected:
    /** Page tabs the keyboard reaches: Tab stops on them, Return or Space opens the page. */
    juce::TabBarButton* createTabButton (const juce::String& name, int index) override;

private:
    void load();

    qcmp_PreferencesTab* preferences;       // owned by the tabs
    qcmp_EnterpriseServerTab* enterprise;   // owned by the tabs

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (qcmp_Tab)
};

//==============================================================================
/** The settings dialog shown in the overlay. Completes with 0 after a save
    and 2 on "Cancel". */
class qcmp_Settings : public juce::Component,
                      public qobj_dialog_keys,
                      public juce::Button::Listener
{
public:
    static constexpr int dialogWidth = 700;
    static constexpr int dialogHeight = 417;

    explicit qcmp_Settings (std::unique_ptr<QVCallback> onDone, qobj_sync_scheduler* scheduler = nullptr);
    ~qcmp_Settings() override;

    qcmp_TextButton& getSaveButton() noexcept { return saveButton; }
    qcmp_TextButton& getCancelButton() noexcept { return cancelButton; }
    qcmp_Tab& getTabs() noexcept { return tabs; }

    void paint (juce::Graphics&) override;
    void resized() override;
    void buttonClicked (juce::Button*) override;

    juce::Button& getDefaultButton() override { return saveButton; }
    juce::Button& getCancelButtonForKeys() override { return cancelButton; }
    bool keyPressed (const juce::KeyPress& key) override { return handleDialogKey (key); }

private:
    qcmp_TextButton saveButton { "Save", "Saves your settings" };
    qcmp_TextButton cancelButton { "Cancel", "Cancels changes" };
    qcmp_Tab tabs;
    std::unique_ptr<QVCallback> callback;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (qcmp_Settings)
};
