// Register values written and read back through hal, driver, GPIO bank and chip.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "support/qspi_fixture.h"

namespace {

class RoundTripTest : public QspiFixture, public ::testing::WithParamInterface<int> {};

TEST_P(RoundTripTest, RandomValuesReadBack) {
    UseLayout(GetParam());
    std::mt19937 rng(1234u + static_cast<unsigned>(GetParam()));
    for (int i = 0; i < 200; i++) {
        // Plain storage registers of the chip live from 1000 up.
        uint32_t reg = 1000 + rng() % (16384 - 1000);
        uint32_t value = static_cast<uint32_t>(rng());
        WriteReg(reg, value);
        EXPECT_EQ(chip().Peek(reg), value) << "reg " << reg;
        EXPECT_EQ(ReadReg(reg), value) << "reg " << reg;
    }
}

INSTANTIATE_TEST_SUITE_P(Layouts, RoundTripTest, ::testing::Values(0, 1, 2));

struct Mismatch {
    int driver;
    int chip;
};

void PrintTo(const Mismatch& m, std::ostream* os) {
    *os << "driver layout " << m.driver << ", chip wiring " << m.chip;
}

class MismatchTest : public QspiFixture, public ::testing::WithParamInterface<Mismatch> {};

// The chip wired one way and the driver set another: nothing reads back as written.
TEST_P(MismatchTest, WrongLayoutNeverReadsBack) {
    const Mismatch m = GetParam();
    UseLayout(m.driver);
    // Both boards' power and select lines high, so only the layouts differ.
    board().Bank().SetLineLevel(0, 1);
    board().Bank().SetLineLevel(2, 1);
    board().Bank().SetLineLevel(19, 1);
    board().SetChipPower(true);
    board().SetChipEnSpi(true);
    ChipWiring(m.chip);
    std::mt19937 rng(99u);
    for (int i = 0; i < 100; i++) {
        uint32_t reg = 1000 + rng() % (16384 - 1000);
        uint32_t value = static_cast<uint32_t>(rng()) | 1u;
        WriteReg(reg, value);
        EXPECT_NE(ReadReg(reg), value) << "reg " << reg;
    }
}

INSTANTIATE_TEST_SUITE_P(Layouts, MismatchTest,
                         ::testing::Values(Mismatch{0, 2}, Mismatch{2, 0}, Mismatch{1, 2},
                                           Mismatch{2, 1}, Mismatch{0, 1}, Mismatch{1, 0}),
                         [](const ::testing::TestParamInfo<Mismatch>& info) {
                             return "driver" + std::to_string(info.param.driver) + "_chip" +
                                    std::to_string(info.param.chip);
                         });

// A chip without power answers no frame; power-up clears what it held.
TEST_F(QspiFixture, UnpoweredChipAnswersNothing) {
    WriteReg(2000, 0x12121212u);
    board().Bank().SetLineLevel(0, 0);
    EXPECT_FALSE(chip().Powered());
    WriteReg(2001, 0x34343434u);
    EXPECT_EQ(ReadReg(2000), 0u);
    board().Bank().SetLineLevel(0, 1);
    EXPECT_TRUE(chip().Powered());
    EXPECT_EQ(ReadReg(2000), 0u);
    EXPECT_EQ(ReadReg(2001), 0u);
}

}  // namespace
