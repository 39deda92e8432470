/*
 * Checks the bit copier, the buffer-size index, the packed sample time and the enumeration texts
 * as plain functions, with no RLC instance. The bit copier is compared with a slow copy made one
 * bit at a time, the index with the bounds of its level table, and the text functions with fixed
 * strings, including values just outside their ranges.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "rlc_bits.h"
#include "rlc_sample_time.h"
#include "rlc_text.h"

namespace {

// Bit 0 is the highest bit of the first byte, the order in which protocol fields are written. Bit
// 10, for example, is in byte 1 and is shifted down by 5.
int get_bit(const uint8_t* p, uint32_t i) {
    return (p[i >> 3] >> (7 - (i & 7))) & 1;
}

// bitcpy against a bit-by-bit copy, at every offset pair and many widths; bits outside the
// field and bytes outside the touched range keep their value.
TEST(RlcBits, BitcpyMatchesBitByBitCopy) {
    uint8_t src[16];
    for (int i = 0; i < 16; i++)
        src[i] = static_cast<uint8_t>(0x5A ^ (i * 37));
    for (uint16_t so = 0; so < 12; so++) {
        for (uint16_t d_o = 0; d_o < 12; d_o++) {
            // Steps of 7 bring the field's end to varying bit positions, and width 0 must change
            // nothing. The furthest bit touched is 11 + 70 - 1 = 80, in byte 10, so both 16-byte
            // arrays are long enough and have bytes beyond the field to guard.
            for (uint16_t w = 0; w <= 70; w += 7) {
                uint8_t dest[16];
                uint8_t want[16];
                for (int i = 0; i < 16; i++)
                    dest[i] = want[i] = static_cast<uint8_t>(0xC3 + i);
                for (uint32_t k = 0; k < w; k++) {
                    const uint32_t di = d_o + k;
                    const uint8_t m = static_cast<uint8_t>(0x80 >> (di & 7));
                    want[di >> 3] = static_cast<uint8_t>(get_bit(src, so + k) ? want[di >> 3] | m
                                                                              : want[di >> 3] & ~m);
                }
                bitcpy(dest, d_o, src, so, w);
                ASSERT_EQ(std::vector<uint8_t>(dest, dest + 16),
                          std::vector<uint8_t>(want, want + 16))
                    << "src " << so << " dest " << d_o << " width " << w;
            }
        }
    }
}

TEST(RlcBits, BsrIndexOfBufferSizes) {
    const struct {
        int32_t bs;
        uint8_t index;
    } cases[] = {{0, 0},  {-5, 0},      {1, 1},       {10, 1},       {11, 2},      {12, 2},
                 {13, 3}, {150000, 62}, {150001, 63}, {1 << 30, 63}, {128125, 61}, {128126, 62}};
    // A size equal to a level belongs to that level's index and one byte more to the next: 10
    // gives 1 and 11 gives 2. Negative sizes count as empty, and everything above 150000 shares
    // index 63.
    for (const auto& c : cases)
        EXPECT_EQ(get_bsr_val(c.bs), c.index) << c.bs;
}

// Each level is the upper bound of its index: the index of a level is the level's own index
// and the next byte belongs to the next index.
TEST(RlcBits, BsrLevelsAreTheUpperBoundsOfTheirIndex) {
    EXPECT_EQ(kRlcBsrLevel[0], 0u);
    EXPECT_EQ(kRlcBsrLevel[62], 150000u);
    EXPECT_EQ(kRlcBsrLevel[63], 999999u);
    // Index 63 is left out because it has no upper bound: sizes above its table value still map to
    // it.
    for (int i = 1; i <= 62; i++) {
        EXPECT_LT(kRlcBsrLevel[i - 1], kRlcBsrLevel[i]);
        EXPECT_EQ(get_bsr_val(static_cast<int32_t>(kRlcBsrLevel[i])), i);
        EXPECT_EQ(get_bsr_val(static_cast<int32_t>(kRlcBsrLevel[i - 1] + 1)), i);
    }
}

TEST(RlcBits, SampleTimeText) {
    // The fields are padded to fixed widths of 1, 3, 1 and 4 digits, which keeps log columns
    // aligned.
    EXPECT_STREQ(get_str_sample_time(pack_rlc_sample_time(1, 10, 3, 5)), "(1.010.3.0005)");
    EXPECT_STREQ(get_str_sample_time(pack_rlc_sample_time(3, 899, 9, 1999)), "(3.899.9.1999)");
    EXPECT_STREQ(get_str_sample_time(0), "(0.000.0.0000)");
    // One buffer (per thread): the text of the last call.
    const char* a = get_str_sample_time(pack_rlc_sample_time(0, 1, 0, 0));
    // The second call overwrites the text that a points to, so a caller who needs two times in one
    // line must copy the first.
    const char* b = get_str_sample_time(pack_rlc_sample_time(0, 2, 0, 0));
    EXPECT_EQ(a, b);
    EXPECT_STREQ(a, "(0.002.0.0000)");
}

TEST(RlcBits, SampleTimeWithoutSourceIsZero) {
    EXPECT_EQ(phy_sample_time(), 0u);
}

TEST(RlcText, EnumerationTexts) {
    EXPECT_STREQ(get_rlc_link(0), "mst");
    EXPECT_STREQ(get_rlc_link(1), "slv");
    EXPECT_STREQ(get_rlc_link(2), "unknown");
    EXPECT_STREQ(get_rlc_entity_type(3), "um_rx");
    EXPECT_STREQ(get_rlc_entity_type(-1), "unknown");
    EXPECT_STREQ(get_rlc_pdu__data_type(3), "  tx");
    EXPECT_STREQ(get_um_service_type(2), "bcch");
    EXPECT_STREQ(get_mpdu_req_type(2), "SPS");
    EXPECT_STREQ(get_mpdu_req_type(3), "unknown");
    // Reasons run from -3 to 11. The negative ones need an offset before a table lookup, so both
    // neighbours, -4 and 12, are tried.
    EXPECT_STREQ(get_mac_pdu_reason(-3), "INVMPDUTYPE");
    EXPECT_STREQ(get_mac_pdu_reason(0), "SUCC");
    EXPECT_STREQ(get_mac_pdu_reason(11), "AMSDUALLSND");
    EXPECT_STREQ(get_mac_pdu_reason(12), "unknown");
    EXPECT_STREQ(get_mac_pdu_reason(-4), "unknown");
}

}  // namespace
