// The uplink MAC PDU layout as the gateway reads it: one-byte subheaders (R, E, LCID), a 7- or
// 15-bit L field behind every logical-channel subheader that another subheader follows, then
// the control elements and payloads in subheader order. Pure layout code: what is done with
// each element is the MAC's.
#pragma once

#include <stdint.h>

// LCIDs of the control elements the gateway reads; 0 to 42 are logical channels.
enum mac_ul_lcid_t : uint8_t {
    LC_PHR = 53,
    LC_DL_SNR = 54,
    LC_UL_RNTI_SR = 57,
    LC_SHORT_BSR = 61,
    LC_PADDING = 63,
};

constexpr uint8_t MAC_PDU_FIRST_CE_LCID = 43;
constexpr int MAC_PDU_MAX_SUBHEADERS = 16;

// Kinds of bad MAC PDU.
enum mac_pdu_error_t : int {
    MAC_PDU_OK = 0,
    MAC_PDU_ERR_LENGTH = 582,       // an L field larger than the PDU
    MAC_PDU_ERR_ZERO_LENGTH = 589,  // a length below 1
    MAC_PDU_ERR_LCID = 620,         // an LCID the gateway does not know
    MAC_PDU_ERR_TRUNCATED = 621,    // subheaders, elements or payloads run past the end
    MAC_PDU_ERR_SUBHEADERS = 622,   // more than 16 subheaders
};

struct mac_pdu_element_t {
    uint8_t lcid;
    uint8_t rsvd;
    uint16_t length;  // bytes of the element or payload
    uint16_t offset;  // where it starts in the PDU
};

struct mac_pdu_layout_t {
    int count;
    bool has_bsr;
    mac_pdu_element_t elem[MAC_PDU_MAX_SUBHEADERS];
};

// Reads the subheaders of the size bytes at pdu into out: MAC_PDU_OK, or the error code (out
// then holds nothing usable). Nothing outside the size bytes is read.
int mac_pdu_parse(const uint8_t* pdu, int size, mac_pdu_layout_t* out);

// The upper bounds of the short buffer status report's 64 levels (the last: above 150000).
extern const int32_t BSR_Table[64];
