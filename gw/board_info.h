// The board's identity, taken from its serial number (environment variable TOLMEX_SN):
// product, RF band, power amplifier and hardware version.
#pragma once

#include <stdint.h>

// Board kinds (index of the name table).
enum {
    BOARD_GATEWAY = 0,
    BOARD_DEVICE = 1,
    BOARD_MODULE = 2,
    BOARD_TESTDEVICE = 3,
    BOARD_UNKNOWN = 4
};

// Error codes of the serial number.
enum {
    BOARD_SN_OK = 0,
    BOARD_SN_UNSET = 51,
    BOARD_SN_KIND = 77,
    BOARD_SN_BAND = 82,
    BOARD_SN_PA = 87,
    BOARD_SN_PREFIX = 95,
    // The hardware version (it picks the chip's wiring) is not exactly two decimal digits that
    // end the serial; told only when every other field is good.
    BOARD_SN_VERSION = 86,
};

#define BOARD_SN_MAX_LEN 63

struct hardware_info_t {
    uint32_t magic;  // 0xF1F2F3F4
    uint32_t rsvd;
    char serial[BOARD_SN_MAX_LEN + 1];
};
static_assert(sizeof(hardware_info_t) == 72, "hardware record is 72 bytes");

extern hardware_info_t g_hardware_info;
extern int g_product_name;
extern int g_rf_band;
extern int g_rf_pa;
extern int g_hw_version;

// The name of a board kind ("Unknown" outside the table).
const char* board_kind_name(int kind);

// Decodes a serial number (nullptr: unset) into the board globals and g_hardware_info;
// returns 0 or the error code of the last failing field.
int decode_board_serial(const char* serial);
// Reads TOLMEX_SN; on an error prints the board information, the failure line and what a
// board's serial number looks like, and ends the process with exit code 1. Returns 0.
int read_board_info();
void show_board_info();
