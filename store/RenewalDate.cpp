// SPDX-License-Identifier: GPL-3.0-or-later
// Renewal dates as the user types them and as the store keeps them.
#include "store/RenewalDate.h"
#include "core/calendar_date.h"

namespace renewal_date
{
    namespace
    {
        // isCalendarDate() and dayNumber() both go through here, so a text that passes the check
        // also has a day number.
        std::optional<calendar_date> parse (const juce::String& text)
        {
            // Ten ASCII characters are ten bytes; anything longer in UTF-8 is no date anyway.
            const auto utf8 = text.toRawUTF8();
            calendar_date date;

            if (! parse_calendar_date (utf8, std::strlen (utf8), &date))
                return std::nullopt;

            return date;
        }
    }

    bool isCalendarDate (const juce::String& text)
    {
        return parse (text).has_value();
    }

    std::optional<juce::String> fromTyped (const juce::String& typed)
    {
        const auto trimmed = typed.trim();

        // The check runs on the trimmed text because blanks around a date would make it fail.
        if (! isCalendarDate (trimmed))
            return std::nullopt;

        return trimmed;
    }

    juce::String refusal (const juce::String& typed)
    {
        return "\"" + typed + "\" is not a date written " + calendar_date_form + " (for example 2024-06-01)";
    }

    std::optional<int> dayNumber (const juce::String& date)
    {
        const auto parsed = parse (date);

        if (! parsed.has_value())
            return std::nullopt;

        // Day 0 is 1970-01-01, so "1970-01-02" gives 1.
        return (int) days_from_calendar_date (*parsed);
    }

    juce::String fromDayNumber (int dayNumber)
    {
        const auto date = calendar_date_from_days (dayNumber);
        // The zero padding is what keeps the result in the form isCalendarDate() accepts: 2024, 6
        // and 1 become "2024-06-01", not "2024-6-1".
        return juce::String::formatted ("%04d-%02d-%02d", date.year, date.month, date.day);
    }

    int localDayNumber (juce::Time moment)
    {
        calendar_date date;
        date.year = moment.getYear();
        // JUCE counts months from 0 and calendar_date from 1: June arrives as 5 and is stored as
        // 6.
        date.month = moment.getMonth() + 1;
        date.day = moment.getDayOfMonth();
        return (int) days_from_calendar_date (date);
    }
}
