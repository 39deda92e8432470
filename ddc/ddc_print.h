// DDC's print block 5 and its named user masks.
#pragma once

#include <stdint.h>

#include "mw_print.h"

// Keeps the bit pattern while changing the type: 0x80000000 does not fit a positive int32_t and
// becomes -2147483648, still with only bit 31 set.
constexpr int32_t ddc_mask(uint32_t bits) {
    return static_cast<int32_t>(bits);
}

// One bit each, from bit 31 down to bit 13, so masks can be combined with OR. DDC_PRINT_MASK below
// holds the first six, DDC_MASK_CAS and DDC_MASK_MTR; the DDC_MASK_LOG bit is clear in it.
constexpr int32_t DDC_MASK_ULD = ddc_mask(0x80000000u);
constexpr int32_t DDC_MASK_DLD = ddc_mask(0x40000000u);
constexpr int32_t DDC_MASK_EST = ddc_mask(0x20000000u);
constexpr int32_t DDC_MASK_REG = ddc_mask(0x10000000u);
constexpr int32_t DDC_MASK_DRG = ddc_mask(0x08000000u);
constexpr int32_t DDC_MASK_API = ddc_mask(0x04000000u);
constexpr int32_t DDC_MASK_TXS = ddc_mask(0x02000000u);
constexpr int32_t DDC_MASK_RXS = ddc_mask(0x01000000u);
constexpr int32_t DDC_MASK_ECH = ddc_mask(0x00800000u);
constexpr int32_t DDC_MASK_CAS = ddc_mask(0x00400000u);
constexpr int32_t DDC_MASK_M6I = ddc_mask(0x00200000u);
constexpr int32_t DDC_MASK_STP = ddc_mask(0x00100000u);
constexpr int32_t DDC_MASK_SEQ = ddc_mask(0x00080000u);
constexpr int32_t DDC_MASK_SPS = ddc_mask(0x00040000u);
constexpr int32_t DDC_MASK_MTR = ddc_mask(0x00020000u);
constexpr int32_t DDC_MASK_DCF = ddc_mask(0x00010000u);
constexpr int32_t DDC_MASK_LOG = ddc_mask(0x00008000u);
constexpr int32_t DDC_MASK_SKT = ddc_mask(0x00004000u);
constexpr int32_t DDC_MASK_PRM = ddc_mask(0x00002000u);

// The mask print block 5 is switched on with.
constexpr int32_t DDC_PRINT_MASK = ddc_mask(0xFC420063u);

// A text opened with a colour has to end with DDC_COLOR_END, or the terminal stays coloured.
#define DDC_RED "\033[1;31m"
#define DDC_YELLOW "\033[1;33m"
#define DDC_COLOR_END "\033[0m"

#define ddc_print(mask, ...) mw_print(MW_BLK_DDC, (mask), __VA_ARGS__)
// Takes data and size before the format, while mw_mix_print wants them after it; ## drops the
// comma when no arguments follow.
#define ddc_mix_print(mask, data, size, fmt, ...) \
    mw_mix_print(MW_BLK_DDC, (mask), fmt, (data), (size), ##__VA_ARGS__)
