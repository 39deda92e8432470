/*
 * Passes the PHY's receive, transmit and RF gain calls on to the free functions that do the work,
 * through one replaceable PhyChains object. Callers fetch it with phy_chains, which returns the
 * built-in object unless another was attached.
 */
#include "phy_chains.h"

#include "phy_log.h"
#include "qphy_rx_chain.h"
#include "qphy_tx_chain.h"
#include "rf_control.h"

void PhyChains::rx_proc(int hf, int frame, int subframe, int slot, int sel) {
    qphy_rx_proc(hf, frame, subframe, slot, sel);
}
void PhyChains::tx_proc(int hf, int frame, int subframe, int slot, int sel) {
    qphy_tx_proc(hf, frame, subframe, slot, sel);
}
void PhyChains::clear_tx_buffers() {
    // A slot that cannot be cleared is logged and the other is still tried; the caller gets no
    // result.
    for (int slot = 0; slot < 2; slot++) {
        if (qphy_clear_txbuf(slot) != 0)
            phy_print(PHY_ERR, "Stop_req] transmit buffer %d not cleared: register 73 busy\n",
                      slot);
    }
}
// The RF calls go to the RF control.
void PhyChains::set_rf_init_ch(int band, int sptr_ch, int num_ch) {
    ::set_rf_init_ch(band, sptr_ch, num_ch);
}
uint32_t PhyChains::gen_rf_txgain(int tx_gain) {
    // Qualified with :: to reach the free function instead of recursing.
    return ::gen_rf_txgain(tx_gain);
}
uint32_t PhyChains::gen_rf_rxgain(int rx_gain) {
    return ::gen_rf_rxgain(rx_gain);
}
void PhyChains::set_rf_rtgain(int sel, uint32_t word) {
    ::set_rf_rtgain(sel, word);
}

namespace {
PhyChains g_default_chains;
PhyChains* g_chains = &g_default_chains;
}  // namespace

PhyChains& phy_chains() {
    return *g_chains;
}

// Null brings back the built-in object, so phy_chains can dereference the pointer unchecked. An
// attached object must live as long as it is in use.
void phy_set_chains(PhyChains* chains) {
    g_chains = chains != nullptr ? chains : &g_default_chains;
}
