/*
 * Types console lines into the shell and checks both the text printed and the resulting state of
 * the print mask table. The fixture puts blocks 1, 2 and 4 into a known state, then each test runs
 * abm, apm, adm, apdm or sds lines and reads the masks or dump sizes back. The table is a
 * singleton that outlives a test, so the expected values rely on the fixture's set-up having run
 * first.
 */
#include <gtest/gtest.h>

#include <string>

#include "mw_print.h"
#include "mw_shell.h"
#include "support/mw_output_capture.h"

namespace {

class MwPrintCmdTest : public ::testing::Test {
protected:
    void SetUp() override {
        MwShell::Instance();
        MwPrintMask::Instance();  // registers the commands once
        // Switches the blocks off first, so the three turned on below do not depend on what an
        // earlier test left.
        for (int b = 0; b < MW_PRINT_BLK_NUM; b++) {
            MwPrintMask::SetBlkMask(b, 0);
        }
        MwPrintMask::EnableBlk(1, MW_MASK_ERR, "MAC");
        MwPrintMask::EnableBlk(2, MW_MASK_ERR, "RLC");
        MwPrintMask::EnableBlk(4, MW_MASK_ERR, "RRC");
        MwPrintMask::SetBlkMask(1, 1);
        MwPrintMask::SetBlkMask(2, 1);
        MwPrintMask::SetBlkMask(4, 1);
        for (int b : {1, 2, 4})
            MwPrintMask::SetDumpSize(b, 32);
        // Drops what the set-up itself printed, as the tests compare the captured text exactly.
        out.Clear();
    }
    void Run(const char* line) { MwShell::InputCommandProc(line); }
    MwOutputCapture out;
};

}  // namespace

TEST_F(MwPrintCmdTest, BlockMask) {
    // x in either case stands for all blocks, and this form prints no success line.
    Run("abm x 1");
    EXPECT_EQ(MwPrintMask::GetBlkMask(), 0xFFFFFFFFu);
    EXPECT_EQ(out.Text(), "");
    // Names are split at the slash and matched without regard to case. Clearing bits 1 and 2 turns
    // 0xFFFFFFFF into 0xFFFFFFF9, while the success line names just the first block.
    Run("abm mac/RLC 0");
    EXPECT_EQ(out.Text(), " SetBlkMask Success -> MAC 0\n");
    EXPECT_EQ(MwPrintMask::GetBlkMask(), 0xFFFFFFF9u);
    Run("abm X 0");
    EXPECT_EQ(MwPrintMask::GetBlkMask(), 0u);
    out.Clear();
    Run("abm RLC");
    EXPECT_EQ(out.Text(), "Command Error, (argc != 2)\n");
}

TEST_F(MwPrintCmdTest, PrintAndDumpMasks) {
    Run("apdm X X 1");
    EXPECT_EQ(MwPrintMask::GetPrintMask(1), MW_MASK_ALL);
    EXPECT_EQ(MwPrintMask::GetDumpMask(4), MW_MASK_ALL);
    EXPECT_EQ(MwPrintMask::GetPrintMask(6), 0);  // not used
    EXPECT_EQ(out.Text(), " SetDumpMask Success -> X X 1\n");

    out.Clear();
    // The unknown names FOO and zzz do not stop the known ones. ERR and ABNORMAL clear bits 0 and
    // 1, leaving 0xFFFFFFFC, and apm leaves the dump mask as it was.
    Run("apm rlc/FOO err/abnormal/zzz 0");
    EXPECT_EQ(out.Text(), " [t_apdm][820]\n SetDumpMask Success -> RLC ERR 0\n");
    EXPECT_EQ(MwPrintMask::GetPrintMask(2), static_cast<int32_t>(0xFFFFFFFC));
    EXPECT_EQ(MwPrintMask::GetDumpMask(2), MW_MASK_ALL);

    Run("adm RLC X 0");
    EXPECT_EQ(MwPrintMask::GetDumpMask(2), 0);
    EXPECT_EQ(MwPrintMask::GetPrintMask(2), static_cast<int32_t>(0xFFFFFFFC));
    // A value that is no number is refused, not read as 0: the mask stays.
    const int32_t mac = MwPrintMask::GetPrintMask(1);
    out.Clear();
    Run("apdm MAC TRF notanumber");
    EXPECT_EQ(out.Text(), "apdm] value=notanumber is not a decimal number, nothing done\n");
    EXPECT_EQ(MwPrintMask::GetPrintMask(1), mac);

    out.Clear();
    Run("apm RLC ERR");
    EXPECT_EQ(out.Text(), "Command Error, (argc != 3)\n");
}

TEST_F(MwPrintCmdTest, DumpSize) {
    // A size above 65535 is held at 65535, and X reaches blocks that are not in use too, unlike
    // the masks above.
    Run("sds X 70000");
    for (int b = 0; b < MW_PRINT_BLK_NUM; b++)
        EXPECT_EQ(MwPrintMask::GetDumpSize(b), 65535) << b;
    out.Clear();
    Run("sds RLC/NOP 40");
    EXPECT_EQ(MwPrintMask::GetDumpSize(2), 40);
    EXPECT_EQ(out.Text(), " [t_sds_cmd][935]\n SetDumpSize Success -> RLC 40");
    // Out-of-range numbers are brought to the nearest limit, here 0 and below 65535, whereas a
    // malformed word is refused.
    Run("sds RLC -5");
    EXPECT_EQ(MwPrintMask::GetDumpSize(2), 0);
    Run("sds RLC 99999999999");
    EXPECT_EQ(MwPrintMask::GetDumpSize(2), 65535);
    // A size that is no whole number changes nothing; one word says what two are wanted.
    out.Clear();
    Run("sds RLC 12x");
    EXPECT_EQ(out.Text(), "sds] size=12x is not a decimal number, nothing done\n");
    EXPECT_EQ(MwPrintMask::GetDumpSize(2), 65535);
    out.Clear();
    // The word count is checked before the number, so a lone -1 gets the usage text and not a size
    // of 0.
    Run("sds -1");
    EXPECT_EQ(out.Text(),
              "Command Error, (argc != 2)\nusage: sds BLOCKS SIZE (two words after sds, e.g. sds X "
              "256)\n");
    EXPECT_EQ(MwPrintMask::GetDumpSize(2), 65535);
}

TEST_F(MwPrintCmdTest, NoArgumentsShowTheTable) {
    MwPrintMask::AddUserMask(2, 1 << 13, "SPS");
    Run("apm");
    std::string t = out.Text();
    EXPECT_EQ(t.rfind("\n================== Show Print&Dump Mask =================\n[  BLK ]", 0),
              0u)
        << t;
    // Each entry shows the print mask and then the dump mask, coloured separately. ERR is set in
    // both and comes out green (1;32); SPS has a name but its bit 13 is in neither, so it comes
    // out red (1;31).
    EXPECT_NE(t.find("\033[1;32m[   RLC] \033[0m\033[1;32mERR/\033[1;32mERR \033[0m"),
              std::string::npos)
        << t;
    EXPECT_NE(t.find("\033[1;31mSPS/\033[1;31mSPS \033[0m"), std::string::npos);
    EXPECT_NE(t.find("\n     32  "), std::string::npos);
    EXPECT_NE(t.find("========================================================\n\n"),
              std::string::npos);
}
