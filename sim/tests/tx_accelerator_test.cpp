// The chip model's transmit accelerator driven register by register: the busy register, the
// CRC of the source memory's byte stream and the encoder-memory read-back.
#include <gtest/gtest.h>

#include <string.h>

#include "chip_crc.h"
#include "modem_chip.h"

namespace {

class AirPortTxModel : public ::testing::Test {
protected:
    void SetUp() override {
        chip_.SetClock(&clock_);
        chip_.SetPower(true);
    }
    // Bytes into the source memory, byte 0 in bits 7-0 of register 4096.
    void Source(const char* text) {
        size_t n = strlen(text);
        for (size_t i = 0; i < n; i += 4) {
            uint32_t w = 0;
            for (size_t j = 0; j < 4 && i + j < n; j++)
                w |= static_cast<uint32_t>(static_cast<uint8_t>(text[i + j])) << (8 * j);
            chip_.Write(4096 + static_cast<uint32_t>(i / 4), w);
        }
    }
    void Op(uint32_t op, uint32_t p0, uint32_t p1, uint32_t p2 = 0) {
        chip_.Write(65, p0);
        chip_.Write(66, p1);
        chip_.Write(67, p2);
        chip_.Write(64, op);
        chip_.Write(64, 0);
    }
    ManualChipClock clock_;
    ModemChip chip_;
};

TEST_F(AirPortTxModel, BusyReadsDoneAfterItsPolls) {
    chip_.SetBusyPolls(2);
    Op(32, 1, 6000);  // a fill
    EXPECT_EQ(chip_.Read(73), 1u);
    EXPECT_EQ(chip_.Read(73), 1u);
    EXPECT_EQ(chip_.Read(73), 0u);
    chip_.SetBusyPolls(0);
    Op(32, 1, 6000);
    EXPECT_EQ(chip_.Read(73), 0u);
    Op(1, 0, 0, 0);  // a select starts no engine
    EXPECT_EQ(chip_.Read(73), 0u);
}

TEST_F(AirPortTxModel, CrcOfTheSourceBytesIsInRegister74WhenDone) {
    EXPECT_EQ(chip_crc16(reinterpret_cast<const uint8_t*>("123456789"), 9), 0x31C3u);
    EXPECT_EQ(chip_crc24(reinterpret_cast<const uint8_t*>("123456789"), 9), 0xCDE703u);
    chip_.SetBusyPolls(2);
    Source("123456789");
    Op(64, 2, 72);                  // CRC-16 over 72 bits
    EXPECT_EQ(chip_.Read(74), 0u);  // not done yet
    while (chip_.Read(73) != 0) {
    }
    EXPECT_EQ(chip_.Read(74), 0x31C3u);
    Op(64, 3 | 4, 72);  // CRC-24, turbo coding
    while (chip_.Read(73) != 0) {
    }
    EXPECT_EQ(chip_.Read(74), 0xCDE703u);
    Op(64, 3, 32);  // over "1234" only
    while (chip_.Read(73) != 0) {
    }
    EXPECT_EQ(chip_.Read(74), chip_crc24(reinterpret_cast<const uint8_t*>("1234"), 4));
}

TEST_F(AirPortTxModel, EncoderMemoryReadsBackThroughRegister75) {
    chip_.Write(4096 + 7, 0xA1B2C3D4u);
    chip_.Write(75, 0);
    EXPECT_EQ(chip_.Read(75), 0u);  // not in read mode
    chip_.Write(64, 0x10000);
    chip_.Write(65, 7);
    EXPECT_EQ(chip_.Read(75), 0xA1B2C3D4u);
    chip_.Write(65, 5000);  // past the memory
    EXPECT_EQ(chip_.Read(75), 0u);
    chip_.Write(64, 0);
    chip_.Write(65, 7);
    EXPECT_EQ(chip_.Read(75), 0u);
}

TEST_F(AirPortTxModel, NothingIsSentWhileThePowerIsOff) {
    chip_.SetPower(false);
    clock_.SetNs(10 * 50000000ull);
    EXPECT_EQ(chip_.Air().SentCount(), 0u);
    chip_.SetPower(true);  // the timer starts again from here
    clock_.AdvanceNs(50000000ull);
    EXPECT_EQ(chip_.Air().SentCount(), 1u);
}

}  // namespace
