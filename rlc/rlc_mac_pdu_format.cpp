/*
 * Lays out MAC PDU headers and reads them back. All sizing works from one header descriptor: the
 * caller fills in its elements, takes the planned bytes without padding, derives the padding from
 * the spare grant, and only then asks for the header size or writes it. That order matters because
 * tail padding makes the last RLC PDU carry an L field and so changes the header length. The
 * reader goes through all subheaders first, then cuts out the bodies behind them in the same
 * order.
 */
#include "rlc_mac_pdu_format.h"

namespace {

int subhdr_count(const rlc_mac_pdu_hdr_t* hdr) {
    return hdr->head_pad + hdr->ce_num + hdr->sdu_num + hdr->tail_pad;
}

// Index of the RLC PDU whose subheader is the last of the header, or -1.
int last_sdu_index(const rlc_mac_pdu_hdr_t* hdr) {
    // With tail padding the padding subheader comes last, so the final RLC PDU then needs an L
    // field like the others.
    return hdr->tail_pad == 0 && hdr->sdu_num > 0 ? hdr->sdu_num - 1 : -1;
}

}  // namespace

uint8_t rlc_mac_l_field_size(uint32_t leng) {
    return leng < 128 ? 1 : 2;
}

int rlc_mac_pdu_planned_bytes(const rlc_mac_pdu_hdr_t* hdr, int ce_bytes) {
    // Lengths 100 and 200 without control elements give 1 + 100 + 1 for the first PDU and 1 + 200
    // for the last, 303 bytes.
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
    // Tail padding costs up to 3 bytes: its own subheader plus the L field of 1 or 2 bytes that
    // the last RLC PDU now needs. A spare of 1 or 2 might not cover that, so one-byte subheaders
    // in front use it up instead.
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
    // The checks come before the first write, so a failure leaves buff untouched.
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
        // E announces a further subheader, so k must reach total exactly at the last one. A new
        // kind of subheader has to be counted in subhdr_count as well, or the chain ends at the
        // wrong place.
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
            // The top bit marks the two-byte form, high bits first: 300 goes out as 0x81 0x2C.
            buff[n++] = static_cast<uint8_t>(0x80 | ((l >> 8) & 0x7F));
            buff[n++] = static_cast<uint8_t>(l & 0xFF);
        }
    }
    if (hdr->tail_pad)
        subhdr(ul_sch_lcid_type__padding);
    return n;
}

int rlc_mac_ce_size(uint8_t lcid) {
    switch (lcid) {
        case ul_sch_lcid_type__padding:
            return 0;
        case ul_sch_lcid_type__ul_gt:
        case ul_sch_lcid_type__dl_snr:
        case ul_sch_lcid_type__rlr_cmd_ack:
        case ul_sch_lcid_type__rlr_end:
        case ul_sch_lcid_type__power_headroom_report:
        case ul_sch_lcid_type__truncated_bsr:
        case ul_sch_lcid_type__short_bsr:
            return 1;
        case ul_sch_lcid_type__rnti_sr:
        case ul_sch_lcid_type__crnti:
            return 2;
        case ul_sch_lcid_type__long_bsr:
            return 3;
        default:
            return -1;
    }
}

int rlc_mac_pdu_read(const uint8_t* buff, int len, rlc_mac_pdu_elem_t* out, int max) {
    if (buff == nullptr || out == nullptr || len <= 0)
        return -1;
    // The subheaders: an L field follows every RLC PDU's but the last one's.
    struct Sub {
        uint8_t lcid;
        int leng;  // -1: the rest of the PDU
    };
    // Holds the longest header the writer can produce: 2 head paddings, 15 control elements and 20
    // RLC PDUs take 37 of the 38 entries.
    Sub subs[RLC_MAC_MAX_CE + RLC_MAC_MAX_SDU + 3];
    int n_sub = 0;
    int pos = 0;
    for (bool more = true; more;) {
        if (pos >= len || n_sub == static_cast<int>(sizeof(subs) / sizeof(subs[0])))
            return -1;
        const uint8_t b = buff[pos++];
        if (b & 0x80)
            return -1;  // the R bit is 0
        more = (b & RLC_MAC_SUBHDR_E) != 0;
        Sub s{static_cast<uint8_t>(b & 0x3F), 0};
        if (s.lcid <= RLC_MAC_MAX_RLC_LCID) {
            if (!more) {
                s.leng = -1;
            } else {
                if (pos >= len)
                    return -1;
                s.leng = buff[pos] & 0x7F;
                if (buff[pos++] & 0x80) {
                    if (pos >= len)
                        return -1;
                    s.leng = s.leng << 8 | buff[pos++];
                }
                if (s.leng == 0)
                    return -1;
            }
        } else {
            s.leng = rlc_mac_ce_size(s.lcid);
            if (s.leng < 0)
                return -1;
        }
        subs[n_sub++] = s;
    }
    int count = 0;
    for (int i = 0; i < n_sub; i++) {
        const Sub& s = subs[i];
        if (s.lcid == ul_sch_lcid_type__padding)
            continue;  // head padding takes no bytes; tail padding is the rest
        // Only the final subheader can have an open length, so at most one element takes the rest.
        // If no byte is left for it, the PDU is rejected.
        const int leng = s.leng < 0 ? len - pos : s.leng;
        if (leng <= 0 || pos + leng > len || count == max)
            return -1;
        out[count++] =
            rlc_mac_pdu_elem_t{s.lcid, static_cast<uint16_t>(pos), static_cast<uint16_t>(leng)};
        pos += leng;
    }
    return count;
}
