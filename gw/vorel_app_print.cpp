/*
 * Switches on the print block with its default mask and dump size, then names its user masks.
 */
#include "vorel_app_print.h"

void app_register_print_mask() {
    static const char* const names[] = {"CBF", "MTR", "RXD", "REG", "LOG", "PER", "DLD", "ULD"};
    MwPrintMask::SetBlkMask(MW_BLK_APP, 1);
    MwPrintMask::EnableBlk(MW_BLK_APP, APP_PRINT_MASK, "APP");
    MwPrintMask::SetDumpSize(MW_BLK_APP, APP_DUMP_SIZE);
    // The order of names fixes the bits: "CBF" gets 0x80000000, "ULD" 0x01000000.
    uint32_t bit = 0x80000000u;
    for (const char* name : names) {
        MwPrintMask::AddUserMask(MW_BLK_APP, static_cast<int32_t>(bit), name);
        bit >>= 1;
    }
}
