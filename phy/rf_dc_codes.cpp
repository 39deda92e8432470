/*
 * Maps a DC code to its register field and packs the codes of one register into a word.
 */
#include "rf_dc_codes.h"

int rf_dc_code_place(int i, uint32_t* reg, int* shift) {
    if (i < 0 || i >= kRfDcCodes) {
        return -1;
    }
    // Register 135 holds two codes, so the three-field pattern would put code 24 at bit 12 instead
    // of 6.
    if (i >= 24) {
        *reg = kRfDcLastReg;
        *shift = i == 24 ? 6 : 0;
        return 0;
    }
    static const int kShift[3] = {12, 6, 0};
    *reg = kRfDcFirstReg + static_cast<uint32_t>(i / 3);
    *shift = kShift[i % 3];
    return 0;
}

// With codes of 32, register 127 gives 0x20800 for upto = 1 and 0x20820 from upto = 2.
uint32_t rf_dc_reg_word(uint32_t reg, const int32_t codes[kRfDcCodes], int upto) {
    uint32_t word = 0;
    for (int i = 0; i < kRfDcCodes; i++) {
        uint32_t r = 0;
        int shift = 0;
        if (rf_dc_code_place(i, &r, &shift) != 0 || r != reg || i > upto) {
            continue;
        }
        word |= (static_cast<uint32_t>(codes[i]) & 63u) << shift;
    }
    return word;
}
