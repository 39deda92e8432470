// The RRC's print block (4) and its ten user masks; the codec prints in it too.
#pragma once

#include <stdint.h>

#include "mw_print.h"

constexpr int RRC_PRINT_BLK = 4;

constexpr int32_t rrc_mask(uint32_t bits) {
    return static_cast<int32_t>(bits);
}

constexpr int32_t RRC_MASK_PRO = rrc_mask(0x10000000u);  // procedure steps
constexpr int32_t RRC_MASK_TXD = rrc_mask(0x80000000u);  // messages sent
constexpr int32_t RRC_MASK_RXD = rrc_mask(0x40000000u);  // messages received
constexpr int32_t RRC_MASK_MSG = rrc_mask(0x20000000u);  // air-message contents
constexpr int32_t RRC_MASK_RES = rrc_mask(0x08000000u);  // resource-map actions
constexpr int32_t RRC_MASK_SPS = rrc_mask(0x04000000u);  // SPS allocation and results
constexpr int32_t RRC_MASK_SRA = rrc_mask(0x02000000u);  // SR allocation
constexpr int32_t RRC_MASK_SRI = rrc_mask(0x01000000u);  // SPS slot reports, SR information
constexpr int32_t RRC_MASK_RRA = rrc_mask(0x00800000u);  // relay-link resource allocation
constexpr int32_t RRC_MASK_RLR = rrc_mask(0x00400000u);  // relay-link requests

// Print and dump mask the block starts with: ERR, ABN, SGN, PRO, RXD and TXD.
constexpr int32_t RRC_DEFAULT_MASK = rrc_mask(0xD000000Bu);

// One user mask of the block: its bit and 3-letter name.
struct RrcUserMask {
    int32_t mask;
    const char* name;
};
constexpr int RRC_USER_MASK_COUNT = 10;
extern const RrcUserMask g_rrcUserMask[RRC_USER_MASK_COUNT];

// Turns block 4 on with its default masks and registers the user masks in table order.
void rrc_register_print_mask();
