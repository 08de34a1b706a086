// SPDX-License-Identifier: GPL-3.0-or-later
#include "store/SettingsStore.h"
#include "core/private_file.h"

juce::PropertiesFile::Options settingsOptions()
{
    juce::PropertiesFile::Options options;
    options.applicationName = "Quorvel V1";
    options.filenameSuffix = "";
    options.folderName = "";
    options.osxLibrarySubFolder = "Application Support/QuorvelV1";
    options.commonToAllUsers = false;
    options.ignoreCaseOfKeyNames = false;
    options.doNotSave = false;
    // Every access saves explicitly before its short-lived PropertiesFile goes, so a
    // delayed save would only start a timer thread that never gets to run.
    options.millisecondsBeforeSaving = -1;
    options.storageFormat = juce::PropertiesFile::storeAsCompressedBinary;
    options.processLock = nullptr;
    return options;
}

juce::File settingsFile()
{
#if ! JUCE_MAC
    // JUCE's own defaults would be a hidden "~/.Quorvel V1/Quorvel V1." folder on Linux, and
    // on Windows a name ending in a dot, which Windows drops from the name on disk: the file
    // goes beside the database's folder, under ~/.config or %APPDATA%.
    return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
        .getChildFile ("Quorvel V1")
        .getChildFile ("Quorvel V1");
#else
    return settingsOptions().getDefaultFile();
#endif
}

namespace
{
    /** The settings name the enterprise server and the user's habits: for the user alone.
        The folder is made when a save needs it (reading alone creates nothing), and a
        file or folder an older version left open to others is closed at every access.
    */
    void keepPrivate (bool creatingFolder)
    {
        const auto file = settingsFile();
        const auto folder = file.getParentDirectory();

        if (creatingFolder)
            folder.getParentDirectory().createDirectory();

        if (creatingFolder || folder.isDirectory())
            make_folder_private (folder.getFullPathName().toRawUTF8());

        make_file_private (file.getFullPathName().toRawUTF8());
    }

    /** JUCE saves through a new file that replaces the old one, made with the umask's
        mode; inside the private folder nobody else can reach it before it is closed too.
    */
    bool savePrivately (juce::PropertiesFile& properties)
    {
        if (! properties.needsToBeSaved())
            return true;

        keepPrivate (true);
        const auto saved = properties.saveIfNeeded();
        keepPrivate (false);
        return saved;
    }

    std::unique_ptr<juce::PropertiesFile> openSettings()
    {
        keepPrivate (false);
        return std::make_unique<juce::PropertiesFile> (settingsFile(), settingsOptions());
    }
}

//==============================================================================
juce::String readSetting (const juce::String& key)
{
    return openSettings()->getValue (key);
}

void writeSetting (const juce::String& key, const juce::String& value)
{
    auto properties = openSettings();
    properties->setValue (key, value);

    // Settings are preferences: a file that cannot be written keeps its old values
    // and the program goes on with them.
    juce::ignoreUnused (savePrivately (*properties));
}

void writeSetting (const juce::String& key, int value)
{
    writeSetting (key, juce::String (value));
}

bool isSettingSet (const juce::String& key)
{
    return readSetting (key) == "1";
}

//==============================================================================
SettingsGroup::SettingsGroup()
    : properties (openSettings())
{
}

SettingsGroup::~SettingsGroup()
{
    // Nobody to tell from here; as with writeSetting(), the old values stay.
    juce::ignoreUnused (save());
}

juce::String SettingsGroup::read (const juce::String& key) const
{
    return properties->getValue (key);
}

void SettingsGroup::write (const juce::String& key, const juce::String& value)
{
    properties->setValue (key, value);
}

void SettingsGroup::write (const juce::String& key, int value)
{
    properties->setValue (key, juce::String (value));
}

bool SettingsGroup::save()
{
    return savePrivately (*properties);
}
