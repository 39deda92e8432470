// The PHY's register commands and radio-time text against the modem chip model (manual clock).
#include <gtest/gtest.h>

#include "chip_clock.h"
#include "modem_chip.h"
#include "phy_board.h"
#include "phy_global.h"
#include "phy_shell.h"
#include "real_phy.h"
#include "support/chip_direct_access.h"
#include "support/phy_test_support.h"

namespace {

class ChipModel : public ::testing::Test {
protected:
    PhyFixture fx;
    ManualChipClock clock;
    ModemChip chip;
    ChipDirect access{chip};
    void SetUp() override {
        chip.SetClock(&clock);
        chip.SetPower(true);
        phy_set_board_access(&access);
        phy_addr_offset() = 0;
    }
    void TearDown() override {
        phy_set_board_access(nullptr);
        phy_addr_offset() = 0;
    }
    void command(void (*fn)(void*, int, char**), std::vector<std::string> args) {
        std::vector<char*> argv;
        for (std::string& a : args)
            argv.push_back(&a[0]);
        fx.log.raw.clear();
        fn(nullptr, static_cast<int>(argv.size()), argv.data());
    }
};

}  // namespace

TEST_F(ChipModel, WriteAndReadNameTheRegisterOfTheByteAddress) {
    // Byte address 0x400 is register 256; with offset 0x10, byte 0x3F0 names it too.
    command(phy_cmd_write, {"400", "cafe0001", "cafe0002"});
    EXPECT_EQ(chip.Read(256), 0xCAFE0001u);
    EXPECT_EQ(chip.Read(257), 0xCAFE0002u);
    EXPECT_EQ(fx.log.raw,
              "[WRITE 2 BYTE DATA from 0x00000400]\r\n"
              "    MEM[00000400] = cafe0001 (cafe0001)\r\n"
              "    MEM[00000404] = cafe0002 (cafe0002)\r\n\r\n");
    phy_addr_offset() = 0x10;
    command(phy_cmd_read, {"3f0", "2"});
    EXPECT_EQ(fx.log.raw,
              "[READ 2 BYTE DATA from 0x00000400]\r\n"
              "    MEM[00000400] = cafe0001\r\n"
              "    MEM[00000404] = cafe0002\r\n\r\n");
    // The last register of the chip can be reached, the word after it cannot.
    phy_addr_offset() = 0;
    command(phy_cmd_write, {"fffc", "5"});
    EXPECT_EQ(chip.Read(16383), 5u);
    command(phy_cmd_write, {"fffc", "5", "6"});
    EXPECT_EQ(fx.log.raw.rfind("Address Input Error!!!", 0), 0u);
    EXPECT_NE(chip.Read(0), 6u);      // nothing wrapped round
    command(phy_cmd_write, {"400"});  // no value: nothing happens
    EXPECT_EQ(fx.log.raw, "");
}

TEST_F(ChipModel, TimeTextCarriesTheChipsCurrentSample) {
    PhyGlobal& g = phy_global();
    g.g_hframe = 1;
    g.g_frame = 234;
    g.g_subfr = 5;
    clock.SetNs(567ull * 50000ull);  // sample 567 of the first subframe
    EXPECT_STREQ(RealPhy::GetTime(), "1.2345.0567");
    clock.AdvanceNs(100ull * 50000ull);
    EXPECT_STREQ(RealPhy::GetTime(), "1.2345.0667");
    EXPECT_EQ(GetPackSampleTime(), pack_sample_time(SampleTime{1, 234, 5, 667}));
}
