// Start-up pieces that run without the board: the entry's second call, the print blocks and
// the replay of the start-up command file.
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
#if __has_include("real_phy.h")
    // Log lines carry the radio time, written into the caller's buffer.
    char text[32];
    EXPECT_EQ(MwPrintMask::TimeText(text, sizeof(text)), text);
    EXPECT_TRUE(std::regex_match(text, std::regex(R"([0-9]\.[0-9]{4}\.[0-9]{4})"))) << text;
#endif
}

std::vector<std::string>* g_seen = nullptr;
void record_cmd(void*, int argc, char** argv) {
    std::string line = "rec";
    for (int i = 0; i < argc; i++)
        line += std::string(" ") + argv[i];
    g_seen->push_back(line);
}

TEST(VorelCommand, ShellCommandFileSkipsLinesHoldingAHash) {
    MwInit::Instance();
    Vorel_print_mask();  // the RRC block reports the missing file
    std::vector<std::string> seen;
    g_seen = &seen;
    MwShell::Instance()->SetCommand(nullptr, record_cmd, 0, "rec", "test recorder");

    char tmpl[] = "/tmp/shellcmd_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    std::string dir = tmpl;
    std::filesystem::create_directories(dir + "/config");
    std::ofstream(dir + "/config/shell_cmd.conf") << "rec a\n# rec b\nrec c #x\nrec d e\n";
    ASSERT_EQ(mw_set_exec_path(dir.c_str()), 0);

    testing::internal::CaptureStdout();
    replay_shell_cmd_file();
    std::string out = testing::internal::GetCapturedStdout();
    // The shell keeps the line end on the last word.
    EXPECT_EQ(seen, (std::vector<std::string>{"rec a\n", "rec d e\n"}));
    EXPECT_NE(out.find("CMD] rec a\n"), std::string::npos) << out;

    // No file: reported, nothing run.
    std::filesystem::remove(dir + "/config/shell_cmd.conf");
    seen.clear();
    testing::internal::CaptureStdout();
    replay_shell_cmd_file();
    out = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(seen.empty());
    EXPECT_NE(out.find("config/shell_cmd.conf fopen error"), std::string::npos) << out;

    mw_set_exec_path("");
    std::filesystem::remove_all(dir);
    g_seen = nullptr;
}

}  // namespace
