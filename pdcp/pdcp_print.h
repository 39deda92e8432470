// PDCP's print block and its named trace masks.
#pragma once

#include <stdint.h>

#include "mw_print.h"

constexpr int32_t PDCP_MASK_RXD = static_cast<int32_t>(0x40000000u);  // received PDUs
constexpr int32_t PDCP_MASK_TXD = static_cast<int32_t>(0x20000000u);  // sent PDUs
constexpr int32_t PDCP_MASK_LSS = static_cast<int32_t>(0x10000000u);  // AM receive state
constexpr int32_t PDCP_MASK_RES = static_cast<int32_t>(0x00008000u);  // suspend, re-establish

#define PDCP_RED "\033[1;31m"
#define PDCP_COLOR_END "\033[0m"

#define pdcp_print(mask, ...) mw_print(MW_BLK_PDCP, (mask), __VA_ARGS__)
#define pdcp_mix_print(mask, data, size, fmt, ...) \
    mw_mix_print(MW_BLK_PDCP, (mask), fmt, (data), (size), ##__VA_ARGS__)
