// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_data_structures/juce_data_structures.h>
#include <memory>

//==============================================================================
/** The keys the desktop application keeps in its settings file. */
namespace setting_keys
{
    inline constexpr const char* mainWindowX = "mainwindow.x";
    inline constexpr const char* mainWindowY = "mainwindow.y";
    inline constexpr const char* firstRun = "first.run";
    inline constexpr const char* closeToTray = "close.mainwindow.totray";
    inline constexpr const char* startOnStartup = "opt.start.on.startup";
    inline constexpr const char* scrambleAnimals = "opt.scramble.animals";
    inline constexpr const char* askPasswordOnce = "generate.ask.password.once";
    inline constexpr const char* defaultComplexity = "default.complexity";
    inline constexpr const char* defaultPasswordLength = "default.password.length";
    inline constexpr const char* enterpriseServer = "enterprise.server";
    inline constexpr const char* manuallySyncContacts = "es.manually.sync.contacts";
    inline constexpr const char* clipboardClearSeconds = "clipboard.clear.seconds";
    inline constexpr const char* renewalReminderDays = "renewal.reminder.days";
}

/** The options of the settings file: JUCE's compressed binary properties format,
    application name "Quorvel V1", saved only when asked to.
*/
juce::PropertiesFile::Options settingsOptions();

/** "Quorvel V1/Quorvel V1" in the user's application-data folder
    (on Linux ~/.config/Quorvel V1/Quorvel V1).
*/
juce::File settingsFile();

//==============================================================================
/** Reads one key from the file; a missing key, or a missing or corrupt file, reads
    as empty text. Nothing is cached: every call reads the file again.
*/
juce::String readSetting (const juce::String& key);

/** Writes one key and saves the file before returning. */
void writeSetting (const juce::String& key, const juce::String& value);
void writeSetting (const juce::String& key, int value);

/** A boolean setting is set exactly when its text is "1". */
bool isSettingSet (const juce::String& key);

//==============================================================================
/** Several reads and writes against one parse of the file, saved once when the
    group ends (or when save() is called).
*/
class SettingsGroup
{
public:
    SettingsGroup();
    ~SettingsGroup();

    juce::String read (const juce::String& key) const;
    void write (const juce::String& key, const juce::String& value);
    void write (const juce::String& key, int value);

    /** Saves now if anything changed; true when the file is up to date. */
    bool save();

private:
    std::unique_ptr<juce::PropertiesFile> properties;

    JUCE_DECLARE_NON_COPYABLE (SettingsGroup)
};
