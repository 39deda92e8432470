// app's print block 12 "APP" and its named categories.
#pragma once

#include <stdint.h>

#include "mw_print.h"

// Takes the bits unsigned because 0x80000000 does not fit a positive int32_t; the cast to the
// signed mask type is made in this one place.
constexpr int32_t app_mask(uint32_t bits) {
    return static_cast<int32_t>(bits);
}

// Each category is one bit of its own, from bit 31 down to bit 14, so a print can join several:
// APP_MASK_REG | APP_MASK_SKT is 0x10020000.
constexpr int32_t APP_MASK_TXD = app_mask(0x80000000u);
constexpr int32_t APP_MASK_RXD = app_mask(0x40000000u);
constexpr int32_t APP_MASK_EST = app_mask(0x20000000u);
constexpr int32_t APP_MASK_REG = app_mask(0x10000000u);
constexpr int32_t APP_MASK_DRG = app_mask(0x08000000u);
constexpr int32_t APP_MASK_API = app_mask(0x04000000u);
constexpr int32_t APP_MASK_TXS = app_mask(0x02000000u);
constexpr int32_t APP_MASK_RXS = app_mask(0x01000000u);
constexpr int32_t APP_MASK_ECH = app_mask(0x00800000u);
constexpr int32_t APP_MASK_CAS = app_mask(0x00400000u);
constexpr int32_t APP_MASK_RPT = app_mask(0x00200000u);
constexpr int32_t APP_MASK_PRM = app_mask(0x00100000u);
constexpr int32_t APP_MASK_DCF = app_mask(0x00080000u);
constexpr int32_t APP_MASK_PER = app_mask(0x00040000u);
constexpr int32_t APP_MASK_SKT = app_mask(0x00020000u);
constexpr int32_t APP_MASK_TUN = app_mask(0x00010000u);
constexpr int32_t APP_MASK_NID = app_mask(0x00008000u);
constexpr int32_t APP_MASK_NIM = app_mask(0x00004000u);

// The print and dump mask block 12 starts with.
constexpr int32_t APP_PRINT_MASK = app_mask(0xD870C023u);
#define APP_DUMP_SIZE 96

// Terminal colour sequences: a text opened with one has to close with APP_COLOR_END, or the lines
// after it stay coloured.
#define APP_RED "\033[1;31m"
#define APP_GREEN "\033[1;32m"
#define APP_YELLOW "\033[1;33m"
#define APP_COLOR_END "\033[0m"

// Switches block 12 on with its names, masks and dump size.
void app_register_print_block();

#define app_print(mask, ...) mw_print(MW_BLK_APP_OWN, (mask), __VA_ARGS__)
// Data and size stand before the format here but behind it in mw_mix_print.
#define app_mix_print(mask, data, size, fmt, ...) \
    mw_mix_print(MW_BLK_APP_OWN, (mask), fmt, (data), (size), ##__VA_ARGS__)
