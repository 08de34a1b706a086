// Quorvel — libFuzzer target: the export text reader, whole and in pieces, agrees with itself and keeps only sound text.
// SPDX-License-Identifier: GPL-3.0-or-later
#include "store/ExportFileReader.h"
#include "tests/store/export_groups_text.h"
#include "core/quorvel.h"
#include <algorithm>
#include <cstdlib>
#include <string>

namespace
{
    /** Strict UTF-8, written apart from the reader's own check. */
    bool isStrictUtf8 (const std::string& s)
    {
        // The step is taken in the body, since a character may span one to four bytes.
        for (size_t i = 0; i < s.size();)
        {
            const auto c = (unsigned char) s[i];
            uint32_t cp;
            // Counts the continuation bytes after the lead byte, not the whole sequence.
            size_t n;

            // Stricter than UTF-8 itself, which allows a zero byte as U+0000.
            if (c == 0) return false;
            if (c < 0x80)
            {
                ++i;
                continue;
            }
            if ((c & 0xe0) == 0xc0)
            {
                cp = c & 0x1fu;
                n = 1;
            }
            else if ((c & 0xf0) == 0xe0)
            {
                cp = c & 0x0fu;
                n = 2;
            }
            else if ((c & 0xf8) == 0xf0)
            {
                cp = c & 0x07u;
                n = 3;
            }
            else return false;

            for (size_t k = 1; k <= n; ++k)
            {
                // The bound is tested first, so a sequence cut off by the end is refused without
                // reading past it.
                if (i + k >= s.size() || ((unsigned char) s[i + k] & 0xc0) != 0x80)
                    return false;

                cp = (cp << 6) | ((unsigned char) s[i + k] & 0x3fu);
            }

            // Smallest code point that needs n continuation bytes. The pair c0 80 decodes to 0,
            // below 0x80, so this overlong form is refused.
            const uint32_t least[] = { 0, 0x80, 0x800, 0x10000 };

            if (cp < least[n] || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff))
                return false;

            i += n + 1;
        }

        return true;
    }

    void check (bool condition)
    {
        // Unlike assert, this also stops the run when NDEBUG is defined, and libFuzzer reports the
        // abort as a crash.
        if (! condition)
            std::abort();
    }
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    const auto* text = reinterpret_cast<const char*> (data);

    std::vector<ExportGroup> whole;
    const bool wholeRead = readExportText (text, size, whole).wasOk();
    // A refused text must leave no half-read groups behind.
    check (wholeRead || whole.empty());

    // The same text in pieces of 1 to 16 bytes, chosen by its first byte, each parsed at once.
    ExportTextReader reader (1);
    // A first byte of 35 gives 35 % 16 + 1 = 4, so ten bytes arrive as 4, 4 and 2. Empty input has
    // no first byte to look at and skips the loop.
    const size_t piece = size > 0 ? (size_t) (data[0] % 16) + 1 : 1;
    bool read = true;

    for (size_t at = 0; read && at < size; at += piece)
        read = reader.feed (text + at, std::min (piece, size - at));

    // Finishing is tried only when every piece was accepted; for empty input it alone decides.
    read = read && reader.finish();

    check (read == wholeRead);
    // An error text must be present exactly when the read failed.
    check (read != reader.getError().isNotEmpty());

    if (! read)
    {
        check (reader.getGroups().empty());
        return 0;
    }

    check (describe (whole) == describe (reader.getGroups()));

    for (const auto& g : whole)
    {
        // Checking one result is enough, as both were just found to describe the same.
        check (isStrictUtf8 (g.iconId.toStdString()) && isStrictUtf8 (g.title.toStdString())
               && isStrictUtf8 (g.notes.toStdString()));

        for (const auto& c : g.credentials)
        {
            check (isStrictUtf8 (c.host.toStdString()) && isStrictUtf8 (c.account.toStdString()));
            // The limit is in bytes, not characters, and may be reached exactly.
            check (c.host.getNumBytesAsUTF8() <= (size_t) max_host_account_bytes);
            check (c.account.getNumBytesAsUTF8() <= (size_t) max_host_account_bytes);

            for (const auto& d : c.renewalDates)
                check (isStrictUtf8 (d.toStdString()));
        }
    }

    return 0;
}
