// The AMD PDU header and LI codec: what the writers put down the readers give back, for whole
// PDUs and segments and for odd and even LI fields; a header cut short reads as -1.
#include <gtest/gtest.h>

#include <vector>

#include "rlc_amd_pdu_format.h"

TEST(RlcAmdPduFormatTest, HeadersAndLiFieldsReadBackAsWritten) {
    const rlc_amd_pdu_hdr_t cases[] = {
        {0, 1, 2, 1, 63, 0, 0},
        {1, 0, 3, 0, 5, 1, 0x7FFE},
        {1, 1, 1, 1, 0, 0, 300},
    };
    for (const rlc_amd_pdu_hdr_t& h : cases) {
        uint8_t buff[4] = {};
        const int n = rlc_amd_pdu_write_header(buff, &h);
        rlc_amd_pdu_hdr_t got{};
        ASSERT_EQ(rlc_amd_pdu_read_header(buff, n, &got), n);
        EXPECT_TRUE(rlc_am_is_data_pdu(buff));
        EXPECT_EQ(got.rf, h.rf);
        EXPECT_EQ(got.p, h.p);
        EXPECT_EQ(got.fi, h.fi);
        EXPECT_EQ(got.e, h.e);
        EXPECT_EQ(got.sn, h.sn);
        EXPECT_EQ(got.lsf, h.lsf);
        EXPECT_EQ(got.so, h.so);
        EXPECT_EQ(rlc_amd_pdu_read_header(buff, n - 1, &got), -1);
    }
    const std::vector<uint16_t> lis = {1, 2047, 300, 17, 1024};
    std::vector<uint8_t> part(static_cast<size_t>(rlc_amd_pdu_li_part_size(5)), 0xFF);
    for (size_t i = 0; i < lis.size(); i++)
        rlc_amd_pdu_write_li(part.data(), static_cast<int>(i), lis[i], i + 1 < lis.size());
    for (size_t i = 0; i < lis.size(); i++) {
        bool more = false;
        EXPECT_EQ(rlc_amd_pdu_read_li(part.data(), static_cast<int>(i), &more), lis[i]);
        EXPECT_EQ(more, i + 1 < lis.size());
    }
    const uint8_t status[2] = {0x00, 0x40};
    EXPECT_FALSE(rlc_am_is_data_pdu(status));
}
