// The board's identity as start-up decodes it from the serial number.
#pragma once

enum {
    QPHY_BOARD_GATEWAY = 0,
    QPHY_BOARD_DEVICE = 1,
    QPHY_BOARD_MODULE = 2,
    QPHY_BOARD_TESTDEVICE = 3,
};

extern int g_product_name;
extern int g_hw_version;
