#include "phy_chains.h"

void PhyChains::rx_proc(int, int, int, int, int) {}
void PhyChains::tx_proc(int, int, int, int, int) {}
void PhyChains::clear_tx_buffers() {}
void PhyChains::set_rf_init_ch(int, int, int) {}
uint32_t PhyChains::gen_rf_txgain(int) {
    return 0;
}
uint32_t PhyChains::gen_rf_rxgain(int) {
    return 0;
}
void PhyChains::set_rf_rtgain(int, uint32_t) {}

namespace {
PhyChains g_default_chains;
PhyChains* g_chains = &g_default_chains;
}  // namespace

PhyChains& phy_chains() {
    return *g_chains;
}

void phy_set_chains(PhyChains* chains) {
    g_chains = chains != nullptr ? chains : &g_default_chains;
}
