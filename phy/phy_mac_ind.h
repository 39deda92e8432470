// The MAC's side of the PHY indications: the one place through which the PHY reaches the MAC.
// GatewayMac implements it; until a MAC is attached the indications go nowhere.
#pragma once

#include <stdint.h>

#include "phy_mac_records.h"

class PhyMacInd {
public:
    virtual ~PhyMacInd() = default;
    virtual void Slot_ind(uint8_t hf, uint16_t frame, uint8_t subframe, uint8_t slot,
                          uint8_t sel) = 0;
    virtual void RxSCH_ind(uintptr_t handle, uint8_t crc_out, uint16_t size_tb, int pow_sig_db,
                           int pow_nos_db) = 0;
    virtual void RxRACH_ind(uint8_t num_det, uint8_t* seq_det) = 0;
    virtual void RxSR_ind(uintptr_t handle, uint8_t num_det, uint8_t* seq_det) = 0;
    virtual void RxACK_ind(rxack_ind_t& ind) = 0;
    virtual void RxCQI_ind(uintptr_t handle, uint8_t cqi_data, int time_adjustment, int* str_output,
                           int pow_sig_db, int pow_nos_db) = 0;
    virtual void RxRBCH_ind(uint8_t* ptr) { (void)ptr; }
};
