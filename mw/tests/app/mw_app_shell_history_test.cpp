// The ring of the last four command lines that app's shell keeps.
#include <gtest/gtest.h>

#include <string>

#include "mw_shell_history.h"

namespace {

// Saves lines into a history object local to each test and reads them back by index, as the last
// line and as the printed list. Indexes count from the oldest line still kept, and an index
// outside the kept range gives null.
TEST(MwShellHistory, EmptyHasNoLastLine) {
    MwShellHistory h;
    EXPECT_EQ(0, h.Count());
    EXPECT_EQ(nullptr, h.Last());
    EXPECT_EQ(nullptr, h.Get(0));
}

TEST(MwShellHistory, KeepsTheLastFourOldestFirst) {
    MwShellHistory h;
    const char* lines[] = {"one", "two", "three", "four", "five", "six"};
    for (const char* l : lines)
        h.Save(l);
    ASSERT_EQ(4, h.Count());
    // Six lines went into four places, so "one" and "two" are gone and index 0 is "three".
    EXPECT_STREQ("three", h.Get(0));
    EXPECT_STREQ("six", h.Get(3));
    EXPECT_STREQ("six", h.Last());
    EXPECT_EQ(nullptr, h.Get(4));
    EXPECT_EQ(nullptr, h.Get(-1));
}

TEST(MwShellHistory, LongLineIsCutTo63Characters) {
    MwShellHistory h;
    h.Save(std::string(100, 'a').c_str());
    EXPECT_EQ(std::string(63, 'a'), h.Last());
}

TEST(MwShellHistory, ShowListsOldestFirstEachOnItsOwnLine) {
    MwShellHistory h;
    h.Save("help");
    // A line saved with its newline is still listed with only one.
    h.Save("tl_prd 1\n");
    testing::internal::CaptureStdout();
    h.Show();
    EXPECT_EQ(
        "======= Show History [02] ======\n"
        "00] help\n"
        "01] tl_prd 1\n"
        "================================\n\n",
        testing::internal::GetCapturedStdout());
}

}  // namespace
