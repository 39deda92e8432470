// The chip's data-line drive on the bank: seen on data-in only while the host has made the
// data lines inputs; and what the host puts on data lines it left as inputs never reaches the
// chip.
#include <gtest/gtest.h>

#include "sim_board.h"

namespace {

// Layout 2: data lines 14-17 (nibble bit 0 on line 14), clock line 18, chip select line 19.
constexpr uint32_t kClk = 1u << 18;
constexpr uint32_t kCs = 1u << 19;
constexpr uint32_t kDirOutputs = 0xFFC03FF8u;
constexpr uint32_t kDirDataIn = 0xFFC3FFF8u;
// Line 0 (GPIO 96) powers the chip and line 2 (GPIO 98) is its EN_SPI: both stay high.
constexpr uint32_t kBase = 1u << 0 | 1u << 2;

class QspiDriveTest : public ::testing::Test {
protected:
    void SetUp() override {
        board().Reset();
        board().SetChipWiring(2);
        board().SetPowerSource(SimBoard::PowerSource::kGpio);
        bank().Write(GpioBank3::kDirection, kDirOutputs);
        bank().Write(GpioBank3::kDataOut, kBase | kCs);
        board().SetChipPower(true);
        board().SetChipEnSpi(true);
        board().Chip().Poke(0x123, 0xA0000000u);  // first nibble 0xA
    }
    void TearDown() override { board().Reset(); }
    static SimBoard& board() { return SimBoard::Instance(); }
    static GpioBank3& bank() { return board().Bank(); }

    // Chip select low, then the read command and address 0x123 clocked out.
    void ReadCommand() {
        bank().Write(GpioBank3::kDataOut, kBase);
        for (uint32_t nibble : {0x8u, 0x1u, 0x2u, 0x3u}) {
            bank().Write(GpioBank3::kDataOut, kBase | nibble << 14);
            bank().Write(GpioBank3::kDataOut, kBase | nibble << 14 | kClk);
        }
        bank().Write(GpioBank3::kDataOut, kBase);
    }
    // A write frame of 0x5 to register 0x012 clocked out under the direction word dir.
    void WriteFrame(uint32_t dir) {
        bank().Write(GpioBank3::kDirection, dir);
        bank().Write(GpioBank3::kDataOut, kBase);
        for (uint32_t nibble : {0x0u, 0x0u, 0x1u, 0x2u, 0u, 0u, 0u, 0u, 0u, 0u, 0u, 0x5u}) {
            bank().Write(GpioBank3::kDataOut, kBase | nibble << 14);
            bank().Write(GpioBank3::kDataOut, kBase | nibble << 14 | kClk);
        }
        bank().Write(GpioBank3::kDataOut, kBase | kCs);
    }
    static uint32_t DataLines() { return (bank().Read(GpioBank3::kDataIn) >> 14) & 0xFu; }
};

TEST_F(QspiDriveTest, DriveReachesDataInOnlyOnInputLines) {
    ReadCommand();
    // The host still drives the data lines (all low): the chip's nibble is not seen.
    EXPECT_EQ(DataLines(), 0x0u);
    bank().Write(GpioBank3::kDirection, kDirDataIn);
    EXPECT_EQ(DataLines(), 0xAu);
    bank().Write(GpioBank3::kDirection, kDirOutputs);
    EXPECT_EQ(DataLines(), 0x0u);
    // Chip select high ends the frame and releases the lines, inputs or not.
    bank().Write(GpioBank3::kDataOut, kBase | kCs);
    bank().Write(GpioBank3::kDirection, kDirDataIn);
    EXPECT_EQ(DataLines(), 0x0u);
}

TEST_F(QspiDriveTest, DataLinesLeftAsInputsFloat) {
    WriteFrame(kDirDataIn);
    EXPECT_EQ(board().Chip().Peek(0x012), 0u);
    EXPECT_EQ(board().Slave().FramesWritten(), 0u);
    WriteFrame(kDirOutputs);
    EXPECT_EQ(board().Chip().Peek(0x012), 0x5u);
    EXPECT_EQ(board().Slave().FramesWritten(), 1u);
}

}  // namespace
