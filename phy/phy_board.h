// The one place through which the time base, the PHY task and the PHY shell reach board and
// modem-chip access (latched chip timer, register read and write). By default it is the
// board-access layer; a test may attach another (for instance the chip model itself).
#pragma once

#include <stdint.h>

#if __has_include("qphy_cm_drv.h")
#include "qphy_cm_drv.h"
#define PHY_HAVE_BOARD_ACCESS 1
#else
// Board access is not in the build yet: the latched timer value as it lays it out.
struct TIMING {
    int32_t cnt_subfr;
    int32_t subfr_p3;
    int32_t sample;
};
#define PHY_HAVE_BOARD_ACCESS 0
#endif

class PhyBoardAccess {
public:
    virtual ~PhyBoardAccess() = default;
    // The chip's receive timer; reads as all zero while board access is not in the build.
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
