// SPDX-License-Identifier: GPL-3.0-or-later
#include "store/DatabaseLocation.h"
#include "core/private_file.h"

juce::File applicationDataFolder()
{
    const auto config = juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory);
    auto folder = config.getChildFile ("Quorvel");

    // The folder holds every host and account the user has: nobody else may even list it,
    // also when an older version made it open to all.
    config.createDirectory();
    make_folder_private (folder.getFullPathName().toRawUTF8());
    return folder;
}

juce::File databaseFile()
{
    return applicationDataFolder().getChildFile ("default_db.quorvel");
}
