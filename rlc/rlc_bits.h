// Bit and size helpers of the RLC: the bit copier of the STATUS PDU, the short-BSR index of a
// buffer size and the indented hex dump of the traces.
#pragma once

#include <stdint.h>

// Copies width bits from bit srcIndex of src to bit destIndex of dest; both are big-endian bit
// strings (bit 0 is the most significant bit of byte 0). Bits of dest outside the field keep
// their value; only the bytes that hold field bits are read or written.
void bitcpy(uint8_t* dest, uint16_t destIndex, const uint8_t* src, uint16_t srcIndex,
            uint16_t width);

// Upper bounds of the short-BSR buffer-size levels by index (999999 at 63 for any larger size).
extern const uint32_t kRlcBsrLevel[64];

// The short-BSR index of a buffer size: 0 for bs <= 0, 63 above 150000, else the index of the
// first level that is >= bs.
uint8_t get_bsr_val(int32_t bs);

// Hex dump of len bytes under a title of eight blanks (indent_num is not used).
void hex_print_indent(const uint8_t* data_p, int len, int indent_num);
