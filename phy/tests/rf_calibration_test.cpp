// Transmit DC calibration against the chip model's loop-back measurement.
#include <gtest/gtest.h>

#include "qphy_cm_drv.h"
#include "rf_calibration.h"
#include "rf_control.h"
#include "rf_test_chip.h"

namespace {

class RfCalibration : public ::testing::Test {
protected:
    void SetUp() override {
        phy_global().RF_Info.band = 380;
        for (int32_t& c : buf_txdc) {
            c = 32;
        }
    }
    DcMeasureModel& meas() { return t.chip.RfFront().Measurement(); }
    // The loop-back and its test tone in bin 10, as the whole calibration sets them up.
    void loop_back() {
        t.chip.Poke(155, 0x10A1);
        t.chip.Poke(154, 0x64);
    }
    RfTestChip t;
};

TEST_F(RfCalibration, CodePlaces) {
    struct Place {
        int i;
        uint32_t reg;
        int shift;
    };
    const Place places[] = {{0, 127, 12}, {1, 127, 6},  {2, 127, 0}, {3, 128, 12},
                            {23, 134, 0}, {24, 135, 6}, {25, 135, 0}};
    for (const Place& p : places) {
        uint32_t reg = 0;
        int shift = -1;
        ASSERT_EQ(rf_dc_code_place(p.i, &reg, &shift), 0) << p.i;
        EXPECT_EQ(reg, p.reg) << p.i;
        EXPECT_EQ(shift, p.shift) << p.i;
    }
    uint32_t reg = 0;
    int shift = 0;
    EXPECT_EQ(rf_dc_code_place(26, &reg, &shift), -1);
    EXPECT_EQ(rf_dc_code_place(-1, &reg, &shift), -1);
    int32_t codes[kRfDcCodes];
    for (int i = 0; i < kRfDcCodes; i++) {
        codes[i] = i + 1;
    }
    EXPECT_EQ(rf_dc_reg_word(128, codes, 3), 4u << 12);  // codes 4 and 5 not yet found
    EXPECT_EQ(rf_dc_reg_word(128, codes, 5), 4u << 12 | 5u << 6 | 6u);
    EXPECT_EQ(rf_dc_reg_word(135, codes, 25), 25u << 6 | 26u);
}

TEST_F(RfCalibration, FindsTheOptimumOfEveryStepAndKeepsItInTheTransceiver) {
    for (int s = 0; s < kRfDcSteps; s++) {
        meas().SetOptimum(s, 5 + 4 * s, 60 - 3 * s);
    }
    meas().SetOptimum(12, 1, 63);  // the ends of the code range
    t.rf().SetReg(114, 0x111);
    t.rf().SetReg(5, 0x300F);
    t.rf().SetReg(81, 0x3003F0);
    t.rf().SetReg(1, 0x6FBDC);
    t.rf().SetReg(83, 0x3F00F4);
    testing::internal::CaptureStdout();
    cal_rf_dc_tx();
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out.find("RF["), std::string::npos) << out;
    for (int s = 0; s < kRfDcSteps; s++) {
        SCOPED_TRACE(s);
        EXPECT_EQ(buf_txdc[2 * s], meas().OptimumRe(s));
        EXPECT_EQ(buf_txdc[2 * s + 1], meas().OptimumIm(s));
        EXPECT_EQ(DcMeasureModel::Code(t.rf(), 2 * s), meas().OptimumRe(s));
        EXPECT_EQ(DcMeasureModel::Code(t.rf(), 2 * s + 1), meas().OptimumIm(s));
    }
    // Set-up undone: the kept registers, the tone generator and the gain.
    EXPECT_EQ(t.rf().Reg(114), 0x111u);
    EXPECT_EQ(t.rf().Reg(5), 0x300Fu);
    EXPECT_EQ(t.rf().Reg(81), 0x3003F0u);
    EXPECT_EQ(t.rf().Reg(1), 0x6FBDCu);
    EXPECT_EQ(t.rf().Reg(83), 0x3F00F4u);
    EXPECT_EQ(t.rf().Reg(11), 0x10000u);
    EXPECT_EQ(t.rf().Reg(90), 0x0AA002u);
    EXPECT_EQ(t.chip.Peek(155), 0u);
    EXPECT_EQ(t.chip.Peek(154), 0u);
    EXPECT_EQ(t.chip.Peek(85), 4u);
    EXPECT_EQ(t.chip.RfFront().Captures(), kRfDcSteps * 3 * 63);
}

// A measurement that does not depend on the codes: the lowest code wins every tie, and a
// result at or above the start value never beats it.
TEST_F(RfCalibration, FlatMeasurementKeepsCodeOne) {
    for (uint32_t word : {0x00100010u, 0x80008000u}) {
        SCOPED_TRACE(word);
        meas().SetFlat(word);
        loop_back();
        t.rf().SetReg(90, 0x1FFFFF - 4 * 0x20000);
        buf_txdc[8] = buf_txdc[9] = 32;
        cal_rf_dc_tx_step(4);
        EXPECT_EQ(buf_txdc[8], 1);
        EXPECT_EQ(buf_txdc[9], 1);
    }
    EXPECT_EQ(cal_rf_read_meas_rslt(0), 0x80000000u);
}

// A measurement engine that never ends its capture or its transform has measured nothing: the
// calibration stops at that first wait and keeps the codes it had, in the buffer and in the
// transceiver, and says so.
namespace {

// The chip as the calibration reaches it, with one busy register that sticks from the start of
// the n-th capture on.
class StickingAccess : public PhyBoardAccess {
public:
    explicit StickingAccess(PhyBoardAccess& chip) : chip_(chip) {}
    TIMING read_rxtime() override { return chip_.read_rxtime(); }
    int32_t read_reg(int32_t reg) override {
        if (captures >= stick_from && reg == stuck_reg)
            return 1;
        return chip_.read_reg(reg);
    }
    void write_reg(int32_t reg, int32_t value) override {
        if (reg == 152 && value == 1)
            captures++;
        chip_.write_reg(reg, value);
    }
    int32_t stuck_reg = -1;
    int stick_from = 0;
    int captures = 0;

private:
    PhyBoardAccess& chip_;
};

}  // namespace

TEST_F(RfCalibration, MeasurementThatNeverComesStopsAtItsWaitAndKeepsTheCodes) {
    struct Stuck {
        int32_t reg;
        int from_capture;  // 1: the first; 200: in gain step 1
        const char* wait;
    };
    const Stuck stucks[] = {{172, 1, "WAIT_DONE_AI"},
                            {96, 1, "cal_rf_read_meas_rslt"},
                            {172, 200, "WAIT_DONE_AI"},
                            {96, 200, "cal_rf_read_meas_rslt"}};
    const int32_t saved_limit = qphy_set_poll_limit(50);
    for (const Stuck& st : stucks) {
        SCOPED_TRACE(testing::Message() << st.reg << " from capture " << st.from_capture);
        for (int s = 0; s < kRfDcSteps; s++)
            meas().SetOptimum(s, 5 + 4 * s, 60 - 3 * s);
        testing::internal::CaptureStdout();
        ASSERT_EQ(cal_rf_dc_tx(), 0);
        testing::internal::GetCapturedStdout();
        int32_t before[kRfDcCodes];
        for (int i = 0; i < kRfDcCodes; i++)
            before[i] = buf_txdc[i];
        // The engine sticks in the next calibration, whose optima lie elsewhere.
        for (int s = 0; s < kRfDcSteps; s++)
            meas().SetOptimum(s, 40, 20);
        StickingAccess sticking(t);
        sticking.stuck_reg = st.reg;
        sticking.stick_from = st.from_capture;
        phy_set_board_access(&sticking);
        testing::internal::CaptureStdout();
        EXPECT_EQ(cal_rf_dc_tx(), -1);
        std::string out = testing::internal::GetCapturedStdout();
        phy_set_board_access(&t);
        // One wait ran out, and no measurement was started after it.
        size_t lines = 0;
        for (size_t at = out.find("still busy"); at != std::string::npos;
             at = out.find("still busy", at + 1))
            lines++;
        EXPECT_EQ(lines, 1u) << out;
        EXPECT_NE(out.find(st.wait), std::string::npos) << out;
        EXPECT_EQ(sticking.captures, st.from_capture);
        for (int i = 0; i < kRfDcCodes; i++) {
            EXPECT_EQ(buf_txdc[i], before[i]) << i;
            EXPECT_EQ(DcMeasureModel::Code(t.rf(), i), before[i]) << i;
        }
        // The set-up is undone as after a calibration that ran through.
        EXPECT_EQ(t.chip.Peek(155), 0u);
        EXPECT_EQ(t.chip.Peek(154), 0u);
        EXPECT_EQ(t.rf().Reg(90), 0x0AA002u);
    }
    qphy_set_poll_limit(saved_limit);
}

TEST_F(RfCalibration, MeasurementReadsTheBinOfTheMode) {
    meas().SetFlat(0x00030004u);
    loop_back();
    EXPECT_EQ(cal_rf_read_meas_rslt(0), 25u);
    EXPECT_EQ(cal_rf_read_meas_rslt(1), 0u);  // the model leaves bin 20 empty
    EXPECT_EQ(t.chip.Peek(153), 256u);
    EXPECT_EQ(t.chip.Peek(80), 0u);
}

}  // namespace
