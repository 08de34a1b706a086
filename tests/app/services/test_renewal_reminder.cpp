// SPDX-License-Identifier: GPL-3.0-or-later
// Renewal reminders: the date rule, the setting and the texts.
#include "app/services/RenewalReminder.h"

#include <gtest/gtest.h>

//==============================================================================
TEST (RenewalDates, CalendarDatesOnlyAndBackAgain)
{
    struct row
    {
        // A row pairs a text with its day number, and the loop checks both directions: text to
        // number and number back to the same text.
        const char* text;
        int day;
    };

    // Day numbers counted by hand from 1970-01-01.
    for (auto r : { row { "1970-01-01", 0 }, row { "1970-03-01", 59 }, row { "2000-02-29", 11016 },
                    row { "2024-03-01", 19783 }, row { "1969-12-31", -1 } })
    {
        SCOPED_TRACE (r.text);
        // This must be an ASSERT: the next line dereferences the optional, which is undefined when
        // it is empty.
        ASSERT_TRUE (qobj_renewal_reminder::dayNumber (r.text).has_value());
        // For example, 1970-03-01 is 31 + 28 = 59 days after day 0, and the day before day 0 is
        // -1, so dates before 1970 count downwards.
        EXPECT_EQ (*qobj_renewal_reminder::dayNumber (r.text), r.day);
        EXPECT_EQ (qobj_renewal_reminder::dateText (r.day), r.text);
    }

    // The month and day must exist in that year (2023 has no 29 February), and the layout must
    // match exactly: two digits, dashes, nothing before or after.
    for (auto* text : { "", "2023-02-29", "2024-13-01", "2024-00-10", "2024-04-31", "2024-1-01", "2024/01/01",
                        " 2024-01-01", "2024-01-01x", "abcd-ef-gh", "(Today)" })
    {
        SCOPED_TRACE (text);
        EXPECT_FALSE (qobj_renewal_reminder::dayNumber (text).has_value());
    }

    struct days
    {
        const char* text;
        int value;
    };

    // Zero is the result for empty, negative and non-numeric settings alike, while a leading space
    // is skipped.
    for (auto d : { days { "", 0 }, days { "0", 0 }, days { "90", 90 }, days { "365", 365 }, days { "-5", 0 },
                    days { "off", 0 }, days { " 180", 180 } })
        EXPECT_EQ (qobj_renewal_reminder::daysFromSetting (d.text), d.value) << d.text;

    EXPECT_EQ (qobj_renewal_reminder::statusText (0), "");
    EXPECT_EQ (qobj_renewal_reminder::statusText (1), "1 password due for renewal");
    EXPECT_EQ (qobj_renewal_reminder::statusText (3), "3 passwords due for renewal");
    EXPECT_EQ (qobj_renewal_reminder::tooltipText ("2024-03-01"), "Due for renewal since 2024-03-01");
    EXPECT_EQ (qobj_renewal_reminder::tooltipText (""), "");
}
