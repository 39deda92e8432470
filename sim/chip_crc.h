// The CRCs of the modem chip's transmit accelerator, most significant bit first, initial
// value 0, no final XOR:
// - CRC-16: polynomial 0x1021 (CRC-16/XMODEM, the middleware's CRC-16);
// - CRC-24: polynomial 0x864CFB (the LTE transport-block CRC, CRC-24A).
#pragma once

#include <stddef.h>
#include <stdint.h>

uint32_t chip_crc16(const uint8_t* data, size_t len);
uint32_t chip_crc24(const uint8_t* data, size_t len);
