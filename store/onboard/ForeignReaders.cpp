// Quorvel — the reader of each format of other programs' exports.
// SPDX-License-Identifier: GPL-3.0-or-later
#include "store/onboard/ForeignReaders.h"

// The format alone picks the reader; the text is passed on unexamined, and the reader's result
// comes back unchanged.
ForeignReadResult readForeignText (ForeignFormat format, const char* text, size_t size)
{
    // Without a default label, compilers can warn when a new format has no case here.
    switch (format)
    {
        case ForeignFormat::firefox: return readFirefoxCsv (text, size);
        case ForeignFormat::chromium: return readChromiumCsv (text, size);
        case ForeignFormat::keepassxcCsv: return readKeePassXcCsv (text, size);
        case ForeignFormat::keepassXml: return readKeePassXml (text, size);
        case ForeignFormat::bitwarden: return readBitwardenJson (text, size);
    }

    // Reached only by a value outside the enumerators, such as a cast integer; the non-empty error
    // makes failed() true.
    return { {}, "unknown format" };
}
