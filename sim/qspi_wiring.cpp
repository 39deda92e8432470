/*
 * Converts nibbles to and from the bank's data lines for three fixed board layouts, picked by
 * number.
 */
#include "qspi_wiring.h"

namespace {
const QspiWiring kWirings[3] = {
    {14, true, 18, 19},
    {18, false, 1, 0},
    {14, false, 18, 19},
};
}  // namespace

// Mirrors the four bits, so it is its own inverse: 0b0001 becomes 0b1000 and back again.
uint32_t qspi_swap_nibble(uint32_t n) {
    return ((n & 1u) << 3) | ((n & 2u) << 1) | ((n & 4u) >> 1) | ((n & 8u) >> 3);
}

uint32_t QspiWiring::NibbleToLines(uint32_t nibble) const {
    nibble &= 0xFu;
    return (reversed ? qspi_swap_nibble(nibble) : nibble) << data_shift;
}

uint32_t QspiWiring::LinesToNibble(uint32_t lines) const {
    uint32_t n = (lines >> data_shift) & 0xFu;
    return reversed ? qspi_swap_nibble(n) : n;
}

const QspiWiring* qspi_wiring(int layout) {
    if (layout < 0 || layout > 2) {
        return nullptr;
    }
    return &kWirings[layout];
}
