/*
 * Holds the one PHY state object and gives it its start values, during static initialisation and
 * again on each reset.
 */
#include "phy_global.h"

#include <string.h>

namespace {
PhyGlobal g_phy;
}

PhyGlobal& phy_global() {
    return g_phy;
}

// Zeroing also clears the cell record and modem_inits and makes the state idle; the lines after it
// set just the fields whose start value is not 0.
void reset_phy_global() {
    memset(&g_phy, 0, sizeof(g_phy));
    g_phy.g_int_of_flg = 1;
    g_phy.last_poll_slot = -1;
    g_phy.tx_buf_emptied_for[0] = -1;
    g_phy.tx_buf_emptied_for[1] = -1;
    g_phy.pow_sig_msr = 1;
    g_phy.pow_nos_msr = 1;
    g_phy.rach_threshold_det = 50000;
    g_phy.sr_threshold_det = 20000;
    g_phy.g_qphy_timeline_flag = 0x80000000u;
    g_phy.g_qphy_dumpOption[DUMP_INDEX_CH] = DUMP_OPTION_CH_NONE;
    g_phy.g_qphy_dumpOption[DUMP_INDEX_CRC] = DUMP_OPTION_CRC_NONE;
    g_phy.g_qphy_dumpOption[DUMP_INDEX_MEM] = DUMP_OPTION_MEM_NONE;
}

namespace {
// The state holds its start values before main runs.
struct PhyGlobalInit {
    PhyGlobalInit() { reset_phy_global(); }
} g_phy_global_init;
}  // namespace
