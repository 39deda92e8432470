/*
 * Turns on the RRC's print block, adds its user masks from one table, and reports limits that were
 * exceeded, as an error or as an abnormal event. The block is enabled before its masks are added.
 */
#include "rrc_print.h"

#include "rrc_bits.h"

const RrcUserMask g_rrcUserMask[RRC_USER_MASK_COUNT] = {
    {RRC_MASK_PRO, "PRO"}, {RRC_MASK_TXD, "TXD"}, {RRC_MASK_RXD, "RXD"}, {RRC_MASK_MSG, "MSG"},
    {RRC_MASK_RES, "RES"}, {RRC_MASK_SPS, "SPS"}, {RRC_MASK_SRA, "SRA"}, {RRC_MASK_SRI, "SRI"},
    {RRC_MASK_RRA, "RRA"}, {RRC_MASK_RLR, "RLR"},
};

void rrc_register_print_mask() {
    MwPrintMask::EnableBlk(RRC_PRINT_BLK, RRC_DEFAULT_MASK, "RRC");
    for (const RrcUserMask& m : g_rrcUserMask) {
        MwPrintMask::AddUserMask(RRC_PRINT_BLK, m.mask, m.name);
    }
    MwPrintMask::SetDumpSize(RRC_PRINT_BLK, 64);
    MwPrintMask::SetBlkMask(RRC_PRINT_BLK, 1);
}

// The number printed is the limit; the oversized value is not passed in.
void rrc_clamp_print(const char* name, uint32_t max) {
    mw_print(RRC_PRINT_BLK, MW_MASK_ERR, "\033[1;35msize over and resetting, %s=%u\n\033[0m", name,
             max);
}

void rrc_clamp_print_abn(const char* name, uint32_t max) {
    mw_print(RRC_PRINT_BLK, MW_MASK_ABN, "size over and resetting, %s=%u\n", name, max);
}
