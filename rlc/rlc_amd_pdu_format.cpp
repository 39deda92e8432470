/*
 * Packs and unpacks AMD PDU headers and 12-bit E/LI pairs bit by bit, keeping no state; the write
 * and read functions mirror each other, so a layout change must touch both.
 */
#include "rlc_amd_pdu_format.h"

int rlc_amd_pdu_write_header(uint8_t* buff, const rlc_amd_pdu_hdr_t* hdr) {
    buff[0] =
        static_cast<uint8_t>(0x80 | ((hdr->rf & 1) << 6) | ((hdr->p & 1) << 5) |
                             ((hdr->fi & 3) << 3) | ((hdr->e & 1) << 2) | ((hdr->sn >> 8) & 0x3));
    buff[1] = static_cast<uint8_t>(hdr->sn & 0xFF);
    if (!hdr->rf)
        return 2;
    buff[2] = static_cast<uint8_t>(((hdr->lsf & 1) << 7) | ((hdr->so >> 8) & 0x7F));
    buff[3] = static_cast<uint8_t>(hdr->so & 0xFF);
    return 4;
}

// Two pairs share three bytes. LI 5 with more set at index 0 gives 80 50 (hex); LI 300 without
// more at index 1 then makes it 80 51 2C. The even pair must come first, as it clears the nibble
// the odd one fills.
void rlc_amd_pdu_write_li(uint8_t* li_part, int index, uint16_t li, bool more) {
    uint8_t* p = li_part + (index / 2) * 3;
    const uint8_t e = more ? 1 : 0;
    li &= RLC_AM_MAX_LI;
    if ((index & 1) == 0) {
        p[0] = static_cast<uint8_t>((e << 7) | (li >> 4));
        p[1] = static_cast<uint8_t>((li & 0xF) << 4);
    } else {
        p[1] = static_cast<uint8_t>((p[1] & 0xF0) | (e << 3) | ((li >> 8) & 0x7));
        p[2] = static_cast<uint8_t>(li & 0xFF);
    }
}

// The D/C bit is not checked here. A segment of 2 or 3 bytes returns -1 with the first fields of
// hdr already filled.
int rlc_amd_pdu_read_header(const uint8_t* pdu, int len, rlc_amd_pdu_hdr_t* hdr) {
    if (len < 2)
        return -1;
    hdr->rf = (pdu[0] >> 6) & 1;
    hdr->p = (pdu[0] >> 5) & 1;
    hdr->fi = (pdu[0] >> 3) & 3;
    hdr->e = (pdu[0] >> 2) & 1;
    hdr->sn = static_cast<uint16_t>(((pdu[0] & 3) << 8) | pdu[1]);
    hdr->lsf = 0;
    hdr->so = 0;
    if (!hdr->rf)
        return 2;
    if (len < 4)
        return -1;
    hdr->lsf = pdu[2] >> 7;
    hdr->so = static_cast<uint16_t>(((pdu[2] & 0x7F) << 8) | pdu[3]);
    return 4;
}

uint16_t rlc_amd_pdu_read_li(const uint8_t* li_part, int index, bool* more) {
    const uint8_t* q = li_part + (index / 2) * 3;
    if ((index & 1) == 0) {
        *more = (q[0] >> 7) != 0;
        return static_cast<uint16_t>(((q[0] & 0x7F) << 4) | (q[1] >> 4));
    }
    *more = ((q[1] >> 3) & 1) != 0;
    return static_cast<uint16_t>(((q[1] & 7) << 8) | q[2]);
}
