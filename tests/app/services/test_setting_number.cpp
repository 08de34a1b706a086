// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/services/SettingNumber.h"

#include <gtest/gtest.h>
#include <limits>

//==============================================================================
struct IntegerCase
{
    const char* text;
    int value;
};

class LeadingInteger : public testing::TestWithParam<IntegerCase>
{};

TEST_P (LeadingInteger, ReadsDigitsFromTheStartLikeStrtol)
{
    auto p = GetParam();
    // Parsing skips leading blanks, takes one sign and stops at the first character that is no
    // digit.
    EXPECT_EQ (leadingInteger (p.text), p.value) << p.text;
}

// "12.5" gives 12. "- 3" gives 0, because digits must follow the sign directly. Numbers beyond the
// range of int stop at its nearest limit instead of wrapping round.
INSTANTIATE_TEST_SUITE_P (Table, LeadingInteger, testing::Values (
    IntegerCase { "3", 3 },
    IntegerCase { "  42abc", 42 },
    IntegerCase { "-7", -7 },
    IntegerCase { "+5", 5 },
    IntegerCase { "abc", 0 },
    IntegerCase { "", 0 },
    IntegerCase { "   ", 0 },
    IntegerCase { "12.5", 12 },
    IntegerCase { "- 3", 0 },
    IntegerCase { "99999999999", std::numeric_limits<int>::max() },
    IntegerCase { "-99999999999", std::numeric_limits<int>::min() }
));
