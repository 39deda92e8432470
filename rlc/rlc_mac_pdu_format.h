// The MAC PDU format: one-byte subheaders (R, E, LCID), the L field of every RLC PDU subheader
// but the last, the fixed-size control elements and the padding rule; written here, and read
// back by the peer's side. Pure layout code; the grant plan and the entities' writers are in the
// RNTI context.
#pragma once

#include <stdint.h>

// LCIDs of the subheaders besides the RLC PDUs' own logical channels (0-42).
enum ul_sch_lcid_type_t : uint8_t {
    ul_sch_lcid_type__ccch = 0,
    ul_sch_lcid_type__ul_gt = 53,   // power headroom, 1 byte
    ul_sch_lcid_type__dl_snr = 54,  // downlink SNR, 1 byte
    ul_sch_lcid_type__rlr_cmd_ack = 55,
    ul_sch_lcid_type__rlr_end = 56,
    ul_sch_lcid_type__rnti_sr = 57,  // relayed scheduling request, 2 bytes
    ul_sch_lcid_type__power_headroom_report = 58,
    ul_sch_lcid_type__crnti = 59,
    ul_sch_lcid_type__truncated_bsr = 60,
    ul_sch_lcid_type__short_bsr = 61,  // short buffer status report, 1 byte
    ul_sch_lcid_type__long_bsr = 62,
    ul_sch_lcid_type__padding = 63,
};

constexpr uint8_t RLC_MAC_SUBHDR_E = 0x40;
constexpr uint8_t RLC_MAC_MAX_RLC_LCID = 42;
constexpr uint16_t RLC_MAC_MAX_L = 32767;
constexpr int RLC_MAC_MAX_CE = 12 + 3;
constexpr int RLC_MAC_MAX_SDU = 20;

// One RLC PDU of a MAC PDU header.
struct rlc_mac_sdu_subhdr_t {
    uint8_t lcid;
    uint16_t leng;
};

// Everything the header of one MAC PDU lists, in the order it is written: head padding, the
// control elements' subheaders, the RLC PDUs, tail padding.
struct rlc_mac_pdu_hdr_t {
    uint8_t head_pad;
    uint8_t tail_pad;
    uint8_t ce_num;
    uint8_t sdu_num;
    uint8_t ce_lcid[RLC_MAC_MAX_CE];
    rlc_mac_sdu_subhdr_t sdu[RLC_MAC_MAX_SDU];
};

// Bytes of the L field of an RLC PDU of leng bytes: 1 below 128, else 2.
uint8_t rlc_mac_l_field_size(uint32_t leng);
// Bytes the control elements and RLC PDUs of hdr take when no padding is used: one subheader
// byte per element, the L field of every RLC PDU but the last, the elements themselves.
// ce_bytes: the control elements' own bytes.
int rlc_mac_pdu_planned_bytes(const rlc_mac_pdu_hdr_t* hdr, int ce_bytes);
// Sets the padding of hdr from the spare room (grant minus planned bytes): 1 or 2 head padding
// subheaders for spare 1 or 2, one tail padding subheader for 3 or more, none for 0 or less.
void rlc_mac_pdu_set_padding(rlc_mac_pdu_hdr_t* hdr, int spare);
// Length of the header hdr describes (with its padding subheaders and L fields).
int rlc_mac_pdu_hdr_size(const rlc_mac_pdu_hdr_t* hdr);
// Writes the header into buff: its length, or -1 (nothing written) when it does not fit
// buff_size or an RLC PDU's lcid or length cannot be encoded.
int rlc_mac_pdu_hdr_write(const rlc_mac_pdu_hdr_t* hdr, uint8_t* buff, int buff_size);

// Bytes of the control element of lcid (0 for padding), or -1 for an RLC logical channel or an
// LCID the format does not define.
int rlc_mac_ce_size(uint8_t lcid);

// One element of a received MAC PDU: its LCID and where its bytes lie in the PDU.
struct rlc_mac_pdu_elem_t {
    uint8_t lcid;
    uint16_t offset;
    uint16_t leng;
};

// Reads the MAC PDU of len bytes at buff: its control elements and RLC PDUs in order (padding
// left out) into out, at most max: their count, or -1 for a PDU whose header or elements run past
// its end, a subheader with its R bit set, an undefined LCID, an RLC PDU of length 0, or more
// elements than max.
int rlc_mac_pdu_read(const uint8_t* buff, int len, rlc_mac_pdu_elem_t* out, int max);
