// The MAC's print block and the names of its own mask bits (bits 31 down to 12).
#pragma once

#include <stdint.h>

#include "mw_print.h"

constexpr int MAC_PRINT_BLK = MW_BLK_MAC;

constexpr int32_t MAC_MASK_ACK = static_cast<int32_t>(1u << 31);
constexpr int32_t MAC_MASK_TXA = 1 << 30;
constexpr int32_t MAC_MASK_SCH = 1 << 29;
constexpr int32_t MAC_MASK_RXA = 1 << 28;
constexpr int32_t MAC_MASK_CQI = 1 << 27;
constexpr int32_t MAC_MASK_RA = 1 << 26;
constexpr int32_t MAC_MASK_RXI = 1 << 25;
constexpr int32_t MAC_MASK_TXR = 1 << 24;
constexpr int32_t MAC_MASK_RXR = 1 << 23;
constexpr int32_t MAC_MASK_TPC = 1 << 22;
constexpr int32_t MAC_MASK_TXC = 1 << 21;
constexpr int32_t MAC_MASK_RXC = 1 << 20;
constexpr int32_t MAC_MASK_CCH = 1 << 19;
constexpr int32_t MAC_MASK_SR = 1 << 18;
constexpr int32_t MAC_MASK_RES = 1 << 17;
constexpr int32_t MAC_MASK_SPS = 1 << 16;
constexpr int32_t MAC_MASK_BCH = 1 << 15;
constexpr int32_t MAC_MASK_RLR = 1 << 14;
constexpr int32_t MAC_MASK_NOT = 1 << 13;
constexpr int32_t MAC_MASK_CRC = 1 << 12;

// The names in bit order from bit 31 down.
inline constexpr const char* mac_user_mask_names[20] = {
    "ACK", "TXA", "SCH", "RXA", "CQI", "RA",  "RXI", "TXR", "RXR", "TPC",
    "TXC", "RXC", "CCH", "SR",  "RES", "SPS", "BCH", "RLR", "NOT", "CRC",
};
