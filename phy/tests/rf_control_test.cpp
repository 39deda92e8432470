// RF transceiver access, channel plan, gain words and slot loads against the chip model.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "modem_init.h"
#include "qphy_cm_drv.h"
#include "rf_control.h"
#include "rf_gain_tables.h"
#include "rf_test_chip.h"
#include "support/phy_test_support.h"

namespace {

// Constructing t registers it as the PHY's board and resets the global state, so each test starts
// clean. Values such as the band must be set in the test itself.
class RfControl : public ::testing::Test {
protected:
    RfTestChip t;
    PhyGlobal& g = phy_global();
};

TEST_F(RfControl, WriteSendsTheWordAndReadsItBack) {
    testing::internal::CaptureStdout();
    spi_rf_write(5, 0x300F);
    std::string out = testing::internal::GetCapturedStdout();
    const std::vector<RfTransfer>& tr = t.rf().Transfers();
    ASSERT_EQ(tr.size(), 2u);
    EXPECT_FALSE(tr[0].read);
    // A write frame is a 0 bit, eight address bits and 23 value bits: 5 << 23 is 0x02800000, and
    // 0x300F fills the low end.
    EXPECT_EQ(tr[0].word, 0x0280300Fu);
    EXPECT_EQ(tr[0].bits, 32);
    // The read sends 1 00000101 and clocks 23 bits in with the data line low.
    EXPECT_TRUE(tr[1].read);
    EXPECT_EQ(tr[1].word, 0x82800000u);
    EXPECT_EQ(tr[1].bits, 32);
    EXPECT_EQ(t.rf().Reg(5), 0x300Fu);
    EXPECT_EQ(spi_rf_read(5), 0x300Fu);
    EXPECT_EQ(out.find("RF["), std::string::npos);
    EXPECT_EQ(t.chip.Peek(192), 0xC0u);
}

TEST_F(RfControl, FramingKeepsEightAddressAndTwentyThreeValueBits) {
    EXPECT_EQ(rf_serial_word(false, 5, 0x300F), 0x0280300Fu);
    EXPECT_EQ(rf_serial_word(true, 5, 0), 0x82800000u);
    // Address 0x1FF is cut to 0xFF and the value to 0x7FFFFF, which together fill bits 0 to 30.
    // Bit 31 stays 0, so an address that is too large cannot turn a write into a read.
    EXPECT_EQ(rf_serial_word(false, 0x1FF, 0xFFFFFFFF), 0x7FFFFFFFu);
    spi_rf_write(255, 0x7FFFFF);
    EXPECT_EQ(spi_rf_read(255), 0x7FFFFFu);
}

TEST_F(RfControl, ReadBackMismatchIsPrintedAndTheSequenceGoesOn) {
    testing::internal::CaptureStdout();
    spi_rf_write(7, 0xFFFFFF);  // the 24th bit cannot be held
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("RF[0x007]: FFFFFF / 7FFFFF \r\n"), std::string::npos) << out;
}

// A transceiver that leaves its data line high between frames: the wait before a transfer
// looks at the busy bit only.
TEST_F(RfControl, BusyWaitIgnoresTheDataLine) {
    t.rf().SetIdleSdi(true);
    // With only twenty polls, a wait that took the high data line for busy would soon run out and
    // print. The limit is global, so the old one is put back.
    int32_t old = qphy_set_poll_limit(20);
    testing::internal::CaptureStdout();
    spi_rf_write(3, 0x80266);
    std::string out = testing::internal::GetCapturedStdout();
    qphy_set_poll_limit(old);
    EXPECT_EQ(out.find("busy"), std::string::npos) << out;
    EXPECT_EQ(t.rf().Reg(3), 0x80266u);
}

TEST_F(RfControl, SynthesizerWordsOfTheExample) {
    g.RF_Info.band = 380;
    uint32_t buf[2];
    gen_rf_freq(393.3625, buf);
    EXPECT_EQ(buf[0], 0x21E423u);
    EXPECT_EQ(buf[1], 0x472372u);
    set_rf_freq_tx(1, 393.3625);
    EXPECT_EQ(t.rf().Reg(87), 0x21E423u);
    EXPECT_EQ(t.rf().Reg(88), 0x472372u);
}

struct PlanCase {
    int band;
    int sptr_ch;
    int num_ch;
    double freq_tx;
    double freq_rx;
    double freq_if;
};

TEST_F(RfControl, ChannelPlanTunesTheTransceiverAndTheShifts) {
    // The receive frequency is the transmit frequency less freq_if, and on band 380 less another
    // 10: 393.3625 - 10 - 0.0375 = 383.325. On the other two bands only freq_if is taken off:
    // 940.75 - 0.0375 = 940.7125. Three channels raise freq_if to 0.0625.
    const PlanCase cases[] = {
        {380, 30, 1, 393.3625, 383.325, 0.0375},
        {940, 30, 1, 940.75, 940.7125, 0.0375},
        {380, 10, 3, 392.8875, 382.825, 0.0625},
        {0, 30, 1, 320.75, 320.7125, 0.0375},
    };
    g.PHY_SysInfo.num_car = 1;
    g.PHY_SysInfo.num_frame = 900;
    g.PHY_SysInfo.num_subfr = 10;
    for (const PlanCase& c : cases) {
        SCOPED_TRACE(c.band * 100 + c.num_ch);
        g.RF_Info.band = c.band;
        // Both registers start with their low four bits set. One channel must then give 0x3003F0
        // and 0x3000, which shows that the old bits are cleared and the upper ones kept.
        t.rf().SetReg(81, 0x3003FF);
        t.rf().SetReg(5, 0x300F);
        set_rf_init_ch(0, c.sptr_ch, c.num_ch);
        EXPECT_NEAR(g.RF_Info.freq_tx, c.freq_tx, 1e-9);
        EXPECT_NEAR(g.RF_Info.freq_rx, c.freq_rx, 1e-9);
        EXPECT_NEAR(g.RF_Info.freq_if, c.freq_if, 1e-12);
        EXPECT_EQ(g.RF_Info.ibw_tx, c.num_ch - 1);
        uint32_t tx[2], rx[2];
        gen_rf_freq(c.freq_tx, tx);
        gen_rf_freq(c.freq_rx, rx);
        EXPECT_EQ(t.rf().Reg(85), tx[0]);
        EXPECT_EQ(t.rf().Reg(86), tx[1]);
        EXPECT_EQ(t.rf().Reg(6), rx[0]);
        EXPECT_EQ(t.rf().Reg(7), rx[1]);
        // The filters replace the low four bits only.
        EXPECT_EQ(t.rf().Reg(81), 0x3003F0u + static_cast<uint32_t>(c.num_ch - 1));
        EXPECT_EQ(t.rf().Reg(5), 0x3000u + static_cast<uint32_t>(c.num_ch - 1));
        // The receive shift is the same in each case, although freq_if changes with the number of
        // channels.
        EXPECT_EQ(static_cast<int32_t>(t.chip.Peek(161)), -129055);
    }
    EXPECT_EQ(t.chip.Peek(129), 9000u << 16 | 0x211F);
}

TEST_F(RfControl, ChannelPlanIsLogged) {
    RecordingLog log;
    phy_set_log_sink(&log);
    g.RF_Info.band = 380;
    g.PHY_SysInfo.num_car = 1;
    g.PHY_SysInfo.num_frame = 900;
    g.PHY_SysInfo.num_subfr = 10;
    set_rf_init_ch(0, 30, 1);
    // The sink lives on this function's stack and is taken off before the ASSERT, which may return
    // early and leave a dangling pointer behind.
    phy_set_log_sink(nullptr);
    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_EQ(log.lines[0],
              " * RF INIT DONE >> band(380) tx(393.3625) rx(383.3250) if(0.0375) num_ch(1)\r\n");
    EXPECT_EQ(log.masks[0], PHY_ESS);
}

TEST_F(RfControl, FrequencyShiftWords) {
    // The transmit shift falls by about 16132 for each added channel and reaches 0 at six. The
    // receive shift stays the same, because rf_freq_if(n) moves along with the channel count.
    const int32_t tx[6] = {80659, 64527, 48395, 32263, 16131, 0};
    for (int n = 1; n <= 6; n++) {
        EXPECT_EQ(rf_shift_tx_word(n), tx[n - 1]) << n;
        EXPECT_EQ(rf_shift_rx_word(n, rf_freq_if(n)), -129055) << n;
    }
}

TEST_F(RfControl, GainWordsFromTheTables) {
    g.RF_Info.band = 380;
    EXPECT_EQ(gen_rf_txgain(70), 0x18E424u);
    EXPECT_EQ(g.RF_Info.tx_gain, 62);
    // An offset of 70 brings a request for 70 down to the lowest gain, the same word as for -10.
    g.g_qphy_virtual_atten_offset = 70;
    EXPECT_EQ(gen_rf_txgain(70), 0x0AA002u);
    EXPECT_EQ(gen_rf_txgain(-10), 0x0AA002u);
    g.g_qphy_virtual_atten_offset = 0;
    EXPECT_EQ(gen_rf_rxgain(0), 0x010000u);
    EXPECT_EQ(gen_rf_rxgain(100), 0x078298u);
    EXPECT_EQ(gen_rf_rxgain(-3), 0x010000u);
    // The receive tables are indexed by 94 less the gain: gain 37 reads entry 57, whose value
    // TablesKeepTheFixedEntries pins.
    EXPECT_EQ(gen_rf_rxgain(94 - 57), 0x048020u);
    set_rf_txgain(0);
    EXPECT_EQ(t.rf().Reg(90), 0x0AA002u);
    set_rf_txgain(100);  // no cap at 62: the highest gain
    // This is entry 0 of RF380_TX_GAIN, whereas gen_rf_txgain(70) above stopped at the word for
    // 62.
    EXPECT_EQ(t.rf().Reg(90), 0x1D9FFFu);
    set_rf_rxgain(94);
    EXPECT_EQ(t.rf().Reg(11), 0x078298u);

    g.RF_Info.band = 940;
    EXPECT_EQ(gen_rf_txgain(62), 0x1AE424u);
    EXPECT_EQ(gen_rf_txgain(0), 0x0EA004u);
    EXPECT_EQ(gen_rf_rxgain(94), 0x01DA58u);
    EXPECT_EQ(gen_rf_rxgain(0), 0x008000u);
    g.RF_Info.band = 0;
    EXPECT_EQ(gen_rf_txgain(10), 0u);
    EXPECT_EQ(gen_rf_rxgain(10), 0u);
}

TEST_F(RfControl, TablesKeepTheFixedEntries) {
    EXPECT_EQ(RF380_TX_GAIN[0], 0x1D9FFFu);
    EXPECT_EQ(RF940_TX_GAIN[0], 0x1F7FFEu);
    EXPECT_EQ(RF940_TX_GAIN[57], 0x1AE424u);
    EXPECT_EQ(RF380_RX_GAIN[57], 0x048020u);
    EXPECT_EQ(RF940_RX_GAIN[57], 0x011000u);
    for (int i = 1; i < kRfTxGainEntries; i++) {
        EXPECT_LE(RF380_TX_GAIN[i], RF380_TX_GAIN[i - 1]) << i;  // gain falls with the index
    }
}

TEST_F(RfControl, SlotLoadsAndTheSerialEngine) {
    set_rf_rtgain(1, 0x12345);
    set_rf_rtctl(3, 1);
    set_rf_rtgain(2, 7);  // no such slot
    set_rf_rtctl(7, 1);
    RfFrontModel& f = t.chip.RfFront();
    EXPECT_EQ(f.LoadedGain(1), 0x12345u);
    EXPECT_EQ(f.LoadedCtl(3), 0x10u);
    // The two calls with a slot that does not exist must not reach the chip as loads.
    EXPECT_EQ(f.SlotLoads().size(), 2u);
    EXPECT_EQ(t.chip.Peek(152) & 0xFFFFu, 0u);
    init_spi32_rf(15, 8, 0, 1, 3, 8, 32, 0, 0);
    EXPECT_EQ(t.chip.Peek(171), 0xF81C2200u);
}

// Gain loads of the shell and of the link configuration, and transceiver writes, from three
// threads: every load arrives with its own word and no frame is broken.
TEST_F(RfControl, SlotLoadsAndTransfersDoNotInterleave) {
    constexpr int kLoads = 300;
    auto loader = [](uint32_t word) {
        for (int i = 0; i < kLoads; i++) {
            set_rf_rtgain(0, word);
        }
    };
    auto writer = [](uint32_t reg) {
        for (int i = 0; i < 40; i++) {
            spi_rf_write(reg, 0x1000u * reg + static_cast<uint32_t>(i));
        }
    };
    testing::internal::CaptureStdout();
    // Both loaders use slot 0 with complementary words, so a load that picked up bits or the word
    // of the other thread would show in the counts below. The writers use the serial line
    // meanwhile.
    std::thread a(loader, 0xAAAAAu), b(loader, 0x55555u), c(writer, 20), d(writer, 21);
    a.join();
    b.join();
    c.join();
    d.join();
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out.find("RF["), std::string::npos) << out;
    int na = 0, nb = 0;
    for (const RfSlotLoad& l : t.chip.RfFront().SlotLoads()) {
        na += l.word == 0xAAAAAu;
        nb += l.word == 0x55555u;
    }
    EXPECT_EQ(na, kLoads);
    EXPECT_EQ(nb, kLoads);
    EXPECT_EQ(t.rf().BadFrames(), 0);
    // Each register has one writer, so its last value is known however the threads interleave:
    // 0x14000 + 39 for register 20.
    EXPECT_EQ(t.rf().Reg(20), 0x1000u * 20 + 39);
    EXPECT_EQ(t.rf().Reg(21), 0x1000u * 21 + 39);
}

}  // namespace

namespace {

// A channel count outside 1 to 6 has no time offset: it is reported and the nearest is used.
TEST(FrontEnd, ChannelCountOutsideTheTableIsLimited) {
    RfTestChip t;
    RecordingLog log;
    phy_set_log_sink(&log);
    // Each row holds the count asked for, the expected register 131 and the expected count in bits
    // 4 to 7 of register 134. Counts 0 and 9 each log a line; 1 and 6 do not.
    const int counts[][3] = {{0, 10523, 1}, {1, 10523, 1}, {6, 10440, 6}, {9, 10440, 6}};
    for (const auto& c : counts) {
        init_reg_afe(13000, c[0], 900, 10);
        EXPECT_EQ(t.chip.Peek(131), static_cast<uint32_t>(c[1])) << c[0];
        EXPECT_EQ((t.chip.Peek(134) >> 4) & 0xFu, static_cast<uint32_t>(c[2])) << c[0];
    }
    phy_set_log_sink(nullptr);
    EXPECT_EQ(log.lines.size(), 2u);
}

}  // namespace
