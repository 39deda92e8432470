/*
 * Turns the serial number in TOLMEX_SN into the globals that describe product, band, amplifier and
 * hardware version. read_board_info passes the variable's text to decode_board_serial, which fills
 * g_hardware_info and the globals field by field, and show_board_info prints them. The state is
 * global, so decoding must come before the globals are used; until then they hold BOARD_UNKNOWN or
 * -1.
 */
#include "board_info.h"

#include <ctype.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "gw_exit.h"

hardware_info_t g_hardware_info;
int g_product_name = BOARD_UNKNOWN;
int g_rf_band = -1;
int g_rf_pa = -1;
int g_hw_version = -1;

namespace {
const char kBoardNames[5][12] = {"Gateway", "Device", "Module", "TestDevice", "Unknown"};
}

const char* board_kind_name(int kind) {
    // Both ends are checked, so the index stays within the five names: -1 or 9 gives "Unknown".
    if (kind < 0 || kind > BOARD_UNKNOWN)
        kind = BOARD_UNKNOWN;
    return kBoardNames[kind];
}

int decode_board_serial(const char* serial) {
    // Cleared before the null test, so an unset serial leaves an empty string to print; the 64th
    // byte also stays NUL after a 63-byte copy.
    memset(&g_hardware_info, 0, sizeof(g_hardware_info));
    g_hardware_info.magic = 0xF1F2F3F4u;
    g_hardware_info.rsvd = 0;
    if (serial == nullptr)
        return BOARD_SN_UNSET;
    // The copy is zero-filled: a short serial reads NUL in the missing places, which no
    // field accepts.
    strncpy(g_hardware_info.serial, serial, BOARD_SN_MAX_LEN);
    const char* sn = g_hardware_info.serial;
    if (strncmp(sn, "KS", 2) != 0)
        return BOARD_SN_PREFIX;

    // Decoding goes on after a bad field and a later failure replaces err: "KSXZ2012" sets the
    // kind error, then ends with BOARD_SN_BAND.
    int err = BOARD_SN_OK;
    switch (sn[2]) {
        case 'G':
            g_product_name = BOARD_GATEWAY;
            break;
        case 'D':
            g_product_name = BOARD_DEVICE;
            break;
        case 'M':
            g_product_name = BOARD_MODULE;
            break;
        case 'T':
            g_product_name = BOARD_TESTDEVICE;
            break;
        default:
            err = BOARD_SN_KIND;
            break;
    }
    switch (sn[3]) {
        case 'A':
            g_rf_band = 380;
            break;
        case 'B':
            g_rf_band = 917;
            break;
        case 'C':
            g_rf_band = 940;
            break;
        default:
            err = BOARD_SN_BAND;
            break;
    }
    if (strncmp(sn + 4, "20", 2) == 0) {
        g_rf_pa = 0;
    } else if (strncmp(sn + 4, "25", 2) == 0) {
        g_rf_pa = 1;
    } else {
        err = BOARD_SN_PA;
    }
    // Read whole: two digits and nothing after them.
    const bool digits = sn[4] != '\0' && sn[5] != '\0' &&
                        isdigit(static_cast<unsigned char>(sn[6])) &&
                        isdigit(static_cast<unsigned char>(sn[7]));
    // For "KSGA2012" the characters '1' and '2' give 1 * 10 + 2 = 12.
    g_hw_version = digits ? (sn[6] - '0') * 10 + (sn[7] - '0') : -1;
    // The length is taken from the argument, since the copy is cut at 63 characters; "KSGA20123"
    // has its two digits but fails here.
    if (err == BOARD_SN_OK && (!digits || strlen(serial) != 8))
        err = BOARD_SN_VERSION;
    return err;
}

void show_board_info() {
    printf("\n======== Show Board Info ========\n");
    printf("=         SN = %s\n", g_hardware_info.serial);
    printf("= Board Name = %s\n", board_kind_name(g_product_name));
    printf("=    Version = %d\n", g_hw_version);
    printf("=    RF_BAND = %d\n", g_rf_band);
    printf("=      RF_PA = %s\n", g_rf_pa == 0 ? "Internal" : "External");
    printf("=================================\n");
    fflush(stdout);
}

int read_board_info() {
    int err = decode_board_serial(getenv("TOLMEX_SN"));
    if (err != BOARD_SN_OK) {
        show_board_info();
        printf("\033[1;31mGet HW info Fail(%d), check env \"TOLMEX_SN\"\n\033[0m", err);
        printf(
            "TOLMEX_SN is the board's serial number: \"KS\", the board kind (G Gateway, D "
            "Device, M Module, T TestDevice), the RF band (A 380, B 917, C 940), the "
            "amplifier (20 internal, 25 external) and two digits of hardware version, and "
            "nothing after them, e.g. TOLMEX_SN=KSGA2012\n");
        gw_exit(1);
    }
    return 0;
}
