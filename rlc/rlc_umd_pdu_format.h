// The UMD PDU's one-byte header: FI (framing of the data field's elements), E and a 5-bit SN.
// Every UMD PDU of the meter channel holds one element, so E is written 0 and the receiver does
// not read it: the whole data field behind the header is that element. Pure layout code, shared
// by the entity and by whoever builds the PDUs the gateway receives.
#pragma once

#include <stdint.h>

constexpr int RLC_UMD_PDU_HEADER_LEN = 1;
constexpr uint8_t RLC_UMD_SN_MASK = 31;

// FI bits: the first element does not start an SDU; the last element does not end one.
constexpr uint8_t RLC_UMD_FI_NOT_FIRST = 2;
constexpr uint8_t RLC_UMD_FI_NOT_LAST = 1;

struct rlc_umd_pdu_hdr_t {
    uint8_t fi;
    uint8_t e;
    uint8_t sn;
};

// The FI of an element that holds the SDU's bytes from offset on, len of them, of an SDU of
// sdu_len bytes.
inline uint8_t rlc_umd_pdu_fi(uint32_t offset, uint32_t len, uint32_t sdu_len) {
    return static_cast<uint8_t>((offset > 0 ? RLC_UMD_FI_NOT_FIRST : 0) |
                                (offset + len < sdu_len ? RLC_UMD_FI_NOT_LAST : 0));
}

// Writes the header at buff: its length.
inline int rlc_umd_pdu_write_header(uint8_t* buff, const rlc_umd_pdu_hdr_t& hdr) {
    buff[0] =
        static_cast<uint8_t>((hdr.fi & 3) << 6 | (hdr.e & 1) << 5 | (hdr.sn & RLC_UMD_SN_MASK));
    return RLC_UMD_PDU_HEADER_LEN;
}

// The header of the PDU at pdu, whose first byte the caller has checked is there.
inline rlc_umd_pdu_hdr_t rlc_umd_pdu_read_header(const uint8_t* pdu) {
    return rlc_umd_pdu_hdr_t{static_cast<uint8_t>(pdu[0] >> 6),
                             static_cast<uint8_t>((pdu[0] >> 5) & 1),
                             static_cast<uint8_t>(pdu[0] & RLC_UMD_SN_MASK)};
}
