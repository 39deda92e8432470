// The UMD PDU header codec: what the writer puts down the reader gives back, the bits sit where
// the format puts them, and the framing of an element follows from where it lies in its SDU.
#include <gtest/gtest.h>

#include "rlc_umd_pdu_format.h"

TEST(RlcUmdPduFormatTest, HeadersReadBackAsWrittenWithTheirBitsInPlace) {
    struct Case {
        rlc_umd_pdu_hdr_t hdr;
        uint8_t byte;
    };
    const Case cases[] = {
        {{0, 0, 0}, 0x00},  {{1, 0, 0}, 0x40},  {{2, 0, 1}, 0x81},
        {{3, 0, 31}, 0xDF}, {{0, 1, 18}, 0x32}, {{3, 1, 31}, 0xFF},
    };
    for (const Case& c : cases) {
        uint8_t buff[2] = {0xAA, 0xAA};
        EXPECT_EQ(rlc_umd_pdu_write_header(buff, c.hdr), RLC_UMD_PDU_HEADER_LEN);
        EXPECT_EQ(buff[0], c.byte);
        EXPECT_EQ(buff[1], 0xAA) << "one byte only";
        const rlc_umd_pdu_hdr_t got = rlc_umd_pdu_read_header(buff);
        EXPECT_EQ(got.fi, c.hdr.fi);
        EXPECT_EQ(got.e, c.hdr.e);
        EXPECT_EQ(got.sn, c.hdr.sn);
    }
    // An SN beyond 5 bits keeps its low bits, the other fields untouched.
    uint8_t buff[1];
    rlc_umd_pdu_write_header(buff, rlc_umd_pdu_hdr_t{1, 0, 33});
    EXPECT_EQ(buff[0], 0x41);
}

TEST(RlcUmdPduFormatTest, FramingFollowsWhereTheElementLiesInItsSdu) {
    struct Case {
        uint32_t offset, len, sdu_len;
        uint8_t fi;
    };
    const Case cases[] = {
        {0, 10, 10, 0},  // the whole SDU
        {0, 4, 10, 1},   // its first part
        {4, 4, 10, 3},   // a middle part
        {8, 2, 10, 2},   // its last part
        {0, 1, 1, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(rlc_umd_pdu_fi(c.offset, c.len, c.sdu_len), c.fi)
            << c.offset << "+" << c.len << " of " << c.sdu_len;
}
