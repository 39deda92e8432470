// How the modem chip's QSPI port is wired to GPIO bank 3: the three board layouts.
#pragma once

#include <stdint.h>

struct QspiWiring {
    int data_shift;  // lowest data line
    bool reversed;   // nibble bit 0 on the highest data line
    int clk_line;
    int cs_line;

    uint32_t DataMask() const { return 0xFu << data_shift; }
    uint32_t NibbleToLines(uint32_t nibble) const;
    uint32_t LinesToNibble(uint32_t lines) const;
};

// Layout 0: data 14-17 reversed, clock 18, select 19; 1: data 18-21, clock 1, select 0;
// 2: data 14-17 straight, clock 18, select 19. nullptr for any other number.
const QspiWiring* qspi_wiring(int layout);
uint32_t qspi_swap_nibble(uint32_t nibble);
