// app's build of the booked allocators: three accounts and a shorter memory report.
#include <gtest/gtest.h>

#include <string>

#include "mw_alloc.h"

namespace {

// Captures what show_mem_status() prints and checks that the heading and three account tags occur
// in it while three other tags do not.
TEST(MwAppAlloc, ReportHasThreeAccounts) {
    testing::internal::CaptureStdout();
    show_mem_status();
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(std::string::npos, out.find("malloc status\n")) << out;
    EXPECT_NE(std::string::npos, out.find("[static]")) << out;
    EXPECT_NE(std::string::npos, out.find("[  semi]")) << out;
    EXPECT_NE(std::string::npos, out.find("[dynmic]")) << out;
    // The tags are matched with their padding, so a changed column width would let these pass
    // unnoticed.
    EXPECT_EQ(std::string::npos, out.find("[    rp]")) << out;
    EXPECT_EQ(std::string::npos, out.find("[    tp]")) << out;
    EXPECT_EQ(std::string::npos, out.find("[compil]")) << out;
}

}  // namespace
