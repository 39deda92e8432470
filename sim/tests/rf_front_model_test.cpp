// The RF side of the modem chip model: the transceiver's serial slave behind registers 192 and
// 180, the slot strobes of register 152, the DC measurement and the front-end set-up strobes.
#include <gtest/gtest.h>

#include "modem_chip.h"

namespace {

constexpr uint32_t kHost = 1u << 3;
constexpr uint32_t kSdo = 1u << 0;
constexpr uint32_t kSck = 1u << 1;
constexpr uint32_t kCsb = 1u << 2;

uint32_t rf_word(uint32_t addr, uint32_t value) {
    return addr << 23 | (value & 0x7FFFFFu);
}

class RfFrontModelTest : public ::testing::Test {
protected:
    void SetUp() override {
        chip_.SetClock(&clock_);
        chip_.SetPower(true);
    }
    void Lines(uint32_t v) { chip_.Write(192, kHost | v); }
    // Clocks `bits` bits of `word` from bit 31 down, with chip select low; returns what the
    // data line gave on each rising edge.
    uint32_t Frame(uint32_t word, int bits, bool end = true) {
        Lines(0);  // host mode, chip select low
        uint32_t in = 0;
        for (int i = 0; i < bits; i++) {
            uint32_t b = (word >> (31 - i)) & 1u;
            Lines(b ? kSdo : 0);
            Lines((b ? kSdo : 0) | kSck);
            in = in << 1 | (chip_.Read(180) & 1u);
            Lines(b ? kSdo : 0);
        }
        if (end) {
            Lines(kCsb);
            chip_.Write(192, 0xC0);
        }
        return in;
    }
    RfTransceiverModel& Rf() { return chip_.RfFront().Transceiver(); }

    ManualChipClock clock_;
    ModemChip chip_;
};

TEST_F(RfFrontModelTest, WriteFrameStoresTheValueAndReadFrameSendsItBack) {
    Frame(0x0280300Fu, 32);  // register 5 = 0x300F
    EXPECT_EQ(Rf().Reg(5), 0x300Fu);
    ASSERT_EQ(Rf().Transfers().size(), 1u);
    EXPECT_FALSE(Rf().Transfers()[0].read);
    EXPECT_EQ(Rf().Transfers()[0].word, 0x0280300Fu);

    uint32_t in = Frame(0x82800000u, 32);  // read register 5
    EXPECT_EQ(in & 0x7FFFFFu, 0x300Fu);
    ASSERT_EQ(Rf().Transfers().size(), 2u);
    EXPECT_TRUE(Rf().Transfers()[1].read);
    EXPECT_EQ(Rf().Transfers()[1].addr, 5u);
    EXPECT_EQ(Rf().BadFrames(), 0);
}

TEST_F(RfFrontModelTest, ValuesKeepTwentyThreeBits) {
    Frame(rf_word(0x7F, 0x7FFFFF), 32);
    EXPECT_EQ(Rf().Reg(0x7F), 0x7FFFFFu);
    EXPECT_EQ(Frame(0x80000000u | 0x7Fu << 23, 32) & 0x7FFFFFu, 0x7FFFFFu);
}

TEST_F(RfFrontModelTest, DataLineIsLowWhileNotSelected) {
    Frame(rf_word(9, 0x7FFFFF), 32);
    Frame(0x80000000u | 9u << 23, 20, false);  // stopped in the middle of the value
    EXPECT_EQ(chip_.Read(180) & 1u, 1u);
    Lines(kCsb);
    EXPECT_EQ(chip_.Read(180) & 1u, 0u);
    chip_.Write(192, 0xC0);
    EXPECT_EQ(chip_.Read(180) & 1u, 0u);
}

TEST_F(RfFrontModelTest, ShortFrameChangesNothing) {
    Frame(rf_word(7, 0x1234), 31);
    EXPECT_EQ(Rf().Reg(7), 0u);
    EXPECT_EQ(Rf().BadFrames(), 1);
}

TEST_F(RfFrontModelTest, LinesOutsideHostModeAreIdle) {
    // Clock edges without the host-mode bit reach no frame.
    for (int i = 0; i < 32; i++) {
        chip_.Write(192, kSck);
        chip_.Write(192, 0);
    }
    EXPECT_TRUE(Rf().Transfers().empty());
}

TEST_F(RfFrontModelTest, StrobesLoadTheSlots) {
    chip_.Write(195 + 2, 0xABCDE);
    chip_.Write(152, 1u << 6);  // gain slot 1
    chip_.Write(152, 0);
    chip_.Write(198 + 2 * 4, 0x10);
    chip_.Write(152, 1u << 11);  // control slot 4
    chip_.Write(152, 0);
    chip_.Write(195 + 2, 0x1);  // not loaded without its strobe
    EXPECT_EQ(chip_.RfFront().LoadedGain(1), 0xABCDEu);
    EXPECT_EQ(chip_.RfFront().LoadedCtl(4), 0x10u);
    ASSERT_EQ(chip_.RfFront().SlotLoads().size(), 2u);
    EXPECT_TRUE(chip_.RfFront().SlotLoads()[1].control);
}

// The measurement as the calibration makes it: capture, then the receive accelerator moves
// the samples from memory 0 to 1 and transforms them into 2, each step after its busy phase.
// Steps of the measurement left out.
struct Skip {
    bool capture_wait = false;
    bool move = false;
    bool move_wait = false;
    bool fft = false;
    bool fft_wait = false;
};

class MeasurementTest : public RfFrontModelTest {
protected:
    void SetUp() override {
        RfFrontModelTest::SetUp();
        chip_.Write(155, 0x10A1);  // test tone 10
        chip_.Write(154, 0x64);    // loop-back
        chip_.Write(153, 256);
    }
    void Wait(uint32_t reg, uint32_t mask) {
        for (int i = 0; i < 100 && (chip_.Read(reg) & mask) != 0; i++) {
        }
    }
    // An operation; those that produce data are waited for unless told otherwise.
    void Op(uint32_t op, uint32_t p1, uint32_t p2, bool wait = true) {
        chip_.Write(81, p1);
        chip_.Write(82, p2);
        chip_.Write(80, op);
        chip_.Write(80, 0);
        if (wait)
            Wait(96, 0xFFFFFFFFu);
    }
    uint32_t Bin(uint32_t bin) {
        chip_.Write(80, 0x20000);
        chip_.Write(81, bin);
        uint32_t w = chip_.Read(98);
        chip_.Write(80, 0);
        return w;
    }
    int32_t Power(const Skip& skip = Skip{}) {
        chip_.Write(152, 1);
        chip_.Write(152, 0);
        if (!skip.capture_wait)
            Wait(172, 0xFu);
        Op(2, 0, 0, false);
        Op(1, 1, 0, false);
        if (!skip.move)
            Op(2048, 0, 256, !skip.move_wait);
        Op(2, 1, 0, false);
        Op(1, 2, 0, false);
        if (!skip.fft)
            Op(64, 1 | 8 | 32, 256, !skip.fft_wait);
        uint32_t w = Bin(10);
        int32_t a = static_cast<int16_t>(w >> 16);
        int32_t b = static_cast<int16_t>(w & 0xFFFF);
        return a * a + b * b;
    }
    void Codes(int re, int im) {
        Rf().SetReg(128, static_cast<uint32_t>(re) << 6 | static_cast<uint32_t>(im));
    }
};

TEST_F(MeasurementTest, IsABowlAroundTheStepOptimum) {
    DcMeasureModel& m = chip_.RfFront().Measurement();
    m.SetOptimum(2, 40, 7);
    Rf().SetReg(90, 0x1FFFFF - 2 * 0x20000);
    // Codes 4 and 5 (step 2) are in register 128 at bits 11-6 and 5-0.
    auto power = [&](int re, int im) {
        Codes(re, im);
        return Power();
    };
    EXPECT_EQ(power(40, 7), 0);
    EXPECT_GT(power(41, 7), 0);
    EXPECT_GT(power(40, 8), 0);
    EXPECT_GT(power(1, 63), power(39, 8));
    EXPECT_EQ(chip_.RfFront().Captures(), 5);
    EXPECT_EQ(Bin(20), 0u);  // only the tone's bin holds the leak
}

// A step left out or taken before the one before it is done: bank 2 holds no leak (or the
// previous measurement's), so the reading does not follow the codes.
TEST_F(MeasurementTest, FollowsOnlyWhatTheCodeSetUpAndWaitedFor) {
    Rf().SetReg(90, 0x1FFFFF - 2 * 0x20000);
    Codes(1, 63);
    int32_t full = Power();
    ASSERT_GT(full, 0);
    Skip skips[5];
    skips[0].capture_wait = true;
    skips[1].move = true;
    skips[2].move_wait = true;
    skips[3].fft = true;
    skips[4].fft_wait = true;
    for (int i = 0; i < 5; i++) {
        SCOPED_TRACE(i);
        Codes(32, 32);
        Power();  // an earlier reading of other codes
        Codes(1, 63);
        EXPECT_NE(Power(skips[i]), full);
    }
    // No tone, no loop-back or another capture length: no leak to see.
    for (uint32_t reg : {155u, 154u, 153u}) {
        SCOPED_TRACE(reg);
        uint32_t kept = chip_.Read(reg);
        chip_.Write(reg, reg == 153u ? 128u : 0u);
        EXPECT_EQ(Power(), 0);
        chip_.Write(reg, kept);
    }
    EXPECT_EQ(Power(), full);
}

TEST_F(RfFrontModelTest, GainWordsOfTheCalibrationSteps) {
    EXPECT_EQ(DcMeasureModel::StepOfGainWord(0x1FFFFF), 0);
    EXPECT_EQ(DcMeasureModel::StepOfGainWord(0x7FFFF), 12);
    EXPECT_EQ(DcMeasureModel::StepOfGainWord(0x5FFFF), -1);
    EXPECT_EQ(DcMeasureModel::StepOfGainWord(0x1FFFFE), -1);
}

TEST_F(RfFrontModelTest, FrontEndStrobeLoadsTheSetUpAndTheTimersRunOn) {
    chip_.Write(129, 9000u << 16 | 0x211F);
    clock_.SetNs(1234ull * 1000000ull);
    chip_.Write(128, 32);
    chip_.Write(128, 0);
    uint32_t before = chip_.Read(150) >> 16;
    for (uint32_t v : {1u, 0u, 0x46u, 0u}) {
        chip_.Write(128, v);
    }
    EXPECT_EQ(chip_.RfFront().LoadedAfe(129), 9000u << 16 | 0x211F);
    EXPECT_EQ(chip_.RfFront().AfeLoads(), 1);
    clock_.AdvanceNs(200000000);  // two subframes of 100 ms
    chip_.Write(128, 32);
    chip_.Write(128, 0);
    EXPECT_EQ(chip_.Read(150) >> 16, before + 2);
}

}  // namespace
