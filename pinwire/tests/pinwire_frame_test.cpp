// Bus frames of the driver as the GPIO bank sees them, write by write, for each pin layout.
#include <gtest/gtest.h>

#include "support/qspi_fixture.h"

namespace {

struct Lines {
    int layout;
    int data_shift;
    uint32_t clk;
    uint32_t cs;
    uint32_t dir_read;
    uint32_t dir_after;
};

const Lines kLines[] = {
    {0, 14, 1u << 18, 1u << 19, 0xFFC3FFF8u, 0xFFC03FF8u},
    {1, 18, 1u << 1, 1u << 0, 0xFFFFFFF8u, 0xFFC3FFF8u},
    {2, 14, 1u << 18, 1u << 19, 0xFFC3FFF8u, 0xFFC03FF8u},
};

struct Step {
    bool cs_high;
    bool clk_high;
    uint32_t lines;  // the data lines as they stand, nibble as wired
};

std::vector<Step> decode(const Lines& l, const std::vector<uint32_t>& writes) {
    std::vector<Step> steps;
    for (uint32_t w : writes) {
        steps.push_back({(w & l.cs) != 0, (w & l.clk) != 0, (w >> l.data_shift) & 0xFu});
    }
    return steps;
}

// Checks a frame's nibble phase: base, then each nibble with clock low then high.
void expect_nibbles(const std::vector<Step>& s, const std::vector<uint32_t>& nibbles) {
    ASSERT_GE(s.size(), 1 + 2 * nibbles.size());
    EXPECT_FALSE(s[0].cs_high);
    EXPECT_FALSE(s[0].clk_high);
    EXPECT_EQ(s[0].lines, 0u);
    for (size_t i = 0; i < nibbles.size(); i++) {
        const Step& low = s[1 + 2 * i];
        const Step& high = s[2 + 2 * i];
        EXPECT_FALSE(low.cs_high) << "nibble " << i;
        EXPECT_FALSE(low.clk_high) << "nibble " << i;
        EXPECT_EQ(low.lines, nibbles[i]) << "nibble " << i;
        EXPECT_FALSE(high.cs_high) << "nibble " << i;
        EXPECT_TRUE(high.clk_high) << "nibble " << i;
        EXPECT_EQ(high.lines, nibbles[i]) << "nibble " << i;
    }
}

class FrameTest : public QspiFixture, public ::testing::WithParamInterface<int> {};

// Write 0x12345678 at word 0x2ABC: data-line nibbles as wired by each layout.
TEST_P(FrameTest, WriteFrameNibbleByNibble) {
    const Lines& l = kLines[GetParam()];
    UseLayout(l.layout);
    const std::vector<uint32_t> straight = {0x2, 0xA, 0xB, 0xC, 0x1, 0x2,
                                            0x3, 0x4, 0x5, 0x6, 0x7, 0x8};
    const std::vector<uint32_t> reversed = {0x4, 0x5, 0xD, 0x3, 0x8, 0x4,
                                            0xC, 0x2, 0xA, 0x6, 0xE, 0x1};
    StartBankTrace();
    WriteReg(0x2ABC, 0x12345678u);

    std::vector<uint32_t> writes = OutWrites();
    ASSERT_EQ(writes.size(), 26u);
    std::vector<Step> s = decode(l, writes);
    expect_nibbles(s, l.layout == 0 ? reversed : straight);
    EXPECT_TRUE(s[25].cs_high);
    EXPECT_FALSE(s[25].clk_high);
    EXPECT_EQ(s[25].lines, 0u);
    for (const BankAccess& a : BankTrace()) {
        EXPECT_FALSE(a.write && a.offset == GpioBank3::kDirection) << "no direction change";
    }
    EXPECT_EQ(chip().Peek(0x2ABC), 0x12345678u);
}

// Read of word 0x1000: command nibble with bit 3 set, direction words around the data phase.
TEST_P(FrameTest, ReadFrameSequence) {
    const Lines& l = kLines[GetParam()];
    UseLayout(l.layout);
    chip().Poke(0x1000, 0xCAFEF00Du);
    StartBankTrace();
    EXPECT_EQ(ReadReg(0x1000), 0xCAFEF00Du);

    std::vector<BankAccess> trace = BankTrace();
    std::vector<uint32_t> writes = OutWrites();
    ASSERT_EQ(writes.size(), 26u);
    std::vector<Step> s = decode(l, writes);
    // 0x9 reversed on layout 0 is 0x9 again.
    expect_nibbles(s, {0x9, 0x0, 0x0, 0x0});
    int out_writes = 0;
    int dir_writes = 0;
    int in_reads = 0;
    for (const BankAccess& a : trace) {
        if (a.write && a.offset == GpioBank3::kDataOut) {
            out_writes++;
        } else if (a.write && a.offset == GpioBank3::kDirection) {
            // Data lines inputs after the 9th out write, outputs again before the last.
            if (dir_writes == 0) {
                EXPECT_EQ(a.value, l.dir_read);
                EXPECT_EQ(out_writes, 9);
            } else {
                EXPECT_EQ(a.value, l.dir_after);
                EXPECT_EQ(out_writes, 25);
            }
            dir_writes++;
        } else if (!a.write && a.offset == GpioBank3::kDataIn) {
            // Each sample is taken with the clock low, after the nibble's low write.
            EXPECT_EQ((out_writes - 9) % 2, 1) << "sample " << in_reads;
            in_reads++;
        }
    }
    EXPECT_EQ(dir_writes, 2);
    EXPECT_EQ(in_reads, 8);
    for (size_t i = 9; i + 1 < s.size(); i += 2) {
        EXPECT_FALSE(s[i].clk_high);
        EXPECT_TRUE(s[i + 1].clk_high);
        EXPECT_FALSE(s[i].cs_high);
    }
    EXPECT_TRUE(s[25].cs_high);
    EXPECT_FALSE(s[25].clk_high);
}

INSTANTIATE_TEST_SUITE_P(Layouts, FrameTest, ::testing::Values(0, 1, 2));

// The frame base keeps the other output lines of the bank as they were.
TEST_F(QspiFixture, FrameKeepsOtherLines) {
    board().Bank().SetLineLevel(5, 1);
    board().Bank().SetLineLevel(30, 1);
    StartBankTrace();
    WriteReg(3, 0xFFFFFFFFu);
    ReadReg(3);
    for (uint32_t w : OutWrites()) {
        EXPECT_EQ(w & ((1u << 5) | (1u << 30) | 1u | 4u), (1u << 5) | (1u << 30) | 1u | 4u);
    }
}

// Offsets of 16384 and more address the word at their value modulo 16384.
TEST_F(QspiFixture, OffsetBeyondRegisterSpaceWraps) {
    WriteReg(16384 + 21, 0xABCD0123u);
    EXPECT_EQ(chip().Peek(21), 0xABCD0123u);
    EXPECT_EQ(ReadReg(2 * 16384 + 21), 0xABCD0123u);
}

}  // namespace
