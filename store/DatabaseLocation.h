// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_core/juce_core.h>

/** The per-user folder "Quorvel" in the application-data folder JUCE reports for
    this platform (on Linux $HOME/.config, so tests isolate themselves through HOME).
    The folder is created for the user alone when missing (an existing one of the
    user's own is closed to others); a failure shows up when the database opens.
*/
juce::File applicationDataFolder();

/** "default_db.quorvel" inside applicationDataFolder(). */
juce::File databaseFile();
