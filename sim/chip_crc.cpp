/*
 * Computes both CRCs with one bitwise routine that takes polynomial and width; empty input gives
 * 0.
 */
#include "chip_crc.h"

namespace {

uint32_t crc_msb_first(const uint8_t* data, size_t len, uint32_t poly, int width) {
    uint32_t top = 1u << (width - 1);
    uint32_t mask = (top << 1) - 1u;
    uint32_t crc = 0;
    for (size_t i = 0; i < len; i++) {
        crc ^= static_cast<uint32_t>(data[i]) << (width - 8);
        for (int b = 0; b < 8; b++) {
            crc = (crc & top) ? (crc << 1) ^ poly : crc << 1;
        }
        // Drops bits shifted past the width: for CRC-16, byte 0x01 reaches 0x11021 and becomes
        // 0x1021.
        crc &= mask;
    }
    return crc;
}

}  // namespace

uint32_t chip_crc16(const uint8_t* data, size_t len) {
    return crc_msb_first(data, len, 0x1021u, 16);
}

uint32_t chip_crc24(const uint8_t* data, size_t len) {
    return crc_msb_first(data, len, 0x864CFBu, 24);
}
