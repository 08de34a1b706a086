// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "store/Database.h"
#include <memory>

/** Opens the store the desktop application runs on. Without its database the
    program cannot do anything useful, so a failure prints one line naming the file
    and SQLite's reason to standard error and ends the process with status 1.
*/
std::unique_ptr<qobj_db> openStoreOrExit (const juce::File& file);
