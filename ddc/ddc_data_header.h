// The two bytes DDC puts before a device's data on a data bearer: the bearer's id (6 bits) and
// its 2-bit sequence number in the first byte, the service application's id in the second.
#pragma once

#include <stdint.h>

constexpr int DDC_DATA_HEADER_LEN = 2;

struct ddc_data_header_t {
    uint8_t eb_id;
    uint8_t sn;
    uint8_t svc_id;
};

inline void ddc_write_data_header(uint8_t* p, const ddc_data_header_t& h) {
    p[0] = static_cast<uint8_t>((h.eb_id << 2) | (h.sn & 3));
    p[1] = h.svc_id;
}

// The header at p, whose DDC_DATA_HEADER_LEN bytes the caller has checked are there.
inline ddc_data_header_t ddc_read_data_header(const uint8_t* p) {
    return ddc_data_header_t{static_cast<uint8_t>(p[0] >> 2), static_cast<uint8_t>(p[0] & 3), p[1]};
}
