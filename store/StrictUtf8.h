// Quorvel — strict UTF-8, as the store holds text: checked as it arrives or whole.
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>

/** Strict UTF-8 (no overlong forms, no surrogates, nothing beyond U+10FFFF) and no
    NUL, checked across the pieces of a text as they arrive.
*/
struct Utf8Check
{
    int needed = 0;                // continuation bytes still to come
    int low = 0x80, high = 0xbf;   // range of the next continuation byte

    bool accept (const unsigned char* p, size_t size) noexcept
    {
        for (const auto* end = p + size; p < end; ++p)
        {
            const auto c = *p;

            if (needed > 0)
            {
                if (c < low || c > high)
                    return false;

                low = 0x80;
                high = 0xbf;
                --needed;
                continue;
            }

            if (c >= 0x01 && c <= 0x7f)
                continue;

            // Lead bytes: C2-DF, E0-EF and F0-F4; the second byte's range is narrower
            // after E0 (overlong), ED (surrogates), F0 (overlong) and F4 (beyond U+10FFFF).
            if (c < 0xc2 || c > 0xf4)
                return false;

            needed = c >= 0xf0 ? 3 : (c >= 0xe0 ? 2 : 1);
            low = c == 0xe0 ? 0xa0 : (c == 0xf0 ? 0x90 : 0x80);
            high = c == 0xed ? 0x9f : (c == 0xf4 ? 0x8f : 0xbf);
        }

        return true;
    }

    bool complete() const noexcept { return needed == 0; }
};

inline bool isStrictUtf8 (const char* text, size_t size) noexcept
{
    Utf8Check check;
    return check.accept (reinterpret_cast<const unsigned char*> (text), size) && check.complete();
}
