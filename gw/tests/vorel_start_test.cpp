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
#if __has_include("real_phy.h")
    // Log lines carry the radio time, written into the caller's buffer.
    char text[32];
    EXPECT_EQ(MwPrintMask::TimeText(text, sizeof(text)), text);
    EXPECT_TRUE(std::regex_match(text, std::regex(R"([0-9]\.[0-9]{4}\.[0-9]{4})"))) << text;
#endif
}

}  // namespace
