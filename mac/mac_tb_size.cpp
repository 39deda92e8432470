/*
 * Computes the bytes a transport block holds from its carriers, RBs and MCS, and turns an SNR into
 * an MCS from 0 to 21.
 */
#include "mac_tb_size.h"

#include "mac_link_adaptation.h"
#include "mac_print.h"
#include "mcs_table.h"

int32_t mac_tb_size_byte(int size_car, int size_rb, int m, int c, int size_pre) {
    if (!((size_rb > 0) && (size_car > 0))) {
        mw_print(MAC_PRINT_BLK, MW_MASK_ERR,
                 "GetTBSizeByte] (size_rb>0) && (size_car>0) car=%d rb=%d\n", size_car, size_rb);
        return -1;
    }
    // The division drops the fraction before 3 is subtracted: c 1, m 1, 10 carriers, 1 RB and
    // size_pre 0 give 7920 / 320 = 24, so 21 bytes.
    const int32_t bytes = c * (1 + m) * 2 * size_car * (198 * size_rb - 2 * size_pre) / 320 - 3;
    return bytes;
}

int32_t mac_tb_size_byte(int size_car, int size_rb, int mcs, int size_pre) {
    if (mcs < 0 || mcs >= MCS_TABLE_SIZE) {
        mw_print(MAC_PRINT_BLK, MW_MASK_ERR, "GetTBSizeByte] mcs=%d out of table\n", mcs);
        return -1;
    }
    const int32_t bytes =
        mac_tb_size_byte(size_car, size_rb, mcs_table[mcs].m, mcs_table[mcs].c, size_pre);
    // Sizes refused above were already reported; this reports a block too small for the 3 bytes
    // subtracted.
    if (bytes < 0 && size_rb > 0 && size_car > 0) {
        mw_printf("*** ERR tbsize=%d, car=%d, rb=%d, mcs=%d\n", bytes * 8, size_car, size_rb, mcs);
    }
    return bytes;
}

int mac_get_mcs(int snr) {
    int mcs = snr_to_mcs(snr) - mac_snr_mcs_offset;
    if (mcs < 0) {
        mcs = 0;
    }
    return mcs > 21 ? 21 : mcs;
}
