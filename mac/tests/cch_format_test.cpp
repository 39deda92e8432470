/*
 * Checks the control-channel encoder and decoder of MainlinkCCH bit by bit. The early tests fill a
 * channel, encode it and compare the bits with strings written out by hand; the later ones cover
 * full buffers, oversized counts and refused arguments. The last two feed the decoder, first with
 * the encoder's own output and then with a stream packed by hand. A channel is an ACK bitmap of
 * one bit per channel, then tagged items, then the end tag 00.
 */
#include "cch_format.h"

#include <gtest/gtest.h>
#include <string.h>

#include <string>

#include "mw_bit_operation.h"

namespace {

// The bits of buf from pos, n of them, as a string of '0' and '1'.
std::string bits_of(const uint8_t* buf, int pos, int n) {
    // Reads one bit per call, so the result does not depend on how a field lies across bytes.
    std::string s;
    for (int i = 0; i < n; ++i)
        s += unpack32(buf, static_cast<uint32_t>(pos + i), 1) ? '1' : '0';
    return s;
}

// Builds a grant on channel 0 with a size of one channel; tests with more channels overwrite
// start_car and size_car afterwards.
_dci0 make_dci0(uint16_t rnti, uint8_t pid, uint8_t ndi, uint8_t sv, uint8_t mcs, uint8_t start_rb,
                uint8_t size_rb, uint8_t tpc) {
    _dci0 d{};
    d.rnti = rnti;
    d.pid = pid;
    d.ndi = ndi;
    d.sv = sv;
    d.mcs = mcs;
    d.start_rb = start_rb;
    d.size_rb = size_rb;
    d.tpc = tpc;
    d.size_car = 1;
    return d;
}

// The smallest channel there is: one ACK bit and the two bits of the end tag. The bits 100 at the
// top of the first byte give 0x80, which fixes the order as most significant bit first.
TEST(MainlinkCchTest, OneChannelWithoutItemsIsTheAckBitAndTheEndTag) {
    MainlinkCCH cch;
    cch.ack = 1;
    uint8_t buf[16] = {};
    ASSERT_EQ(cch.Encode(buf, 0, 1, 9), 0);
    EXPECT_EQ(cch.encoded_bits, 3);
    EXPECT_EQ(bits_of(buf, 0, 3), "100");
    EXPECT_EQ(buf[0], 0x80);
}

// 28 bits are 1 for the ACK, 25 for the grant and 2 for the end tag. The grant is tag 01, RNTI,
// pid, ndi, sv, MCS, the allocation code and tpc; RNTI 0x123 reads 0100100011, and RBs 1+3 have
// the code 10.
TEST(MainlinkCchTest, OneChannelDci0MatchesTheLayout) {
    MainlinkCCH cch;
    cch.ack = 1;
    cch.num_dci0 = 1;
    cch.dci0[0] = make_dci0(0x123, 1, 0, 0, 5, 1, 3, 7);
    uint8_t buf[16] = {};
    ASSERT_EQ(cch.Encode(buf, 0, 1, 9), 0);
    EXPECT_EQ(cch.encoded_bits, 28);
    EXPECT_EQ(cch.encoded_dci0, 1);
    EXPECT_EQ(bits_of(buf, 0, 28), std::string("1") + "01" + "0100100011" + "1" + "0" + "0" +
                                       "0101" + "10" + "0111" + "00");
}

// With one channel the RB allocation is a 2-bit code instead of a start and a size. RBs 3+1 have
// no code of their own and come out as 00, the same as RBs 0+2, so a reader cannot tell these two
// apart.
TEST(MainlinkCchTest, OneChannelAllocationCodes) {
    struct Case {
        uint8_t start_rb, size_rb;
        const char* code;
    };
    const Case cases[] = {{0, 4, "01"}, {1, 3, "10"}, {2, 2, "11"}, {0, 2, "00"}, {3, 1, "00"}};
    for (const Case& c : cases) {
        MainlinkCCH cch;
        cch.num_dci1 = 1;
        cch.dci1[0].rnti = 1;
        cch.dci1[0].start_rb = c.start_rb;
        cch.dci1[0].size_rb = c.size_rb;
        uint8_t buf[16] = {};
        ASSERT_EQ(cch.Encode(buf, 0, 1, 9), 0);
        // ACK bit, tag, rnti, pid, ndi, sv, mcs: the code follows at bit 1 + 19.
        EXPECT_EQ(bits_of(buf, 20, 2), c.code) << int(c.start_rb) << "/" << int(c.size_rb);
    }
}

// Taking the bitmap and the end tag off encoded_bits leaves the size of the single item. A DCI0
// has 25 bits on one channel; on two, the RBs take 4 bits instead of 2 and the channel fields add
// 2, which makes 29. A DCI1 is 4 bits shorter, as it has no tpc.
TEST(MainlinkCchTest, ItemSizesByChannelCount) {
    struct Case {
        int num_ch, dci0, dci1, cqi_head;
    };
    const Case cases[] = {{1, 25, 21, 6}, {2, 29, 25, 6}, {3, 31, 27, 7},
                          {4, 31, 27, 7}, {5, 33, 29, 8}, {6, 33, 29, 8}};
    for (const Case& c : cases) {
        uint8_t buf[64] = {};
        MainlinkCCH a;
        a.num_dci0 = 1;
        a.dci0[0] = make_dci0(3, 0, 0, 0, 1, 0, 1, 0);
        ASSERT_EQ(a.Encode(buf, 0, c.num_ch, 64), 0);
        EXPECT_EQ(a.encoded_bits - c.num_ch - 2, c.dci0) << c.num_ch;
        MainlinkCCH b;
        b.num_dci1 = 1;
        ASSERT_EQ(b.Encode(buf, 0, c.num_ch, 64), 0);
        EXPECT_EQ(b.encoded_bits - c.num_ch - 2, c.dci1) << c.num_ch;
        MainlinkCCH q;
        q.num_l1cmd = 1;
        q.l1cmd[0].cmd_type = CCH_L1CMD_CQI_ACK;
        q.num_cqi_ack = 2;
        ASSERT_EQ(q.Encode(buf, 0, c.num_ch, 64), 0);
        // Each CQI acknowledgement takes 10 bits, so two add 20. The head is the tag, the command
        // type and a count of 2, 3 or 4 bits that widens with the number of channels.
        EXPECT_EQ(q.encoded_bits - c.num_ch - 2, c.cqi_head + 20) << c.num_ch;
    }
}

// Start channel and size less 1 take 1 bit each on two channels, 2 bits on three or four, and 3
// bits on five or six. On four channels, start 1 and size 3 are sent as 01 and 10. The RBs use the
// same form: 2+2 gives 10 and 01.
TEST(MainlinkCchTest, ChannelFieldsByChannelCount) {
    // One grant: RNTI 0x155, pid 1, ndi 0, sv 1, MCS 9, RBs 2+2, tpc 0xA.
    const std::string head =
        std::string("01") + "0101010101" + "1" + "0" + "1" + "1001" + "10" + "01";
    struct Case {
        int num_ch;
        uint32_t ack;
        uint8_t start_car, size_car;
        const char* ack_bits;
        const char* car_bits;
    };
    const Case cases[] = {
        {2, 0x2, 1, 1, "10",
         "1"
         "0"},
        {3, 0x5, 2, 1, "101",
         "10"
         "00"},
        {4, 0x9, 1, 3, "1001",
         "01"
         "10"},
        {5, 0x11, 4, 1, "10001",
         "100"
         "000"},
        {6, 0x3F, 0, 6, "111111",
         "000"
         "101"},
    };
    for (const Case& c : cases) {
        MainlinkCCH cch;
        cch.ack = c.ack | 0x80;  // bits above the channel count are not sent
        cch.num_dci0 = 1;
        cch.dci0[0] = make_dci0(0x155, 1, 0, 1, 9, 2, 2, 0xA);
        cch.dci0[0].start_car = c.start_car;
        cch.dci0[0].size_car = c.size_car;
        uint8_t buf[16] = {};
        ASSERT_EQ(cch.Encode(buf, 0, c.num_ch, 16), 0);
        // The channel fields stand between the RBs and tpc, which is 0xA here, or 1010.
        const std::string want = std::string(c.ack_bits) + head + c.car_bits + "1010" + "00";
        EXPECT_EQ(bits_of(buf, 0, cch.encoded_bits), want) << c.num_ch;
    }
}

// Puts a DCI1 and a layer-1 command into one channel of 75 bits: 6 for the bitmap, 29 for the
// DCI1, 8 + 3 x 10 for the command and 2 for the end tag. The bitmap goes out highest channel
// first, so 0x2B reads 101011.
TEST(MainlinkCchTest, SixChannelsCarryChannelFieldsAndCqiAcks) {
    MainlinkCCH cch;
    cch.ack = 0x2B;
    cch.num_dci1 = 1;
    _dci1& d = cch.dci1[0];
    d.rnti = 0x3FF;
    d.pid = 1;
    d.ndi = 1;
    d.sv = 0;
    d.mcs = 12;
    d.start_rb = 1;
    d.size_rb = 2;
    d.start_car = 4;
    d.size_car = 2;
    cch.num_l1cmd = 1;
    cch.l1cmd[0].cmd_type = CCH_L1CMD_CQI_ACK;
    cch.num_cqi_ack = 3;
    // Each entry is an index sent in 4 bits and a ta_tpc sent in 6, so {1, 0x21} becomes 0001 and
    // 100001.
    cch.cqi_ack[0] = {1, 0x21};
    cch.cqi_ack[1] = {2, 0x3F};
    cch.cqi_ack[2] = {15, 0x00};
    uint8_t buf[64] = {};
    ASSERT_EQ(cch.Encode(buf, 0, 6, 64), 0);
    EXPECT_EQ(cch.encoded_bits, 6 + 29 + 38 + 2);
    const std::string expected = std::string("101011") + "10" + "1111111111" + "1" + "1" + "0" +
                                 "1100" + "01" + "01" + "100" + "001" + "11" + "01" + "0011" +
                                 "0001" + "100001" + "0010" + "111111" + "1111" + "000000" + "00";
    EXPECT_EQ(bits_of(buf, 0, cch.encoded_bits), expected);
}

// A command of another type has a fixed body of 12 zero bits, and param1 is not sent. The buffer
// starts as all ones, so the zeros can only come from the encoder.
TEST(MainlinkCchTest, OtherLayerOneCommandsCarryTwelveZeroBits) {
    MainlinkCCH cch;
    cch.num_l1cmd = 1;
    cch.l1cmd[0].cmd_type = 2;
    cch.l1cmd[0].param1 = 0xFF;
    uint8_t buf[16];
    memset(buf, 0xFF, sizeof(buf));
    ASSERT_EQ(cch.Encode(buf, 0, 1, 16), 0);
    EXPECT_EQ(bits_of(buf, 0, cch.encoded_bits),
              std::string("0") + "11" + "10" + "000000000000" + "00");
}

// Encodes the same grant at 4 byte offsets and 3 bit positions. The 28 bits must match the
// reference in each case, and the bits before and after them must still show the 0xA5 filling, so
// the encoder may not write whole words over its neighbours.
TEST(MainlinkCchTest, AnyAddressAndPositionWriteTheSameBitsAndNothingElse) {
    MainlinkCCH cch;
    cch.ack = 1;
    cch.num_dci0 = 1;
    cch.dci0[0] = make_dci0(0x123, 1, 0, 0, 5, 1, 3, 7);
    alignas(4) uint8_t ref[16] = {};
    ASSERT_EQ(cch.Encode(ref, 0, 1, 9), 0);
    const std::string want = bits_of(ref, 0, 28);
    for (int offset = 0; offset < 4; ++offset) {
        for (int pos : {0, 5, 13}) {
            alignas(4) uint8_t buf[24];
            memset(buf, 0xA5, sizeof(buf));
            uint8_t* p = buf + offset;
            ASSERT_EQ(cch.Encode(p, pos, 1, 16), 0);
            EXPECT_EQ(bits_of(p, pos, 28), want) << offset << "/" << pos;
            alignas(4) uint8_t pattern[24];
            memset(pattern, 0xA5, sizeof(pattern));
            EXPECT_EQ(bits_of(buf, 0, 8 * offset + pos), bits_of(pattern, 0, 8 * offset + pos));
            // First bit behind the channel, counted from the start of buf: offset 3 and position
            // 13 give 24 + 13 + 28 = 65.
            const int after = 8 * offset + pos + 28;
            EXPECT_EQ(bits_of(buf, after, 8 * 24 - after), bits_of(pattern, after, 8 * 24 - after));
        }
    }
}

// Items that do not fit are left out and Encode still returns 0, so a caller has to read the
// encoded counts to learn what was sent.
TEST(MainlinkCchTest, ItemsBeyondTheBufferAreDeferredNotWritten) {
    MainlinkCCH cch;
    cch.ack = 1;
    cch.num_dci0 = 12;
    for (int i = 0; i < 12; ++i)
        cch.dci0[i] = make_dci0(static_cast<uint16_t>(i + 1), 0, 0, 0, 1, 0, 4, 0);
    cch.num_dci1 = 1;
    uint8_t buf[16];
    memset(buf, 0xEE, sizeof(buf));
    // 72 bits: the bitmap, two grants of 25 and the end tag fit; a 21-bit DCI1 still does.
    ASSERT_EQ(cch.Encode(buf, 0, 1, 9), 0);
    EXPECT_EQ(cch.encoded_dci0, 2);
    EXPECT_EQ(cch.encoded_dci1, 0);
    EXPECT_LE(cch.encoded_bits, 72);
    // Two grants bring the channel to 53 of the 72 bits. The 19 bits left are too few for a third
    // grant of 25 or for the DCI1 of 21.
    EXPECT_EQ(cch.encoded_bits, 1 + 50 + 2);
    // The length given was 9 bytes, so the bytes from 9 on must be untouched.
    for (int i = 9; i < 16; ++i)
        EXPECT_EQ(buf[i], 0xEE) << i;

    MainlinkCCH small;
    small.num_dci0 = 2;
    small.num_dci1 = 1;
    uint8_t b2[16] = {};
    // 40 bits: after the bitmap, one grant and the end tag 12 bits are left, too few for
    // either the second grant or the DCI1.
    ASSERT_EQ(small.Encode(b2, 0, 1, 5), 0);
    EXPECT_EQ(small.encoded_dci0, 1);
    EXPECT_EQ(small.encoded_dci1, 0);
}

// Counts far above the array sizes must not make the encoder read past the arrays. The buffer is
// large enough here, so the limits alone decide what is sent.
TEST(MainlinkCchTest, CountsAreCutToTheirArraysAndFields) {
    MainlinkCCH cch;
    cch.num_dci0 = 200;
    cch.num_l1cmd = 1;
    cch.l1cmd[0].cmd_type = CCH_L1CMD_CQI_ACK;
    cch.num_cqi_ack = 10;
    uint8_t buf[256] = {};
    ASSERT_EQ(cch.Encode(buf, 0, 1, 256), 0);
    EXPECT_EQ(cch.encoded_dci0, 12);
    // One or two channels: a 2-bit count says at most 3.
    EXPECT_EQ(cch.encoded_cqi_ack, 3);
    // The command follows the ACK bit and 12 grants of 25 bits, at bit 301. It reads tag 11, type
    // 01 and count 11, so the count on the air agrees with the 3 entries sent.
    const int cmd_at = 1 + 12 * 25;
    EXPECT_EQ(bits_of(buf, cmd_at, 6), "110111");

    // On five channels the count has 4 bits and could say 15, so it is the array that holds the
    // result to 10.
    MainlinkCCH five;
    five.num_l1cmd = 1;
    five.l1cmd[0].cmd_type = CCH_L1CMD_CQI_ACK;
    five.num_cqi_ack = 200;
    ASSERT_EQ(five.Encode(buf, 0, 5, 256), 0);
    EXPECT_EQ(five.encoded_cqi_ack, 10);
}

// Encode returns -1 for a null buffer, a channel count outside 1 to 6, no bytes, or a buffer too
// small for even the bitmap and the end tag. From bit 25 those 8 bits would end at 33 of 32; from
// bit 24 they just fit.
TEST(MainlinkCchTest, RefusesWhatItCannotEncode) {
    MainlinkCCH cch;
    uint8_t buf[4] = {};
    EXPECT_EQ(cch.Encode(nullptr, 0, 1, 9), -1);
    EXPECT_EQ(cch.Encode(buf, 0, 0, 4), -1);
    EXPECT_EQ(cch.Encode(buf, 0, 7, 4), -1);
    EXPECT_EQ(cch.Encode(buf, 0, 1, 0), -1);
    // Six bitmap bits and the end tag need 8 bits past position 25 of a 4-byte buffer.
    EXPECT_EQ(cch.Encode(buf, 25, 6, 4), -1);
    EXPECT_EQ(cch.Encode(buf, 24, 6, 4), 0);
}

}  // namespace

// The device's decoder reads back what the encoder wrote, for every channel count, at any
// address and bit position, and refuses a channel cut before its end tag.
TEST(MainlinkCchTest, DecodeReadsBackWhatEncodeWrote) {
    for (int num_ch = 1; num_ch <= 6; num_ch++) {
        for (int offset = 0; offset < 4; offset++) {
            SCOPED_TRACE(testing::Message() << num_ch << " channels, offset " << offset);
            MainlinkCCH in;
            // Alternating ACK bits cut to the channels in use: three channels give 101.
            in.ack = 0x15u & ((1u << num_ch) - 1u);
            in.num_dci0 = 2;
            in.num_dci1 = 2;
            for (int i = 0; i < 2; i++) {
                // With several channels the grants start at channel 1 and cover the rest, so both
                // channel fields change with the count: four channels give start 1 and size 3.
                const uint8_t car = static_cast<uint8_t>(num_ch > 1 ? 1 : 0);
                const uint8_t cars = static_cast<uint8_t>(num_ch - car);
                // The values are matched to the fields by position, so reordering the struct's
                // members would change what is tested. On one channel the RBs must be a pair with
                // its own code, such as 0+4, or they would not read back.
                in.dci0[i] = _dci0{static_cast<uint16_t>(0x3A1 + i),
                                   1,
                                   0,
                                   1,
                                   9,
                                   car,
                                   cars,
                                   static_cast<uint8_t>(num_ch > 1 ? 2 : 0),
                                   static_cast<uint8_t>(num_ch > 1 ? 2 : 4),
                                   7,
                                   0};
                in.dci1[i] = _dci1{static_cast<uint16_t>(0x0C4 + i),
                                   0,
                                   1,
                                   1,
                                   3,
                                   car,
                                   cars,
                                   static_cast<uint8_t>(num_ch > 1 ? 1 : 2),
                                   static_cast<uint8_t>(num_ch > 1 ? 3 : 2),
                                   {0, 0}};
            }
            in.num_l1cmd = 1;
            in.l1cmd[0].cmd_type = CCH_L1CMD_CQI_ACK;
            in.num_cqi_ack = 2;
            in.cqi_ack[0] = _cqi_ack{5, 0x21};
            in.cqi_ack[1] = _cqi_ack{9, 0x3F};
            alignas(4) uint8_t buff[80] = {};
            // Starting at bit 3 keeps the fields off byte boundaries.
            ASSERT_EQ(in.Encode(buff + offset, 3, num_ch, 64), 0);
            MainlinkCCH out;
            ASSERT_EQ(out.Decode(buff + offset, 3, num_ch, 64), 0);
            EXPECT_EQ(out.ack, in.ack);
            // The counts must agree before the loop below indexes both arrays, so a mismatch ends
            // the test here.
            ASSERT_EQ(out.num_dci0, in.encoded_dci0);
            ASSERT_EQ(out.num_dci1, in.encoded_dci1);
            for (int i = 0; i < out.num_dci0; i++) {
                EXPECT_EQ(out.dci0[i].rnti, in.dci0[i].rnti);
                EXPECT_EQ(out.dci0[i].mcs, in.dci0[i].mcs);
                EXPECT_EQ(out.dci0[i].tpc, in.dci0[i].tpc);
                EXPECT_EQ(out.dci0[i].start_car, in.dci0[i].start_car);
                EXPECT_EQ(out.dci0[i].size_car, in.dci0[i].size_car);
                EXPECT_EQ(out.dci0[i].start_rb, in.dci0[i].start_rb);
                EXPECT_EQ(out.dci0[i].size_rb, in.dci0[i].size_rb);
            }
            for (int i = 0; i < out.num_dci1; i++) {
                EXPECT_EQ(out.dci1[i].rnti, in.dci1[i].rnti);
                EXPECT_EQ(out.dci1[i].ndi, in.dci1[i].ndi);
                EXPECT_EQ(out.dci1[i].sv, in.dci1[i].sv);
                EXPECT_EQ(out.dci1[i].start_car, in.dci1[i].start_car);
                EXPECT_EQ(out.dci1[i].size_car, in.dci1[i].size_car);
                EXPECT_EQ(out.dci1[i].start_rb, in.dci1[i].start_rb);
                EXPECT_EQ(out.dci1[i].size_rb, in.dci1[i].size_rb);
            }
            EXPECT_EQ(out.num_l1cmd, in.encoded_l1cmd);
            ASSERT_EQ(out.num_cqi_ack, in.encoded_cqi_ack);
            for (int i = 0; i < out.num_cqi_ack; i++) {
                EXPECT_EQ(out.cqi_ack[i].idx, in.cqi_ack[i].idx);
                EXPECT_EQ(out.cqi_ack[i].ta_tpc, in.cqi_ack[i].ta_tpc);
            }
            // Cut before the end tag: refused.
            const int bytes = (3 + in.encoded_bits - 1) / 8;
            EXPECT_EQ(out.Decode(buff + offset, 3, num_ch, bytes), -1);
        }
    }
    MainlinkCCH out;
    uint8_t b[4] = {};
    EXPECT_EQ(out.Decode(nullptr, 0, 1, 4), -1);
    EXPECT_EQ(out.Decode(b, 0, 7, 4), -1);
}

// A channel with more items than the decoder keeps: the extra ones are read over and dropped, the
// end tag is still found; a layer-1 command of another type is kept with its twelve bits skipped.
TEST(MainlinkCchTest, DecodeDropsItemsBeyondItsArraysAndReadsOn) {
    // Packed by hand, as the stream must hold more DCI1 items than the decoder's array.
    uint8_t buff[CCH_MAX_DECODE_BYTES] = {};
    BitOperation bits(buff, sizeof(buff), 0);
    bits.Pack(1, 1);  // one channel: the ACK bit
    for (int i = 0; i < CCH_MAX_DCI + 2; i++) {
        bits.Pack(CCH_TAG_DCI1, 2);
        bits.Pack(static_cast<uint32_t>(0x100 + i), 10);
        // The rest of a one-channel DCI1: pid, ndi, sv, MCS and the allocation code, 9 bits. A
        // wrong width would shift each item after it.
        bits.Pack(0, 1 + 1 + 1 + 4 + 2);
    }
    bits.Pack(CCH_TAG_L1CMD, 2);
    bits.Pack(2, 2);
    bits.Pack(0, 12);
    // A grant behind the dropped items and the skipped command: its RNTI reads back as 0x3FF only
    // if the decoder passed over both with the right widths.
    bits.Pack(CCH_TAG_DCI0, 2);
    bits.Pack(0x3FF, 10);
    bits.Pack(0, 1 + 1 + 1 + 4 + 2 + 4);
    bits.Pack(CCH_TAG_END, 2);
    // Makes sure the stream itself fitted, or the checks below would say nothing about the
    // decoder.
    ASSERT_FALSE(bits.Overflow());
    MainlinkCCH cch;
    ASSERT_EQ(cch.Decode(buff, 0, 1, sizeof(buff)), 0);
    EXPECT_EQ(cch.ack, 1u);
    ASSERT_EQ(cch.num_dci1, CCH_MAX_DCI);
    // The first items are kept and the two surplus ones at the end are dropped.
    EXPECT_EQ(cch.dci1[CCH_MAX_DCI - 1].rnti, 0x100 + CCH_MAX_DCI - 1);
    ASSERT_EQ(cch.num_l1cmd, 1);
    EXPECT_EQ(cch.l1cmd[0].cmd_type, 2);
    ASSERT_EQ(cch.num_dci0, 1);
    EXPECT_EQ(cch.dci0[0].rnti, 0x3FF);
    // More bytes than the decoder reads: it stops at its bound and finds no end tag there.
    uint8_t ones[CCH_MAX_DECODE_BYTES + 8];
    // Neighbouring bits of this pattern always differ, so no tag can read as 00, the end tag,
    // wherever an item happens to end.
    memset(ones, 0x55, sizeof(ones));  // ACK bit 0, then DCI0 tags without end
    EXPECT_EQ(cch.Decode(ones, 0, 1, sizeof(ones)), -1);
}
