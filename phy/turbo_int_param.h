// Turbo interleaver parameters (K, f1, f2) for the block sizes K = 40 to 512 in steps of 8:
// row i holds K = 40 + 8 x i. Shared by the transmit and the receive chain.
#pragma once

#include <stdint.h>

constexpr int kTurboIntRows = 60;
extern const int32_t TURBO_INT_PARAM[kTurboIntRows][3];

// The row of a block size: K / 8 - 5, limited to the table.
int turbo_int_row(int size_k);
