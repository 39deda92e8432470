// The one place through which the time base and the PHY task reach board and modem-chip
// access (latched chip timer, register read and write).
#pragma once

#include <stdint.h>

#if __has_include("qphy_cm_drv.h")
#include "qphy_cm_drv.h"
#define PHY_HAVE_BOARD_ACCESS 1
#else
// Board access is not in the build yet: the same declarations, without a definition.
struct TIMING {
    int32_t cnt_subfr;
    int32_t subfr_p3;
    int32_t sample;
};
#define PHY_HAVE_BOARD_ACCESS 0
#endif

// The chip's receive timer; reads as all zero while board access is not in the build.
TIMING phy_read_rxtime();
int32_t phy_read_reg(int32_t reg);
void phy_write_reg(int32_t reg, int32_t value);
