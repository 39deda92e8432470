#include "mw_number.h"

#include <gtest/gtest.h>
#include <limits.h>
#include <stdint.h>
#include <string.h>

// A word is a number only whole and within its range; a sign only where the range goes below 0.
TEST(MwNumber, AWordIsReadWholeAndInRangeOrNotAtAll) {
    struct Case {
        const char* text;
        int base;
        long long lo, hi;
        bool whole;
        long long value;
    };
    const Case cases[] = {
        {"42", 10, 0, 100, true, 42},
        {"0x25", 16, 0, UINT32_MAX, true, 0x25},
        {"ffffffff", 16, 0, UINT32_MAX, true, 0xffffffffLL},
        {"100000000", 16, 0, UINT32_MAX, false, 0},
        {"4294967297", 10, INT32_MIN, INT32_MAX, false, 0},
        {"-5", 10, -10, 10, true, -5},
        {"-1", 10, 0, 100, false, 0},
        {"-0", 10, 0, 100, false, 0},
        {"+3", 10, 0, 100, false, 0},
        {"2x4", 10, 0, 100, false, 0},
        {"", 10, 0, 100, false, 0},
        {"99999999999999999999", 10, LLONG_MIN, LLONG_MAX, false, 0},
    };
    for (const Case& c : cases) {
        long long v = -7;
        EXPECT_EQ(mw_whole_number(c.text, strlen(c.text), c.base, c.lo, c.hi, &v), c.whole)
            << c.text;
        EXPECT_EQ(v, c.whole ? c.value : -7) << c.text << ": untouched when refused";
    }
}

// Only the first len characters are the word (a console line's last word keeps its line end);
// digits running on past them make it no number.
TEST(MwNumber, TheWordEndsAtItsLength) {
    long long v = 0;
    EXPECT_TRUE(mw_whole_number("18\r\n", 2, 10, 0, 100, &v));
    EXPECT_EQ(v, 18);
    EXPECT_FALSE(mw_whole_number("123", 2, 10, 0, 1000, &v));
    EXPECT_FALSE(mw_whole_number("12 ", 3, 10, 0, 1000, &v));
}
