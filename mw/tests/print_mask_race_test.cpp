// Print masks, dump sizes and block names changed from the shell while other threads print
// through them. Run under ThreadSanitizer as well: it must find no race.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "mw_print.h"
#include "mw_shell.h"
#include "support/mw_output_capture.h"
#include "support/mw_test_support.h"

namespace {

void Shell(const char* line) {
    MwShell::InputCommandProc(line);
}

}  // namespace

TEST(PrintMaskRace, MasksChangeWhileThreadsPrint) {
    MwShell::Instance();
    MwPrintMask::Instance();
    MwOutputCapture out;
    std::atomic<bool> stop{false};
    std::atomic<int> rounds{0};  // print rounds of the PHY printer
    std::string console = Captured([&] {
        std::vector<std::thread> printers;
        for (int t = 0; t < 3; t++) {
            printers.emplace_back([&stop, &rounds, t] {
                const uint8_t data[20] = {0xA5, 1, 2, 3};
                const int blk = t == 0 ? MW_BLK_PHY : MW_BLK_MAC;
                for (int i = 0; !stop.load(); i++) {
                    mw_print(blk, MW_MASK_DBG, "race line %d\n", i);
                    mw_mix_print(blk, MW_MASK_DBG | MW_MASK_PAR, "race dump %d\n", data,
                                 sizeof(data), i);
                    if (t == 0)
                        rounds++;
                }
            });
        }
        for (int k = 0; k < 200; k++) {
            MwPrintMask::EnableBlk(MW_BLK_PHY, MW_MASK_ERR | MW_MASK_DBG, "phy");
            MwPrintMask::EnableBlk(MW_BLK_MAC, MW_MASK_ERR, "mac");
            Shell("abm PHY/MAC 1");
            Shell("apm PHY/MAC DBG/PAR 1");
            Shell("sds X 8");
            Shell("apm MAC DBG 0");
            Shell("adm X X 1");
            Shell("sds PHY 20");
            Shell("apm X X 0");
            Shell("apm PHY DBG 1");
            std::this_thread::yield();
        }
        // The masks now let the PHY printer's lines out: let it print some whatever the host's
        // pace, so the lines below are checked.
        const int seen = rounds.load();
        while (rounds.load() < seen + 3)
            std::this_thread::yield();
        stop.store(true);
        for (std::thread& t : printers)
            t.join();
    });
    EXPECT_EQ(MwPrintMask::GetPrintMask(MW_BLK_PHY), MW_MASK_DBG);
    EXPECT_EQ(MwPrintMask::GetPrintMask(MW_BLK_MAC), 0);
    EXPECT_EQ(MwPrintMask::GetDumpSize(MW_BLK_PHY), 20);
    EXPECT_EQ(MwPrintMask::GetDumpSize(MW_BLK_MAC), 8);
    // Every line came out whole, with its block's name.
    const std::string text = out.Text();
    size_t lines = 0;
    for (size_t at = text.find("race "); at != std::string::npos; at = text.find("race ", at + 1)) {
        size_t start = text.rfind('\n', at);
        start = start == std::string::npos ? 0 : start + 1;
        const std::string head = text.substr(start, at - start);
        EXPECT_TRUE(head.find("[PHY]") != std::string::npos ||
                    head.find("[MAC]") != std::string::npos)
            << head;
        lines++;
    }
    EXPECT_GT(lines, 0u);
    EXPECT_FALSE(console.empty());
}
