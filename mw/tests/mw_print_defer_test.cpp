// What a thread prints while it holds a deferral comes out after the outermost ends, in order,
// bounded, and a thread that hands its text elsewhere keeps doing so.
#include <gtest/gtest.h>

#include <string>

#include "mw_print.h"
#include "mw_print_defer.h"
#include "support/mw_output_capture.h"

namespace {

std::string g_diverted;
void divert(const char* text) {
    g_diverted += text;
}

TEST(MwPrintDeferTest, LinesComeOutAfterTheOutermostInOrder) {
    MwOutputCapture out;
    {
        MwPrintDefer outer;
        mw_puts("one\n");
        {
            MwPrintDefer inner;
            mw_printf("two %d\n", 2);
        }
        EXPECT_EQ(out.Text(), "");  // the inner end writes nothing yet
        mw_puts("three\n");
        EXPECT_EQ(outer.Kept(), std::string("one\ntwo 2\nthree\n").size());
        EXPECT_EQ(out.Text(), "");
    }
    EXPECT_EQ(out.Text(), "one\ntwo 2\nthree\n");
    out.Clear();
    mw_puts("after\n");  // written at once again
    EXPECT_EQ(out.Text(), "after\n");
}

TEST(MwPrintDeferTest, WhatDoesNotFitIsDroppedWholeAndCounted) {
    MwOutputCapture out;
    const std::string line(100, 'x');
    // Room for this many with the closing NUL; five more do not fit.
    const int fit = static_cast<int>((MwPrintDefer::kSize - 1) / (line.size() + 1));
    const int lines = fit + 5;
    {
        MwPrintDefer defer;
        for (int i = 0; i < lines; i++)
            mw_puts((line + "\n").c_str());
        EXPECT_EQ(defer.Dropped(), 5u);
    }
    const std::string text = out.Text();
    EXPECT_NE(text.find("5 line(s) printed under a lock dropped\n"), std::string::npos);
    EXPECT_EQ(text.find(line + "\n"), 0u);
    EXPECT_EQ(text.size(), static_cast<size_t>(fit) * (line.size() + 1) +
                               std::string("5 line(s) printed under a lock dropped\n").size());
}

TEST(MwPrintDeferTest, AThreadWithADivertKeepsIt) {
    MwOutputCapture out;
    g_diverted.clear();
    mw_puts_divert_thread(divert);
    {
        MwPrintDefer defer;
        mw_puts("ring\n");
    }
    EXPECT_EQ(g_diverted, "ring\n");
    EXPECT_EQ(mw_puts_divert_of_thread(), &divert);
    mw_puts_divert_thread(nullptr);
    EXPECT_EQ(out.Text(), "");
}

}  // namespace
