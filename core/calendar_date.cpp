// SPDX-License-Identifier: GPL-3.0-or-later
// Quorvel — the one form of a renewal date that the tools accept as typed: YYYY-MM-DD.
#include "core/calendar_date.h"

// Checks typed dates and converts between dates and day counts. Parsing refuses whatever is not a
// real day, while the two conversions check nothing and rely on a valid date. Both conversions
// count years from March, which puts the leap day at the end of a year, and group them in eras of
// 400 years, or 146097 days.
const char* const calendar_date_form = "YYYY-MM-DD";

namespace
{
bool is_leap_year (int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// m must be 1 to 12, as it indexes the table; the parser tests the month before it calls this.
int days_in_month (int y, int m)
{
    static const int days[] = { 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31 };
    return m == 2 && is_leap_year (y) ? 29 : days[m - 1];
}

// Accepts ASCII digits alone, so signs and blanks fail. value is written only on success.
bool digits (const char* text, size_t from, size_t count, int* value)
{
    int v = 0;

    for (size_t i = from; i < from + count; ++i)
    {
        if (text[i] < '0' || text[i] > '9')
            return false;

        v = v * 10 + (text[i] - '0');
    }

    *value = v;
    return true;
}
}

bool parse_calendar_date (const char* text, size_t length, calendar_date* out)
{
    // The length is tested before positions 4 and 7 are read, so a shorter text is never read past
    // its end.
    if (text == nullptr || length != 10 || text[4] != '-' || text[7] != '-')
        return false;

    calendar_date date;

    if (! digits (text, 0, 4, &date.year) || ! digits (text, 5, 2, &date.month) || ! digits (text, 8, 2, &date.day))
        return false;

    if (date.year < 1 || date.month < 1 || date.month > 12 || date.day < 1
        || date.day > days_in_month (date.year, date.month))
        return false;

    if (out != nullptr)
        *out = date;

    return true;
}

// Proleptic Gregorian calendar (H. Hinnant's days_from_civil and civil_from_days).
long days_from_calendar_date (calendar_date date)
{
    const long y = date.year - (date.month <= 2 ? 1 : 0);
    const long era = (y >= 0 ? y : y - 399) / 400;
    const long yoe = y - era * 400;
    // Day of the year counted from 1 March as 0: 1 April has month term 1, giving (153 + 2) / 5 =
    // 31.
    const long doy = (153 * (date.month + (date.month > 2 ? -3 : 9)) + 2) / 5 + date.day - 1;
    const long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // Moves day 0 from 0000-03-01 to 1970-01-01. For 2000-03-01 era is 5 and doe 0, so the result
    // is 730485 - 719468 = 11017.
    return era * 146097 + doe - 719468;
}

calendar_date calendar_date_from_days (long days)
{
    const long z = days + 719468;
    const long era = (z >= 0 ? z : z - 146096) / 146097;
    const long doe = z - era * 146097;
    const long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const long mp = (5 * doy + 2) / 153;

    calendar_date date;
    date.day = (int) (doy - (153 * mp + 2) / 5 + 1);
    date.month = (int) (mp < 10 ? mp + 3 : mp - 9);
    // January and February close the March-based year, so their calendar year is one higher.
    date.year = (int) (yoe + era * 400 + (date.month <= 2 ? 1 : 0));
    return date;
}
