// Quorvel — the password CSV of Chromium and Chrome: name, url, username, password and (newer) note.
// SPDX-License-Identifier: GPL-3.0-or-later
#include "store/onboard/ForeignReaders.h"

ForeignReadResult readChromiumCsv (const char* text, size_t size)
{
    return readBrowserCsv (text, size, { "name", "url", "username", "password" },
                           "the file is not a Chromium passwords export: its header lacks the columns"
                           " name, url, username and password");
}
