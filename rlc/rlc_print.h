// The RLC's print block and its named trace masks (bits 12 to 31 of block 2).
#pragma once

#include <stdint.h>

#include "mw_print.h"

// Keeps the bit pattern but changes the type to the signed one used for print levels. With the top
// bit set, 0x80000000u becomes a negative mask that still works in OR and AND.
constexpr int32_t rlc_mask(uint32_t bits) {
    return static_cast<int32_t>(bits);
}

// Each mask is a single bit of its own, from bit 31 here down to bit 12, so callers can OR several
// together and mix in MW_MASK values.
constexpr int32_t RLC_MASK_NTP = rlc_mask(0x80000000u);
constexpr int32_t RLC_MASK_NTI = rlc_mask(0x40000000u);
constexpr int32_t RLC_MASK_NRP = rlc_mask(0x20000000u);
constexpr int32_t RLC_MASK_NRI = rlc_mask(0x10000000u);
constexpr int32_t RLC_MASK_RTP = rlc_mask(0x08000000u);
constexpr int32_t RLC_MASK_RTI = rlc_mask(0x04000000u);
constexpr int32_t RLC_MASK_RRP = rlc_mask(0x02000000u);
constexpr int32_t RLC_MASK_RRI = rlc_mask(0x01000000u);
constexpr int32_t RLC_MASK_SPP = rlc_mask(0x00800000u);
constexpr int32_t RLC_MASK_SPI = rlc_mask(0x00400000u);
constexpr int32_t RLC_MASK_PLP = rlc_mask(0x00200000u);
constexpr int32_t RLC_MASK_ROD = rlc_mask(0x00100000u);
constexpr int32_t RLC_MASK_PMP = rlc_mask(0x00080000u);
constexpr int32_t RLC_MASK_GPL = rlc_mask(0x00040000u);
constexpr int32_t RLC_MASK_TBS = rlc_mask(0x00020000u);
constexpr int32_t RLC_MASK_RTQ = rlc_mask(0x00010000u);
constexpr int32_t RLC_MASK_RES = rlc_mask(0x00008000u);
constexpr int32_t RLC_MASK_PNR = rlc_mask(0x00004000u);
constexpr int32_t RLC_MASK_SPS = rlc_mask(0x00002000u);
constexpr int32_t RLC_MASK_RAS = rlc_mask(0x00001000u);

// Terminal colour sequences, joined to a format as adjacent string literals. A line that opens
// with one needs RLC_COLOR_END, or the colour runs on.
#define RLC_RED "\033[1;31m"
#define RLC_GREEN "\033[1;32m"
#define RLC_YELLOW "\033[1;33m"
#define RLC_BLUE "\033[1;34m"
#define RLC_COLOR_END "\033[0m"

// Shorthands for lines and dumps of the RLC's print block.
#define rlc_print(mask, ...) mw_print(MW_BLK_RLC, (mask), __VA_ARGS__)
// Takes data and size before the format, whereas mw_mix_print wants them after it. The ## drops
// the comma when no arguments follow.
#define rlc_mix_print(mask, data, size, fmt, ...) \
    mw_mix_print(MW_BLK_RLC, (mask), fmt, (data), (size), ##__VA_ARGS__)
