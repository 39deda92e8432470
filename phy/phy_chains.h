// The processing chains and RF control that the time base and the primitives drive: receive
// processing, transmit preparation, the chip's transmit buffers and the RF gains and channels.
// The default set runs the receive and the transmit chain and reaches
// the RF control for the RF calls; a test may install its own with phy_set_chains.
#pragma once

#include <stdint.h>

class PhyChains {
public:
    virtual ~PhyChains() = default;
    // Receive processing of a received position.
    virtual void rx_proc(int hf, int frame, int subframe, int slot, int sel);
    // Transmit preparation of a position prepared for sending.
    virtual void tx_proc(int hf, int frame, int subframe, int slot, int sel);
    // Clears the chip's transmit buffers of both slots.
    virtual void clear_tx_buffers();
    // Retunes the RF to the configured channels.
    virtual void set_rf_init_ch(int band, int sptr_ch, int num_ch);
    // Gain words of a transmit and a receive gain in dB.
    virtual uint32_t gen_rf_txgain(int tx_gain);
    virtual uint32_t gen_rf_rxgain(int rx_gain);
    // Writes a gain word: sel 0 transmit, 1 receive.
    virtual void set_rf_rtgain(int sel, uint32_t word);
};

PhyChains& phy_chains();
// nullptr puts the default set back.
void phy_set_chains(PhyChains* chains);
