// Where the transmitter's 26 DC correction codes (six bits each, two per gain step: code 2s
// in-phase, 2s + 1 quadrature) sit in the transceiver's registers 127 to 135: code i in
// register 127 + i / 3 at bits 17-12, 11-6 or 5-0 for i mod 3 = 0, 1, 2; codes 24 and 25 in
// register 135 at bits 11-6 and 5-0.
#pragma once

#include <stdint.h>

constexpr int kRfDcCodes = 26;
constexpr int kRfDcSteps = 13;
constexpr uint32_t kRfDcFirstReg = 127;
constexpr uint32_t kRfDcLastReg = 135;

// Register and bit position of code i (0 to 25): 0, or -1 for another i.
int rf_dc_code_place(int i, uint32_t* reg, int* shift);
// The word of register `reg` from the codes: fields of codes up to `upto` from codes[],
// the fields of later codes 0.
uint32_t rf_dc_reg_word(uint32_t reg, const int32_t codes[kRfDcCodes], int upto);
