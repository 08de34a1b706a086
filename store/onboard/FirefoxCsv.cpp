// Quorvel — Firefox's "Export Logins" CSV: url, username, password, httpRealm, formActionOrigin, guid and three times.
// SPDX-License-Identifier: GPL-3.0-or-later
#include "store/onboard/ForeignReaders.h"

ForeignReadResult readFirefoxCsv (const char* text, size_t size)
{
    return readBrowserCsv (text, size, { "url", "username", "password", "httpRealm", "formActionOrigin" },
                           "the file is not a Firefox logins export: its header lacks the columns"
                           " url, username, password, httpRealm and formActionOrigin");
}
