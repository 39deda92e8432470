// Print block 7 "APP" of the test applications and its named user masks.
#pragma once

#include <stdint.h>

#include "mw_print.h"

constexpr int32_t app_mask(uint32_t bits) {
    return static_cast<int32_t>(bits);
}

constexpr int32_t APP_MASK_CBF = app_mask(0x80000000u);  // callbacks
constexpr int32_t APP_MASK_MTR = app_mask(0x40000000u);
constexpr int32_t APP_MASK_RXD = app_mask(0x20000000u);  // data indications
constexpr int32_t APP_MASK_REG = app_mask(0x10000000u);  // registration
constexpr int32_t APP_MASK_LOG = app_mask(0x08000000u);
constexpr int32_t APP_MASK_PER = app_mask(0x04000000u);  // test counters
constexpr int32_t APP_MASK_DLD = app_mask(0x02000000u);
constexpr int32_t APP_MASK_ULD = app_mask(0x01000000u);

// ERR, ABN, PRI, CBF and MTR.
constexpr int32_t APP_PRINT_MASK = app_mask(0xC0000023u);
constexpr int APP_DUMP_SIZE = 64;

#define APP_RED "\033[1;31m"
#define APP_YELLOW "\033[1;33m"
#define APP_COLOR_END "\033[0m"

#define app_print(mask, ...) mw_print(MW_BLK_APP, (mask), __VA_ARGS__)
#define app_mix_print(mask, data, size, fmt, ...) \
    mw_mix_print(MW_BLK_APP, (mask), fmt, (data), (size), ##__VA_ARGS__)

// Sets up block 7 with its mask, dump size and names.
void app_register_print_mask();
// 1 while the test counters (PER) are printed.
inline bool app_per_printed() {
    return is_print_enabled(MW_BLK_APP, APP_MASK_PER) != 0;
}
