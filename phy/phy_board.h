// The one place through which the time base, the PHY task and the PHY shell reach board and
// modem-chip access (latched chip timer, register read and write). By default it is the
// board-access layer; a test may attach another (for instance the chip model itself).
#pragma once

#include <stdint.h>

#include "qphy_cm_drv.h"

class PhyBoardAccess {
public:
    virtual ~PhyBoardAccess() = default;
    // The chip's receive timer.
    virtual TIMING read_rxtime();
    virtual int32_t read_reg(int32_t reg);
    virtual void write_reg(int32_t reg, int32_t value);
};

void phy_set_board_access(PhyBoardAccess* access);  // nullptr: the board-access layer again

TIMING phy_read_rxtime();
int32_t phy_read_reg(int32_t reg);
void phy_write_reg(int32_t reg, int32_t value);

// The receive-timer word (register 150) split into its fields.
TIMING phy_split_timer_word(uint32_t word);
