#include "rlc_mac_pdu_format.h"

namespace {

int subhdr_count(const rlc_mac_pdu_hdr_t* hdr) {
    return hdr->head_pad + hdr->ce_num + hdr->sdu_num + hdr->tail_pad;
}

// Index of the RLC PDU whose subheader is the last of the header, or -1.
int last_sdu_index(const rlc_mac_pdu_hdr_t* hdr) {
    return hdr->tail_pad == 0 && hdr->sdu_num > 0 ? hdr->sdu_num - 1 : -1;
}

}  // namespace

uint8_t rlc_mac_l_field_size(uint32_t leng) {
    return leng < 128 ? 1 : 2;
}

int rlc_mac_pdu_planned_bytes(const rlc_mac_pdu_hdr_t* hdr, int ce_bytes) {
    int n = hdr->ce_num + ce_bytes;
    for (int i = 0; i < hdr->sdu_num; i++) {
        n += 1 + hdr->sdu[i].leng;
        if (i != hdr->sdu_num - 1)
            n += rlc_mac_l_field_size(hdr->sdu[i].leng);
    }
    return n;
}

void rlc_mac_pdu_set_padding(rlc_mac_pdu_hdr_t* hdr, int spare) {
    hdr->head_pad = spare == 1 || spare == 2 ? static_cast<uint8_t>(spare) : 0;
    hdr->tail_pad = spare >= 3 ? 1 : 0;
}

int rlc_mac_pdu_hdr_size(const rlc_mac_pdu_hdr_t* hdr) {
    const int last = last_sdu_index(hdr);
    int n = subhdr_count(hdr);
    for (int i = 0; i < hdr->sdu_num; i++) {
        if (i != last)
            n += rlc_mac_l_field_size(hdr->sdu[i].leng);
    }
    return n;
}

int rlc_mac_pdu_hdr_write(const rlc_mac_pdu_hdr_t* hdr, uint8_t* buff, int buff_size) {
    if (hdr->ce_num > RLC_MAC_MAX_CE || hdr->sdu_num > RLC_MAC_MAX_SDU)
        return -1;
    const int size = rlc_mac_pdu_hdr_size(hdr);
    if (buff == nullptr || size > buff_size)
        return -1;
    for (int i = 0; i < hdr->sdu_num; i++) {
        if (hdr->sdu[i].lcid > RLC_MAC_MAX_RLC_LCID || hdr->sdu[i].leng > RLC_MAC_MAX_L)
            return -1;
    }
    const int total = subhdr_count(hdr);
    const int last = last_sdu_index(hdr);
    int k = 0;
    int n = 0;
    auto subhdr = [&](uint8_t lcid) {
        k++;
        buff[n++] = static_cast<uint8_t>((lcid & 0x3F) | (k == total ? 0 : RLC_MAC_SUBHDR_E));
    };
    for (int i = 0; i < hdr->head_pad; i++)
        subhdr(ul_sch_lcid_type__padding);
    for (int i = 0; i < hdr->ce_num; i++)
        subhdr(hdr->ce_lcid[i]);
    for (int i = 0; i < hdr->sdu_num; i++) {
        subhdr(hdr->sdu[i].lcid);
        if (i == last)
            continue;
        const uint16_t l = hdr->sdu[i].leng;
        if (l < 128) {
            buff[n++] = static_cast<uint8_t>(l);
        } else {
            buff[n++] = static_cast<uint8_t>(0x80 | ((l >> 8) & 0x7F));
            buff[n++] = static_cast<uint8_t>(l & 0xFF);
        }
    }
    if (hdr->tail_pad)
        subhdr(ul_sch_lcid_type__padding);
    return n;
}
