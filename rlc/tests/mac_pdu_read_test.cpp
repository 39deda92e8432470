// The peer's side of the MAC PDU format reads back what the writer laid out, and refuses PDUs
// that break the layout.
#include <gtest/gtest.h>

#include <vector>

#include "rlc_mac_pdu_format.h"

namespace {

// A PDU of the header hdr followed by the elements' bytes (element k of the given sizes filled
// with k + 1), padded with zeros to size.
std::vector<uint8_t> pdu_of(const rlc_mac_pdu_hdr_t& hdr, const std::vector<int>& sizes, int size) {
    std::vector<uint8_t> b(static_cast<size_t>(size), 0);
    const int n = rlc_mac_pdu_hdr_write(&hdr, b.data(), size);
    EXPECT_GT(n, 0);
    size_t pos = static_cast<size_t>(n);
    for (size_t k = 0; k < sizes.size(); k++)
        for (int i = 0; i < sizes[k]; i++)
            b[pos++] = static_cast<uint8_t>(k + 1);
    return b;
}

}  // namespace

TEST(MacPduRead, ElementsComeBackInOrderWithTheirBytes) {
    rlc_mac_pdu_hdr_t hdr{};
    hdr.ce_num = 2;
    hdr.ce_lcid[0] = ul_sch_lcid_type__dl_snr;
    hdr.ce_lcid[1] = ul_sch_lcid_type__short_bsr;
    hdr.sdu_num = 3;
    hdr.sdu[0] = {0, 5};
    hdr.sdu[1] = {1, 200};  // a two-byte L field
    hdr.sdu[2] = {3, 7};
    for (int spare : {0, 1, 2, 9}) {
        SCOPED_TRACE(spare);
        rlc_mac_pdu_set_padding(&hdr, spare);
        const int size = rlc_mac_pdu_hdr_size(&hdr) + 2 + 5 + 200 + 7 + (spare >= 3 ? spare : 0);
        std::vector<uint8_t> b = pdu_of(hdr, {1, 1, 5, 200, 7}, size);
        rlc_mac_pdu_elem_t e[8];
        ASSERT_EQ(rlc_mac_pdu_read(b.data(), size, e, 8), 5);
        const uint8_t lcids[5] = {ul_sch_lcid_type__dl_snr, ul_sch_lcid_type__short_bsr, 0, 1, 3};
        const int lengs[5] = {1, 1, 5, 200, 7};  // tail padding is no element
        for (int i = 0; i < 5; i++) {
            EXPECT_EQ(e[i].lcid, lcids[i]) << i;
            EXPECT_EQ(e[i].leng, lengs[i]) << i;
        }
        EXPECT_EQ(b[e[3].offset], 4);
        EXPECT_EQ(b[e[3].offset + 199], 4);
        EXPECT_EQ(b[e[4].offset], 5);
    }
}

TEST(MacPduRead, RefusesPdusThatBreakTheLayout) {
    rlc_mac_pdu_elem_t e[4];
    struct Case {
        const char* name;
        std::vector<uint8_t> pdu;
        int max;
    };
    const Case cases[] = {
        {"header cut before its last subheader", {0x40 | 1, 3}, 4},
        {"L field cut", {0x40 | 1}, 4},
        {"element past the end", {0x40 | 1, 5, 2, 9, 9}, 4},
        {"undefined LCID", {45, 0}, 4},
        {"L of 0", {0x40 | 1, 0, 2, 9}, 4},
        {"R bit set", {0x80 | 1, 9}, 4},
        {"more elements than kept", {0x40 | 1, 1, 0x40 | 2, 1, 3, 7, 7, 7}, 2},
        {"nothing behind the last subheader", {0x40 | ul_sch_lcid_type__short_bsr, 1}, 4},
    };
    for (const Case& c : cases)
        EXPECT_EQ(rlc_mac_pdu_read(c.pdu.data(), static_cast<int>(c.pdu.size()), e, c.max), -1)
            << c.name;
    EXPECT_EQ(rlc_mac_pdu_read(nullptr, 4, e, 4), -1);
    EXPECT_EQ(rlc_mac_ce_size(ul_sch_lcid_type__long_bsr), 3);
    EXPECT_EQ(rlc_mac_ce_size(7), -1);
}
