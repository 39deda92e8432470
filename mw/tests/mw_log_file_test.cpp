/*
 * Drives the monitor log file with a settable clock, so that the names and the moments of opening
 * can be predicted to the second. The fixture gives each test its own temporary directory as the
 * exec path. A test switches logging on, sets the time, puts lines and reads the files back. The
 * clock, the switch, the exec path and the open file are process-wide state, which is why the
 * fixture resets them around each test. The last test covers only how the exec path is derived.
 */
#include "mw_log_file.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

#include "mw_hooks.h"
#include "mw_print.h"
#include "support/mw_test_wall_clock.h"

namespace {

// A reference to the shared time value, so assigning g_now moves the time that the log takes its
// file names from.
std::atomic<time_t>& g_now = mw_test_wall_now();

std::string read_file(const std::string& path) {
    std::ifstream f(path);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

class MwLogFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp overwrites the six X characters in place, so the template has to be a writable
        // array and not a string literal.
        char tmpl[] = "/tmp/mwlogXXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        ASSERT_EQ(mw_set_exec_path(dir.c_str()), 0);
        mw_log_file_set_clock(mw_test_wall_clock);
        // Closes a file that earlier code may have left open, since an open file would otherwise
        // keep taking lines of the same day.
        mw_log_file_close();
    }
    void TearDown() override {
        // Logging goes off before the close, so that a later line cannot open a new file in the
        // directory about to be removed.
        mw_set_log_to_file(false);
        mw_log_file_close();
        mw_log_file_set_clock(nullptr);
        mw_set_exec_path("");
        std::string cmd = "rm -rf '" + dir + "'";
        (void)!system(cmd.c_str());
    }
    std::string dir;
};

}  // namespace

TEST_F(MwLogFileTest, NothingWhileOff) {
    g_now = mw_test_local_time(2020, 1, 23, 9, 15, 26);
    mw_puts("x");
    char name[512];
    // -1 means no file is open: a line put while logging is off does not create one.
    EXPECT_EQ(mw_log_file_name(name, sizeof(name)), -1);
}

TEST_F(MwLogFileTest, OpensAtFirstLineAndChangesWithTheDay) {
    mw_set_log_to_file(true);
    // The name carries the time of the first line, not of the switching on: 23:59:58 gives 235958.
    // The line one second later stays in that file, and the first line after midnight, at
    // 00:00:02, opens 0124_000002.
    g_now = mw_test_local_time(2020, 1, 23, 23, 59, 58);
    mw_puts("first\n");
    g_now = mw_test_local_time(2020, 1, 23, 23, 59, 59);
    MW_PUT_MON_DATA("second\n");
    g_now = mw_test_local_time(2020, 1, 24, 0, 0, 2);
    mw_puts("third\n");

    std::string day1 = dir + "/gwLog_2020_0123_235958.txt";
    std::string day2 = dir + "/gwLog_2020_0124_000002.txt";
    EXPECT_EQ(read_file(day1), "first\nsecond\n");
    // The second file is still open when it is read here, so a line must reach the file as it is
    // put and not wait in a buffer for the close.
    EXPECT_EQ(read_file(day2), "third\n");
    char name[512];
    ASSERT_EQ(mw_log_file_name(name, sizeof(name)), 0);
    EXPECT_EQ(std::string(name), day2);

    // Switching off keeps the file open but writes nothing more.
    mw_set_log_to_file(false);
    mw_puts("fourth\n");
    EXPECT_EQ(read_file(day2), "third\n");
    EXPECT_EQ(mw_log_file_name(name, sizeof(name)), 0);
}

TEST_F(MwLogFileTest, OpenFailureIsReportedAndRetried) {
    mw_set_log_to_file(true);
    // This path already ends in a slash, and the expected message shows that no second one is
    // added.
    mw_set_exec_path("/nonexistent-mw-dir/");
    g_now = mw_test_local_time(2021, 3, 4, 5, 6, 7);
    testing::internal::CaptureStdout();
    MW_PUT_MON_DATA("lost\n");
    std::string said = testing::internal::GetCapturedStdout();
    // The exact comparison also shows that the line itself is not echoed to stdout. It is not kept
    // for later either: the file opened next holds just "kept".
    EXPECT_EQ(said,
              "open_logFile] logFile=/nonexistent-mw-dir/gwLog_2021_0304_050607.txt open Fail\n");

    mw_set_exec_path(dir.c_str());
    g_now = mw_test_local_time(2021, 3, 4, 5, 6, 8);
    MW_PUT_MON_DATA("kept\n");
    EXPECT_EQ(read_file(dir + "/gwLog_2021_0304_050608.txt"), "kept\n");
}

// A link planted at the name of the file about to be opened: the file it points to stays as it
// was, the refusal is said once, not with every line of that second, and the next second's file
// takes the lines.
TEST_F(MwLogFileTest, LinkPlantedAtTheNameIsRefusedAndNotWrittenThrough) {
    const std::string outside = dir + "/outside.txt";
    std::ofstream(outside) << "keep me\n";
    const std::string name = dir + "/gwLog_2022_0607_080910.txt";
    ASSERT_EQ(symlink(outside.c_str(), name.c_str()), 0);
    mw_set_log_to_file(true);
    // The time has to produce the planted name, 08:09:10 giving 080910. With another second the
    // log would open a different file and never meet the link.
    g_now = mw_test_local_time(2022, 6, 7, 8, 9, 10);
    testing::internal::CaptureStdout();
    MW_PUT_MON_DATA("first\n");
    MW_PUT_MON_DATA("second\n");
    const std::string said = testing::internal::GetCapturedStdout();
    EXPECT_EQ(said,
              "open_logFile] logFile=" + name + " is a symbolic link: refused, not written\n");
    EXPECT_EQ(read_file(outside), "keep me\n");
    char open_name[512];
    EXPECT_EQ(mw_log_file_name(open_name, sizeof(open_name)), -1);

    g_now = mw_test_local_time(2022, 6, 7, 8, 9, 11);
    MW_PUT_MON_DATA("third\n");
    EXPECT_EQ(read_file(dir + "/gwLog_2022_0607_080911.txt"), "third\n");
    EXPECT_EQ(read_file(outside), "keep me\n");
}

// A hard link planted at the name names a file elsewhere: that file keeps its bytes, and the log
// goes to a new file of the program's own at the name.
TEST_F(MwLogFileTest, HardLinkPlantedAtTheNameLeavesTheFileItNamesAlone) {
    const std::string outside = dir + "/outside.txt";
    std::ofstream(outside) << "keep me\n";
    const std::string name = dir + "/gwLog_2022_0607_080912.txt";
    ASSERT_EQ(link(outside.c_str(), name.c_str()), 0);
    mw_set_log_to_file(true);
    g_now = mw_test_local_time(2022, 6, 7, 8, 9, 12);
    MW_PUT_MON_DATA("logged\n");
    EXPECT_EQ(read_file(outside), "keep me\n");
    EXPECT_EQ(read_file(name), "logged\n");
}

TEST(MwExecPath, SetFromDirectoryOrProgram) {
    EXPECT_EQ(mw_set_exec_path("/opt/gw"), 0);
    EXPECT_STREQ(gExecPath, "/opt/gw/");
    // A program path is cut after its last slash, and a bare program name gives "./".
    EXPECT_EQ(mw_set_exec_path_from_program("/root/bin/kesagw"), 0);
    EXPECT_STREQ(gExecPath, "/root/bin/");
    EXPECT_EQ(mw_set_exec_path_from_program("kesagw"), 0);
    EXPECT_STREQ(gExecPath, "./");
    // A path of 300 characters must be kept whole, with the slash added after it.
    EXPECT_EQ(mw_set_exec_path(std::string(300, 'a').c_str()), 0);
    EXPECT_EQ(std::string(gExecPath), std::string(300, 'a') + "/");
    EXPECT_EQ(mw_set_exec_path(nullptr), -1);
    mw_set_exec_path("");
}
