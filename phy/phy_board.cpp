#include "phy_board.h"

TIMING phy_read_rxtime() {
#if PHY_HAVE_BOARD_ACCESS
    return read_rxtime();
#else
    return TIMING{0, 0, 0};
#endif
}

int32_t phy_read_reg(int32_t reg) {
#if PHY_HAVE_BOARD_ACCESS
    return qphy_read_reg(reg);
#else
    (void)reg;
    return 0;
#endif
}

void phy_write_reg(int32_t reg, int32_t value) {
#if PHY_HAVE_BOARD_ACCESS
    qphy_write_reg(reg, value);
#else
    (void)reg;
    (void)value;
#endif
}
