// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/services/SettingNumber.h"

#include <limits>

// Walks the text once and stops at the first character that is no digit: "-12px" gives -12.
int leadingInteger (const juce::String& text)
{
    // strtol semantics without its locale and overflow surprises.
    auto p = text.getCharPointer();

    while (p.isWhitespace())
        ++p;

    bool negative = false;

    if (*p == '-' || *p == '+')
        negative = (p.getAndAdvance() == '-');

    juce::int64 value = 0;

    while (p.isDigit())
    {
        value = value * 10 + (p.getAndAdvance() - '0');

        // Tested after each digit, so the 64-bit value cannot overflow; "-2147483648" also leaves
        // here, with the exact result.
        if (value > std::numeric_limits<int>::max())
            return negative ? std::numeric_limits<int>::min() : std::numeric_limits<int>::max();
    }

    return (int) (negative ? -value : value);
}
