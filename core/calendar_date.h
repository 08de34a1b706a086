// SPDX-License-Identifier: GPL-3.0-or-later
// Quorvel — the one form of a renewal date that the tools accept as typed: YYYY-MM-DD.
#pragma once

#include <cstddef>

// A renewal date is text to the derivation: "2024-6-1", "2024-06-01" and " 2024-06-01" give
// three different sets of passwords. Typed dates are therefore held to one form, a real day of
// the Gregorian calendar written as four digits, '-', two digits, '-', two digits (years 0001
// to 9999). The text is taken as it is: no blanks, no time of day.
struct calendar_date
{
    int year = 0;
    int month = 0;
    int day = 0;
};

// True when the length bytes of text are such a date; its parts go to out when not null.
bool parse_calendar_date (const char* text, size_t length, calendar_date* out);

// Days since 1970-01-01 of a valid date (negative before it), and back.
long days_from_calendar_date (calendar_date date);
calendar_date calendar_date_from_days (long days);

// The form named in messages about a date that is refused or warned about.
extern const char* const calendar_date_form;
