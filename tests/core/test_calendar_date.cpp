// SPDX-License-Identifier: GPL-3.0-or-later
// The one form of a typed renewal date, and day numbers of the calendar.
#include "core/calendar_date.h"

#include <gtest/gtest.h>

#include <cstring>

// Holds parse_calendar_date to a single ten-byte form and checks the conversions between dates and
// day numbers. The first test looks at the verdict alone, over accepted and rejected texts. The
// second parses a text, compares its parts, turns them into a day number and compares that with a
// number from the table. It then starts again from the table's number to get the parts back, so an
// error in one conversion cannot cancel an error in the other.
TEST (CalendarDate, OnlyRealDaysWrittenYyyyMmDd)
{
    for (const char* good : { "2024-06-01", "2000-02-29", "2024-02-29", "0001-01-01", "9999-12-31", "1970-01-01",
                              "2031-01-31", "2031-04-30", "2031-12-31" })
    {
        calendar_date date;
        EXPECT_TRUE (parse_calendar_date (good, std::strlen (good), &date)) << good;
    }

    // Years divisible by 100 but not by 400 have no 29 February, so 1900 and 2100 fail where 2000
    // passes. "+024-06-01" and "2024--0601" are ten bytes long, so the length check alone would
    // let them through.
    for (const char* bad : { "", "notadate", "2031-02-30", "2031-02-29", "1900-02-29", "2100-02-29", "2024-6-1",
                             "2024-06-1", " 2024-06-01", "2024-06-01 ", "2024/06/01", "2024-13-01", "2024-00-10",
                             "2024-01-00", "2031-04-31", "0000-01-01", "+024-06-01", "2024-06-01T00", "20240601",
                             "2024--0601", "２０２４-06-01" })
        EXPECT_FALSE (parse_calendar_date (bad, std::strlen (bad), nullptr)) << bad;

    // The length decides, not a terminator: a date followed by more bytes is no date.
    EXPECT_FALSE (parse_calendar_date ("2024-06-01\0x", 12, nullptr));
    // The count of 10 ends the text right after the day, so the words behind it are not looked at.
    EXPECT_TRUE (parse_calendar_date ("2024-06-01 and more", 10, nullptr));
    EXPECT_FALSE (parse_calendar_date (nullptr, 10, nullptr));
}

TEST (CalendarDate, PartsAndDayNumbers)
{
    // Day numbers written down from a calendar, not computed here.
    const struct
    {
        const char* text;
        int year, month, day;
        // Days from 1970-01-01, negative before it. For 2024-06-01: 54 years of 365 days, 13 leap
        // days and 152 days from January to May give 19710 + 13 + 152 = 19875.
        long days;
    } cases[] = {
        { "1970-01-01", 1970, 1, 1, 0 },
        { "1969-12-31", 1969, 12, 31, -1 },
        { "2000-02-29", 2000, 2, 29, 11016 },
        { "2024-06-01", 2024, 6, 1, 19875 },
        { "2031-03-02", 2031, 3, 2, 22340 },
        { "0001-01-01", 1, 1, 1, -719162 },
        { "9999-12-31", 9999, 12, 31, 2932896 },
    };

    for (const auto& c : cases)
    {
        calendar_date date;
        // Stops here on failure, because the parts of an unparsed date would mean nothing in the
        // comparisons below.
        ASSERT_TRUE (parse_calendar_date (c.text, 10, &date)) << c.text;
        EXPECT_EQ (date.year, c.year) << c.text;
        EXPECT_EQ (date.month, c.month) << c.text;
        EXPECT_EQ (date.day, c.day) << c.text;
        EXPECT_EQ (days_from_calendar_date (date), c.days) << c.text;

        const auto back = calendar_date_from_days (c.days);
        EXPECT_EQ (back.year, c.year) << c.text;
        EXPECT_EQ (back.month, c.month) << c.text;
        EXPECT_EQ (back.day, c.day) << c.text;
    }
}
