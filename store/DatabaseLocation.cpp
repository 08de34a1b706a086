// SPDX-License-Identifier: GPL-3.0-or-later
#include "store/DatabaseLocation.h"

juce::File applicationDataFolder()
{
    auto folder = juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
                      .getChildFile ("Quorvel");
    folder.createDirectory();
    return folder;
}

juce::File databaseFile()
{
    return applicationDataFolder().getChildFile ("default_db.quorvel");
}
