// SPDX-License-Identifier: GPL-3.0-or-later
// Renewal dates as the user types them and as the store keeps them.
#pragma once

#include <juce_core/juce_core.h>
#include <optional>

/** The derivation reads a renewal date as text, so "2024-6-1" and "2024-06-01" give
    different passwords. Dates that a person types are held to one form, a real calendar
    day written YYYY-MM-DD; dates already stored in another form (older files, imports)
    stay as they are and are still used as they are.
*/
namespace renewal_date
{
    /** True for a real calendar day written YYYY-MM-DD, nothing around it. */
    bool isCalendarDate (const juce::String& text);

    /** A typed date with blanks around it trimmed, when that is a calendar date;
        nothing otherwise. */
    std::optional<juce::String> fromTyped (const juce::String& typed);

    /** Why a typed date is refused, naming the form expected:
        "2024-6-1" is not a date written YYYY-MM-DD (for example 2024-06-01). */
    juce::String refusal (const juce::String& typed);

    /** Days since 1970-01-01 of a calendar date; nothing for any other text. */
    std::optional<int> dayNumber (const juce::String& date);

    /** The YYYY-MM-DD text of a day number. */
    juce::String fromDayNumber (int dayNumber);

    /** The local calendar day of a moment, as a day number. */
    int localDayNumber (juce::Time moment);
}
