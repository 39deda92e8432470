/*
 * Checks bit fields of 0 to 32 bits written to and read from byte buffers, most significant bit
 * first. The plain functions take a bit position and width, and the bounded forms also take the
 * buffer length in bytes and refuse a field that does not fit. BitOperation keeps the position
 * itself, so a reader must repeat the widths and skips of the writer. Its errors show up in
 * Overflow(), which a caller can check after a run of calls.
 */
#include "mw_bit_operation.h"

#include <gtest/gtest.h>
#include <limits.h>
#include <string.h>

#include <vector>

TEST(MwBitOperation, PacksMsbFirst) {
    uint8_t b[4] = {0, 0, 0, 0};
    pack32(5, b, 0, 3);
    EXPECT_EQ(b[0], 0xA0);
    // The value 5 filled the top three bits, 101. Eight ones from bit 3 then take the last five
    // bits of the first byte, 10111111, and the top three of the second, 11100000.
    pack32(0xFF, b, 3, 8);
    EXPECT_EQ(b[0], 0xBF);
    EXPECT_EQ(b[1], 0xE0);
}

TEST(MwBitOperation, FieldCrossingAWordKeepsOtherBits) {
    uint8_t b[8];
    memset(b, 0x5A, sizeof(b));
    // Bits 24 to 39 lie on both sides of the 32-bit boundary, so this covers a field split over
    // two words.
    pack32(0xABCD, b, 24, 16);
    EXPECT_EQ(b[3], 0xAB);
    EXPECT_EQ(b[4], 0xCD);
    for (int i : {0, 1, 2, 5, 6, 7})
        EXPECT_EQ(b[i], 0x5A) << i;
    EXPECT_EQ(unpack32(b, 24, 16), 0xABCDu);
}

TEST(MwBitOperation, ZeroWidthAndHighValueBits) {
    uint8_t b[4] = {0x12, 0x34, 0x56, 0x78};
    EXPECT_EQ(unpack32(b, 5, 0), 0u);
    pack32(0xFFFFFFFF, b, 5, 0);
    EXPECT_EQ(b[0], 0x12);
    uint8_t c[4] = {0, 0, 0, 0};
    // The value is cut to the field's width: the ninth bit of 0x1FF is dropped and does not leak
    // into the next byte.
    pack32(0x1FF, c, 0, 8);
    EXPECT_EQ(c[0], 0xFF);
    EXPECT_EQ(c[1], 0x00);
}

// Every width 0..32 at every bit offset 0..39 round-trips and leaves the other bits untouched.
TEST(MwBitOperation, EveryWidthAtEveryOffsetRoundTrips) {
    const uint32_t patterns[] = {0xFFFFFFFFu, 0x80000001u, 0xA5A5A5A5u, 0x12345678u};
    for (uint32_t val : patterns) {
        for (int len = 0; len <= 32; len++) {
            // The furthest field, 32 bits from bit 39, ends at bit 70, which leaves untouched
            // bytes behind it in the 12-byte buffer to check.
            for (uint32_t pos = 0; pos < 40; pos++) {
                uint8_t b[12], ref[12];
                memset(b, 0xC3, sizeof(b));
                memset(ref, 0xC3, sizeof(ref));
                pack32(val, b, pos, len);
                // Width 32 needs its own case because shifting a 32-bit value by 32 is undefined
                // in C++.
                uint32_t want = len == 32 ? val : (val & ((1u << len) - 1u));
                ASSERT_EQ(unpack32(b, pos, len), want) << "len " << len << " pos " << pos;
                // Bits outside the field keep their value.
                for (uint32_t bit = 0; bit < 96; bit++) {
                    if (bit >= pos && bit < pos + static_cast<uint32_t>(len))
                        continue;
                    uint8_t m = static_cast<uint8_t>(0x80 >> (bit & 7));
                    ASSERT_EQ(b[bit >> 3] & m, ref[bit >> 3] & m) << "bit " << bit;
                }
            }
        }
    }
}

TEST(MwBitOperation, BoundedFormsRefuseFieldsPastTheBuffer) {
    uint8_t b[3] = {0xFF, 0xFF, 0xFF};
    uint32_t v = 7;
    // The buffer has 24 bits: 16 + 8 just fits, while 17 + 8 = 25 is refused and sets the output
    // to 0, so no old value remains.
    EXPECT_EQ(unpack32_bounded(b, 3, 16, 8, &v), 0);
    EXPECT_EQ(v, 0xFFu);
    EXPECT_EQ(unpack32_bounded(b, 3, 17, 8, &v), -1);
    EXPECT_EQ(v, 0u);
    EXPECT_EQ(unpack32_bounded(b, 3, 0, 33, &v), -1);
    // A refused write changes nothing. Four bits from bit 20 do fit and clear the low half of the
    // last byte, and a field of width 0 is accepted even at the very end.
    EXPECT_EQ(pack32_bounded(0, b, 3, 20, 5), -1);
    EXPECT_EQ(b[2], 0xFF);
    EXPECT_EQ(pack32_bounded(0, b, 3, 20, 4), 0);
    EXPECT_EQ(b[2], 0xF0);
    EXPECT_EQ(pack32_bounded(0, b, 3, 24, 0), 0);
}

TEST(MwBitOperation, CursorPacksAndUnpacks) {
    uint8_t b[8] = {};
    BitOperation w(b, 0);
    w.Pack(0x3, 2);
    w.Next(6);
    w.Pack(0xDEADBEEF, 32);
    EXPECT_EQ(w.GetPos(), 40);
    BitOperation r(b, 0);
    EXPECT_EQ(r.Unpack(2), 3u);
    r.Next(6);
    EXPECT_EQ(r.Unpack(32), 0xDEADBEEFu);
    EXPECT_FALSE(r.Overflow());
}

// A message that claims more fields than its bytes hold: decoding stops at the end and reports it.
TEST(MwBitOperation, BoundedCursorFlagsAShortMessage) {
    const uint8_t msg[2] = {0xAB, 0xCD};
    BitOperation r(msg, sizeof(msg), 0);
    EXPECT_EQ(r.Unpack(12), 0xABCu);
    EXPECT_FALSE(r.Overflow());
    EXPECT_EQ(r.Remaining(), 4);
    // Only 4 of the 16 bits are left, so the read gives 0 and the position stays at 12. The flag
    // then sticks: even the next 4-bit read, which would fit, fails.
    EXPECT_EQ(r.Unpack(8), 0u);
    EXPECT_TRUE(r.Overflow());
    EXPECT_EQ(r.GetPos(), 12);
    EXPECT_EQ(r.Unpack(4), 0u);  // stays failed
    EXPECT_TRUE(r.Overflow());

    BitOperation skip(msg, sizeof(msg), 0);
    skip.Next(17);
    EXPECT_TRUE(skip.Overflow());
}

// Starts and moves that leave the buffer, down to the extremes of an int.
TEST(MwBitOperation, CursorMovesOutsideTheBufferAreFlagged) {
    const uint8_t msg[2] = {0xAB, 0xCD};
    // Starting exactly at the end, bit 16, is allowed with nothing left to read; bit 17 is already
    // outside.
    BitOperation atEnd(msg, sizeof(msg), 16);
    EXPECT_FALSE(atEnd.Overflow());
    EXPECT_EQ(atEnd.Remaining(), 0);
    BitOperation past(msg, sizeof(msg), 17);
    EXPECT_TRUE(past.Overflow());
    EXPECT_EQ(past.Remaining(), 0);
    EXPECT_EQ(past.Unpack(1), 0u);

    struct Move {
        bool bounded;
        int back;
        bool overflow;
        int pos;
    };
    // Each case starts at bit 8, and Prev(n) aims for 8 - n. The bounded cursor accepts 0 to 16,
    // so -1 gives 9 and 17 is refused; without a length, going below 0 is still refused. A refused
    // move keeps position 8. INT_MIN matters because it has no positive counterpart in an int.
    const Move moves[] = {{true, INT_MIN, true, 8}, {true, INT_MAX, true, 8},
                          {true, -1, false, 9},     {true, 17, true, 8},
                          {true, 8, false, 0},      {false, INT_MIN, true, 8},
                          {false, 9, true, 8},      {false, -5, false, 13}};
    for (const Move& m : moves) {
        uint8_t buf[4] = {};
        BitOperation c = m.bounded ? BitOperation(msg, sizeof(msg), 8) : BitOperation(buf, 8);
        c.Prev(m.back);
        EXPECT_EQ(c.Overflow(), m.overflow) << m.bounded << " " << m.back;
        EXPECT_EQ(c.GetPos(), m.pos) << m.bounded << " " << m.back;
        EXPECT_GE(c.Remaining(), 0);
    }
}

TEST(MwBitOperation, BoundedCursorNeverWritesPastTheBuffer) {
    // The cursor is told of only 4 of the 5 bytes, so the last one reveals a write past the limit.
    // After 30 bits, 4 more would need 34 of 32, and the whole field is dropped, leaving 0xFC.
    std::vector<uint8_t> b(5, 0);
    BitOperation w(b.data(), 4, 0);
    w.Pack(0xFFFFFFFF, 30);
    w.Pack(0xF, 4);
    EXPECT_TRUE(w.Overflow());
    EXPECT_EQ(b[3], 0xFC);
    EXPECT_EQ(b[4], 0x00);

    // A cursor over const bytes can only read, so Pack() raises the flag even though there is
    // room.
    const uint8_t ro[4] = {};
    BitOperation r(ro, sizeof(ro), 0);
    r.Pack(1, 1);
    EXPECT_TRUE(r.Overflow());
}
