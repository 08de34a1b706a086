// Quorvel — the readers of other programs' export files, one per format, each in a file of its own.
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "store/onboard/ForeignEntry.h"

/** Each reader takes the whole text of a file (held by the caller in wiped memory) and
    gives its entries in file order, or refuses the text, saying why and where. None of
    them copies a password: see ForeignEntry.
*/
ForeignReadResult readFirefoxCsv (const char* text, size_t size);
ForeignReadResult readChromiumCsv (const char* text, size_t size);
ForeignReadResult readKeePassXcCsv (const char* text, size_t size);
ForeignReadResult readKeePassXml (const char* text, size_t size);
ForeignReadResult readBitwardenJson (const char* text, size_t size);

/** The reader of a format. */
ForeignReadResult readForeignText (ForeignFormat format, const char* text, size_t size);
