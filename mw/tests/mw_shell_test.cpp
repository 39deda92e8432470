/*
 * Drives the shell through registered handlers that record their arguments, and compares the
 * printed text through an output capture. The command table is shared by the tests and keeps its
 * entries, so names are looked up before they are registered and table checks use the current
 * count or the last entry. Each test starts with an empty recorded call and a new capture.
 * Splitting, refusals, bindings, console input and calls from several threads are covered.
 */
#include "mw_shell.h"

#include <gtest/gtest.h>
#include <stdio.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "support/mw_output_capture.h"

namespace {

struct Call {
    void* object = nullptr;
    std::vector<std::string> args;
    int calls = 0;
};
// Written by record without a lock, so commands bound to record are run from a single thread; the
// test with several threads has a handler of its own.
Call g_call;

// Copies the arguments into strings, so that a test can compare them after the command has
// returned.
void record(void* object, int argc, char** argv) {
    g_call.object = object;
    g_call.args.assign(argv, argv + argc);
    g_call.calls++;
}

// Stands in for a task that owns commands: OnCommand stores the id given at registration, and id
// stays -1 until a command arrives.
class RecordingTask : public MwTask {
public:
    RecordingTask() : MwTask(0) {}
    int OnCommand(int commandId, int argc, char** argv) override {
        id = commandId;
        args.assign(argv, argv + argc);
        return 0;
    }
    int id = -1;
    std::vector<std::string> args;
};

class MwShellTest : public ::testing::Test {
protected:
    void SetUp() override {
        shell = MwShell::Instance();
        g_call = Call();
    }
    // Registers a function command once per process.
    void Reg(const char* name) {
        // A second registration of the same name would be refused and print an error into the
        // captured output, so the table is searched first.
        if (shell->GetCommandCount() == 0 || !Has(name))
            shell->SetCommand(nullptr, record, 0, name, "c");
    }
    bool Has(const char* name) {
        for (int i = 0; i < shell->GetCommandCount(); i++) {
            if (std::string(shell->GetCommand(i)->_commandString) == name)
                return true;
        }
        return false;
    }
    MwShell* shell = nullptr;
    MwOutputCapture out;
};

}  // namespace

TEST_F(MwShellTest, SplitsArgumentsAtSpaces) {
    Reg("split");
    // Only spaces separate arguments: a tab or a newline stays inside one. The command word is not
    // passed on, and at most six arguments are, so the line with 1 to 8 delivers 1 to 6.
    struct {
        const char* line;
        std::vector<std::string> args;
    } cases[] = {
        {"split a b", {"a", "b"}},
        {"split   a    b", {"a", "b"}},
        {"tl_prd 1\n", {}},  // not registered here: see below
        {"split 1\n", {"1\n"}},
        {"split 1 2 3 4 5 6 7 8", {"1", "2", "3", "4", "5", "6"}},
        {"  split x\ty", {"x\ty"}},
        {"split %d %s%n", {"%d", "%s%n"}},
        {"split", {}},
    };
    for (auto& c : cases) {
        if (std::string(c.line).rfind("tl_prd", 0) == 0)
            continue;
        // Cleared for each line, so that a count of 1 proves this very line ran the handler once.
        g_call = Call();
        MwShell::InputCommandProc(c.line);
        EXPECT_EQ(g_call.calls, 1) << c.line;
        EXPECT_EQ(g_call.args, c.args) << c.line;
    }
}

TEST_F(MwShellTest, CutsTheLineAndLongArguments) {
    Reg("cut");
    // The line has 4 + 70 = 74 characters. The first 62 are kept, "cut " uses 4 of them, and 58
    // remain for the argument.
    std::string arg(70, 'a');
    MwShell::InputCommandProc(("cut " + arg).c_str());
    ASSERT_EQ(g_call.args.size(), 1u);
    EXPECT_EQ(g_call.args[0], std::string(58, 'a'));  // 62 characters of line kept
}

TEST_F(MwShellTest, UnknownWordsAndEmptyLines) {
    MwShell::InputCommandProc("");
    MwShell::InputCommandProc("\n");
    EXPECT_EQ(out.Text(), "");
    // The unknown word holds printf conversions and has to come out unchanged, which it would not
    // if it were used as a format string.
    MwShell::InputCommandProc("nosuch%s%n arg");
    EXPECT_EQ(out.Text(), " nosuch%s%n : Not defined command\n");
}

TEST_F(MwShellTest, HelpListsTheTable) {
    Reg("helped");
    MwShell::InputCommandProc("help me");
    std::string t = out.Text();
    char head[64];
    snprintf(head, sizeof(head), "============ Show Command [%02d] ============\n",
             shell->GetCommandCount());
    EXPECT_EQ(t.rfind(head, 0), 0u) << t;
    EXPECT_NE(t.find("00]        help    Show Command Help \n"), std::string::npos) << t;
    // Names are right-aligned: helped is two characters longer than help and is looked for with
    // two spaces fewer in front.
    EXPECT_NE(t.find("      helped    c \n"), std::string::npos);
    EXPECT_NE(t.find("============================================\n\n"), std::string::npos);
}

// Eighteen characters is the longest name accepted: nineteen gives Error 0 and a repeated name
// Error 2. A long comment is no reason for refusal and is cut to 18 characters.
TEST_F(MwShellTest, RegistrationRefusals) {
    EXPECT_EQ(shell->SetCommand(nullptr, record, 0, "abcdefghijklmnopqr", "18 characters"), 0);
    out.Clear();
    EXPECT_EQ(shell->SetCommand(nullptr, record, 0, "abcdefghijklmnopqrs", "c"), -1);
    EXPECT_EQ(out.Text(), "SetCommand Error 0!\n");
    out.Clear();
    EXPECT_EQ(shell->SetCommand(nullptr, record, 0, "abcdefghijklmnopqr", "c"), -1);
    EXPECT_EQ(out.Text(), "SetCommand Error 2![abcdefghijklmnopqr]\n");
    EXPECT_EQ(shell->SetCommand(nullptr, record, 0, "cmt", "a comment of more than 18"), 0);
    EXPECT_STREQ(shell->GetCommand(shell->GetCommandCount() - 1)->_commentString,
                 "a comment of more ");
}

TEST_F(MwShellTest, ObjectAndTaskBindings) {
    int object = 0;
    ASSERT_EQ(shell->RegisterCommand(&object, record, "objcmd", "c"), 0);
    MwShell::InputCommandProc("objcmd z");
    EXPECT_EQ(g_call.object, &object);

    RecordingTask task;
    ASSERT_EQ(shell->RegisterCommand(&task, 42, "taskcmd", "c"), 0);
    MwShell::InputCommandProc("taskcmd p q");
    EXPECT_EQ(task.id, 42);
    EXPECT_EQ(task.args, (std::vector<std::string>{"p", "q"}));
}

TEST_F(MwShellTest, PromptIsCut) {
    shell->SetCommandStr("GW> ");
    EXPECT_STREQ(shell->GetCommandStr(), "GW> ");
    shell->SetCommandStr(std::string(40, 'p').c_str());
    EXPECT_EQ(std::string(shell->GetCommandStr()), std::string(31, 'p'));
    // The prompt belongs to the shared shell and would otherwise carry over into later tests.
    shell->SetCommandStr("cmd> ");
}

TEST_F(MwShellTest, ConsoleReadsAPipeUntilEndOfInput) {
    Reg("con");
    shell->SetCommandStr("GW> ");
    // These 83 characters end in "con tail", which could run as a command of its own if an
    // overlong line were read on in pieces.
    std::string long_line = "con " + std::string(70, 'x') + " con tail\n";
    std::string input = "con a\r\n" + long_line + "con b\n" + "con " + std::string(59, 'y');
    // The stream reads from the string's own storage, so input has to stay alive and unchanged
    // until fclose.
    FILE* in = fmemopen(const_cast<char*>(input.data()), input.size(), "r");
    ASSERT_NE(in, nullptr);
    shell->ConsoleLoop(in);
    fclose(in);
    // con a, con b and the last line of exactly 63 characters (the runner keeps 62 of them); the
    // long line is dropped whole.
    EXPECT_EQ(g_call.calls, 3);
    EXPECT_EQ(g_call.args, (std::vector<std::string>{std::string(58, 'y')}));
    std::string t = out.Text();
    EXPECT_NE(t.find(" console line longer than 63 characters dropped\n"), std::string::npos);
    EXPECT_EQ(t.find("tail"), std::string::npos);
    EXPECT_EQ(t.rfind("GW> ", 0), 0u);
    shell->SetCommandStr("cmd> ");
}

TEST_F(MwShellTest, AConsoleLineHoldingANulIsDroppedWhole) {
    Reg("con");
    // 74 bytes: "x", NUL, 61 characters, then a command that a length count would not see.
    std::string input("x\0", 2);
    input += std::string(61, 'z') + "con reboot\n";
    input += std::string("con\0a\n", 6);  // short, with a NUL: dropped as well
    input += "con ok\n";
    FILE* in = fmemopen(const_cast<char*>(input.data()), input.size(), "r");
    ASSERT_NE(in, nullptr);
    shell->ConsoleLoop(in);
    fclose(in);
    EXPECT_EQ(g_call.calls, 1);
    EXPECT_EQ(g_call.args, (std::vector<std::string>{"ok"}));
    std::string t = out.Text();
    size_t first = t.find(" console line longer than 63 characters dropped\n");
    ASSERT_NE(first, std::string::npos) << t;
    // The search goes on behind the first message, since each of the two bad lines has to be
    // reported.
    EXPECT_NE(t.find(" console line longer than 63 characters dropped\n", first + 1),
              std::string::npos)
        << t;
}

namespace {
std::atomic<int> g_inside{0};
std::atomic<int> g_overlap{0};
// fetch_add returns the earlier value, so anything but 0 means another thread is still inside. The
// counting loop lengthens the stay to make an overlap likely, and volatile keeps it from being
// optimised away.
void slow(void*, int, char**) {
    if (g_inside.fetch_add(1) != 0)
        g_overlap++;
    for (volatile int i = 0; i < 20000; i++) {
    }
    g_inside.fetch_sub(1);
}
}  // namespace

TEST_F(MwShellTest, OneLineAtATimeAcrossThreads) {
    if (!Has("slow"))
        shell->SetCommand(nullptr, slow, 0, "slow", "c");
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; t++) {
        threads.emplace_back([] {
            for (int i = 0; i < 200; i++)
                MwShell::InputCommandProc("slow a b");
        });
    }
    for (auto& th : threads)
        th.join();
    EXPECT_EQ(g_overlap.load(), 0);
}

TEST_F(MwShellTest, TaskRegistersThroughItsOwnCall) {
    RecordingTask task;
    // The result does not tell whether the registration worked; the command line that follows
    // does, by reaching OnCommand with id 7.
    EXPECT_EQ(task.RegisterCommand(7, "owncmd", "c"), -1);  // always -1
    MwShell::InputCommandProc("owncmd 1\n");
    EXPECT_EQ(task.id, 7);
    EXPECT_EQ(task.args, (std::vector<std::string>{"1\n"}));
}
