// app's build of the console shell: "history", "!", "quit" and its registration differences.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "mw_shell.h"

namespace {

// Feeds lines to the shell as if they were typed and checks which command ran, what was printed
// and what the history kept. The commands registered here share record_cmd, which appends its
// arguments to g_calls, while run returns the captured console text. The shell is a single
// instance, so commands and history carry over from one test to the next. The order of the tests
// therefore matters: the first needs an empty history and the last takes over the name "quit".
std::vector<std::string> g_calls;

// The arguments exclude the command name: "rec x y" is recorded as "argc=2 x y".
void record_cmd(void*, int argc, char** argv) {
    std::string s = "argc=" + std::to_string(argc);
    for (int i = 0; i < argc; i++)
        s += std::string(" ") + argv[i];
    g_calls.push_back(s);
}

std::string run(const char* line) {
    testing::internal::CaptureStdout();
    MwShell::InputCommandProc(line);
    return testing::internal::GetCapturedStdout();
}

class MwAppShell : public testing::Test {
protected:
    void SetUp() override {
        shell_ = MwShell::Instance();
        ASSERT_NE(nullptr, shell_);
        // The flag is static because gtest builds a new fixture for each test while the shell
        // keeps its commands; registering "rec" twice would be refused.
        if (!registered_) {
            testing::internal::CaptureStdout();
            shell_->SetCommand(nullptr, record_cmd, 0, "rec", "records its arguments");
            testing::internal::GetCapturedStdout();
            registered_ = true;
        }
        g_calls.clear();
    }
    MwShell* shell_ = nullptr;
    static bool registered_;
};
bool MwAppShell::registered_ = false;

// Runs first, while nothing is saved yet.
TEST_F(MwAppShell, BangAsTheFirstLineDoesNothing) {
    EXPECT_EQ("", run("!"));
    EXPECT_TRUE(g_calls.empty());
}

TEST_F(MwAppShell, HistoryIsRegistered) {
    bool found = false;
    for (int i = 0; i < shell_->GetCommandCount(); i++) {
        const MwCommand* c = shell_->GetCommand(i);
        if (std::string(c->_commandString) == "history") {
            found = true;
            EXPECT_STREQ("Show Command Help", c->_commentString);
        }
    }
    EXPECT_TRUE(found);
}

TEST_F(MwAppShell, HistoryKeepsHelpHistoryAndFoundCommands) {
    run("help");
    run("rec a b");
    run("nosuch 1");  // not found: not kept
    run("");          // empty: not kept
    // The line is saved before the list is printed, so "history" shows up in its own output.
    std::string out = run("history");
    EXPECT_NE(std::string::npos, out.find("======= Show History [")) << out;
    // The ring may still hold a line from an earlier test, so the number in front is left out of
    // the match.
    const size_t help = out.find("] help\n");
    const size_t rec = out.find("] rec a b\n");
    const size_t hist = out.find("] history\n");
    EXPECT_NE(std::string::npos, help) << out;
    EXPECT_NE(std::string::npos, rec) << out;
    EXPECT_NE(std::string::npos, hist) << out;
    EXPECT_LT(help, rec);
    EXPECT_LT(rec, hist);
    EXPECT_EQ(std::string::npos, out.find("nosuch")) << out;
    EXPECT_NE(std::string::npos, out.find("================================\n\n")) << out;
}

TEST_F(MwAppShell, HistoryHoldsTheLastFourLines) {
    for (const char* l : {"rec 1", "rec 2", "rec 3", "rec 4", "rec 5"})
        run(l);
    std::string out = run("history");
    EXPECT_NE(std::string::npos, out.find("======= Show History [04] ======\n")) << out;
    // With "history" itself, six lines were saved into four places, which leaves "rec 3", "rec 4",
    // "rec 5" and "history".
    EXPECT_EQ(std::string::npos, out.find("] rec 2\n")) << out;
    EXPECT_NE(std::string::npos, out.find("00] rec 3\n")) << out;
    EXPECT_NE(std::string::npos, out.find("03] history\n")) << out;
}

TEST_F(MwAppShell, BangRunsTheLastSavedLineAgain) {
    run("rec x y");
    run("!");
    run("!anything");
    // One typed line and two repeats; whatever follows the "!" is ignored, and "!" does not become
    // the last line itself.
    ASSERT_EQ(3u, g_calls.size());
    for (const auto& c : g_calls)
        EXPECT_EQ("argc=2 x y", c);
}

TEST_F(MwAppShell, QuitWithoutACommandEndsTheProcess) {
    // The statement runs in a child process and gtest matches the text against its standard error,
    // which is why standard output is redirected there first.
    EXPECT_EXIT(
        {
            dup2(2, 1);  // the goodbye goes to standard output
            MwShell::InputCommandProc("quit");
        },
        testing::ExitedWithCode(0), "Bye Bye~!!");
}

TEST_F(MwAppShell, DuplicateNameIsRefusedWithoutTheName) {
    testing::internal::CaptureStdout();
    EXPECT_EQ(-1, shell_->SetCommand(nullptr, record_cmd, 0, "rec", "again"));
    EXPECT_EQ("SetCommand Error 2!\n", testing::internal::GetCapturedStdout());
}

TEST_F(MwAppShell, LongCommentIsKept) {
    const std::string comment(100, 'c');
    testing::internal::CaptureStdout();
    ASSERT_EQ(0, shell_->SetCommand(nullptr, record_cmd, 0, "longcmt", comment.c_str()));
    testing::internal::GetCapturedStdout();
    // A new command is added at the end of the list, so the last index is the one just registered.
    const MwCommand* c = shell_->GetCommand(shell_->GetCommandCount() - 1);
    // Of the 100 characters, no more than MW_COMMENT_MAX are stored.
    EXPECT_EQ(std::string(MW_COMMENT_MAX, 'c'), c->_commentString);
}

// Registered last: from here on "quit" is an ordinary command.
TEST_F(MwAppShell, RegisteredQuitRunsInsteadOfEnding) {
    testing::internal::CaptureStdout();
    ASSERT_EQ(0, shell_->SetCommand(nullptr, record_cmd, 0, "quit", "quits"));
    testing::internal::GetCapturedStdout();
    // The registered command is found before the built-in exit, so the process goes on and the
    // call is recorded.
    run("quit now");
    ASSERT_EQ(1u, g_calls.size());
    EXPECT_EQ("argc=1 now", g_calls[0]);
}

}  // namespace
