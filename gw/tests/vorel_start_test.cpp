// Start-up pieces that run without the board: the entry's second call and the print blocks.
#include "vorel_start.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "mw_hooks.h"
#include "mw_init.h"
#include "mw_print.h"
#include "mw_shell.h"

namespace {

TEST(VorelMain, SecondCallStartsNothing) {
    is_vorel_main = 1;
    testing::internal::CaptureStdout();
    EXPECT_EQ(VorelMain(0), VOREL_E_VORELRUNNING);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("Vorel is already running\n"),
              std::string::npos);
    is_vorel_main = 0;
}

TEST(VorelPrintMask, BlocksTakeTheirFinalMasks) {
    MwInit::Instance();
    Vorel_print_mask();
    const struct {
        int blk;
        int32_t mask;
        const char* name;
    } blocks[] = {{0, 0x00000003, "PHY"}, {1, 0x0000400B, "MAC"}, {2, 0x0000A003, "RLC"},
                  {3, 0x00008003, "PDC"}, {4, 0x0800000F, "RRC"}, {5, 0x08000003, "DDC"},
                  {7, 0x00000003, "APP"}};
    for (const auto& b : blocks) {
        EXPECT_EQ(MwPrintMask::GetPrintMask(b.blk), b.mask) << b.blk;
        EXPECT_EQ(MwPrintMask::GetDumpMask(b.blk), b.mask) << b.blk;
        EXPECT_STREQ(MwPrintMask::GetBlk(b.blk)->_blk_name, b.name) << b.blk;
    }
    uint32_t on = MwPrintMask::GetBlkMask();
    for (int blk : {0, 2, 3, 4})
        EXPECT_TRUE(on & (1u << blk)) << blk;
    // Log lines carry the radio time, written into the caller's buffer.
    char text[32];
    EXPECT_EQ(MwPrintMask::TimeText(text, sizeof(text)), text);
    EXPECT_TRUE(std::regex_match(text, std::regex(R"([0-9]\.[0-9]{4}\.[0-9]{4})"))) << text;
}

std::vector<std::string>* g_seen = nullptr;
// Records each line a command handler is given: the command's name and its arguments.
void record_cmd(void* name, int argc, char** argv) {
    std::string line = static_cast<const char*>(name);
    for (int i = 0; i < argc; i++)
        line += std::string(" ") + argv[i];
    if (g_seen != nullptr)
        g_seen->push_back(line);
}

// A run directory with config/ in it, the program's directory while the test runs.
class StartupLines : public ::testing::Test {
protected:
    void SetUp() override {
        MwInit::Instance();
        Vorel_print_mask();  // the RRC block reports a missing file
        static bool registered = false;
        for (const char* name : {"rec", "quit", "tl_prd", "lt", "mt", "rt"}) {
            if (!registered) {
                ASSERT_EQ(MwShell::Instance()->SetCommand(const_cast<char*>(name), record_cmd, 0,
                                                          name, "test recorder"),
                          0)
                    << name;
            }
        }
        registered = true;
        g_seen = &seen_;
        char tmpl[] = "/tmp/shellcmd_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        std::filesystem::create_directories(dir_ + "/config");
        ASSERT_EQ(mw_set_exec_path(dir_.c_str()), 0);
    }
    void TearDown() override {
        mw_set_exec_path("");
        std::filesystem::remove_all(dir_);
        g_seen = nullptr;
    }
    void WriteFile(const std::string& text) {
        std::ofstream(dir_ + "/config/shell_cmd.conf", std::ios::binary) << text;
    }
    std::string dir_;
    std::vector<std::string> seen_;
};

using Seen = std::vector<std::string>;

TEST_F(StartupLines, RunInTheirOrderAroundTheCommandFile) {
    WriteFile("rec from_file\n");
    Vorel_command();
    // What each handler is given ("mt\n" reaches its handler without arguments).
    EXPECT_EQ(seen_, (Seen{"tl_prd 1\n", "lt sdu\n", "mt", "mt sched child\n", "rec from_file\n",
                           "rt reest\n"}));
}

}  // namespace
