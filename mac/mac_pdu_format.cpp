/*
 * Turns a received uplink MAC PDU into a list of elements with offsets and lengths, without
 * copying or interpreting any payload. mac_pdu_parse walks the subheaders first and gathers the
 * lengths, with ce_length supplying the fixed sizes of control elements. Only after the last
 * subheader is it known where the data starts, so a second pass assigns the offsets in subheader
 * order.
 */
#include "mac_pdu_format.h"

#include <string.h>

const int32_t BSR_Table[64] = {
    0,     10,    12,    14,    17,    19,    22,    26,    31,     36,     42,     49,     57,
    67,    78,    91,    107,   125,   146,   171,   200,   234,    274,    321,    376,    440,
    515,   603,   706,   826,   967,   1132,  1326,  1552,  1817,   2127,   2490,   2915,   3413,
    3995,  4677,  5476,  6411,  7505,  8787,  10287, 12043, 14099,  16507,  19325,  22624,  26487,
    31009, 36304, 42502, 49759, 58255, 68201, 79846, 93479, 109439, 128125, 150000, 999999,
};

namespace {

constexpr uint8_t kExtension = 0x40;
constexpr uint8_t kLcidMask = 0x3F;
constexpr uint8_t kFormat15 = 0x80;

// Bytes of a control element, or -1 for an LCID the gateway does not read.
int ce_length(uint8_t lcid) {
    switch (lcid) {
        case LC_PHR:
        case LC_DL_SNR:
        case LC_SHORT_BSR:
            return 1;
        case LC_UL_RNTI_SR:
            return 2;
        case LC_PADDING:
            return 0;
        default:
            return -1;
    }
}

}  // namespace

int mac_pdu_parse(const uint8_t* pdu, int size, mac_pdu_layout_t* out) {
    memset(out, 0, sizeof(*out));
    if (!pdu || size <= 0)
        return MAC_PDU_ERR_TRUNCATED;
    int pos = 0;
    int explicit_bytes = 0;
    int last_data = -1;  // element whose length is the rest of the PDU
    bool more = true;
    while (more) {
        if (pos >= size)
            return MAC_PDU_ERR_TRUNCATED;
        // Checked before the slot is taken, so elem is never written past its end and exactly 16
        // subheaders still pass.
        if (out->count == MAC_PDU_MAX_SUBHEADERS)
            return MAC_PDU_ERR_SUBHEADERS;
        const uint8_t h = pdu[pos++];
        more = (h & kExtension) != 0;
        mac_pdu_element_t& e = out->elem[out->count++];
        e.lcid = h & kLcidMask;
        int len;
        if (e.lcid < MAC_PDU_FIRST_CE_LCID) {
            if (!more) {
                // A logical channel in the final subheader has no L field, so its length has to
                // wait until the other lengths are summed.
                last_data = out->count - 1;
                len = 0;
            } else {
                if (pos >= size)
                    return MAC_PDU_ERR_TRUNCATED;
                const uint8_t l0 = pdu[pos++];
                if (l0 & kFormat15) {
                    if (pos >= size)
                        return MAC_PDU_ERR_TRUNCATED;
                    // The high bits come first: 0x81 0x2C gives 300 bytes.
                    len = ((l0 & 0x7F) << 8) | pdu[pos++];
                } else {
                    len = l0;
                }
                if (len > size)
                    return MAC_PDU_ERR_LENGTH;
                if (len < 1)
                    return MAC_PDU_ERR_ZERO_LENGTH;
            }
        } else {
            len = ce_length(e.lcid);
            if (len < 0)
                return MAC_PDU_ERR_LCID;
            if (e.lcid == LC_SHORT_BSR)
                out->has_bsr = true;
        }
        e.length = static_cast<uint16_t>(len);
        explicit_bytes += len;
    }
    // Elements and payloads follow the subheaders; each must lie inside the PDU.
    if (last_data >= 0) {
        // Example: 0x7D 0x03 and six more bytes hold a one-byte buffer status report and a payload
        // of channel 3, so rest is 8 - 2 - 1 = 5 and the offsets become 2 and 3.
        const int rest = size - pos - explicit_bytes;
        if (rest < 1)
            return MAC_PDU_ERR_TRUNCATED;
        out->elem[last_data].length = static_cast<uint16_t>(rest);
    }
    int at = pos;
    for (int i = 0; i < out->count; i++) {
        mac_pdu_element_t& e = out->elem[i];
        // at never exceeds size here, so the difference cannot go negative. Bytes left over behind
        // the last element are accepted.
        if (e.length > size - at)
            return MAC_PDU_ERR_TRUNCATED;
        e.offset = static_cast<uint16_t>(at);
        at += e.length;
    }
    return MAC_PDU_OK;
}
