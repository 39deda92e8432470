// The request primitives of the MAC-PHY interface. Results: 0 accepted, non-zero refused.
// Table requests fill their element in every state and arm it only when the PHY is started.
#pragma once

#include <stdint.h>

#include "phy_mac_records.h"

// A gateway id gives live detection roots: 1 to 196 with its low six bits not all 0.
inline bool phy_gw_id_valid(int gw_id) {
    return gw_id >= 1 && gw_id <= 196 && (gw_id & 63) != 0;
}
// Refuses (PHY_REQ_BAD_INDEX, with a line) a gw_id that phy_gw_id_valid refuses.
int SysConfig_req(sys_config_req_t& req);
int LinkConfig_req(int tx_pow, int rx_pow, uint8_t rach_mode, uint8_t* bch_data);
int Start_req();
// The cell as SysConfig_req and LinkConfig_req last accepted it, configured and started again
// (after a modem re-initialisation): 0, or the first refusal (1 when none was accepted).
int phy_restart_cell();
int Stop_req();
int Reset_req();
int UpdateBCH_req(uint8_t* bch);

int TxSCH_req(txsch_req_t& req);
int TxCCH_req(uint8_t subfr_tx, uint8_t slot_tx, uint8_t sptr_car, uint8_t size_car, uint8_t morder,
              uint8_t c_rate, uint8_t* ptr_pdu8, uint16_t size_pdu8);
int TxCCH_req(uint8_t subfr_tx, uint8_t slot_tx, uint32_t cch_dat);
int TxACK_req(uint8_t subfr_tx, uint8_t slot_tx, uint8_t loc, uint8_t ack);

// 2 (in any state; the element is left as it was) when the resources do not give size_tb8
// whole bytes; PHY_REQ_BAD_INDEX for a carrier outside the configured ones.
int RxSCH_req(rxsch_req_t& req);
int RxACK_req(uintptr_t handle, uint8_t subfr_rx, uint8_t slot_rx, uint8_t loc_x, uint8_t loc_y);
int RxSR_req(uintptr_t handle, uint8_t subfr_rx, uint8_t slot_rx, uint8_t loc_x, uint8_t loc_y,
             uint8_t grp_idx);
int RxCQI_req(uintptr_t handle, uint8_t subfr_rx, uint8_t slot_rx, uint8_t loc_x, uint8_t loc_y);

// Refusal results beyond the 0/1/2 above: a request whose index lies outside its table.
constexpr int PHY_REQ_BAD_INDEX = 3;
// RxSCH_req and RxCQI_req refuse (with a line) an element still armed for another request of
// its slot: the earlier keeps it and is served; the requester fails the later itself.
constexpr int PHY_REQ_BUSY = 4;
