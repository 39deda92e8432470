// The MAC's one narrow place towards the layers above it: the RRC and RLC tasks it sends to and
// the direct calls into RRC and RLC. Start-up wires them all; a message for a neighbour that is
// not wired is released and counted as a failed send, a direct call that is not wired is not made
// (only the unit tests' partial stacks leave one so).
#pragma once

#include <stdint.h>

#include "mac_msg.h"
#include "mac_rrc_resources.h"
#include "mw_stat_counter.h"
#include "phy_load_stat.h"
#include "rlc_msg.h"

class MwTask;
class MwMsgBlock;

struct MacPorts {
    MwTask* rrc_task = nullptr;
    MwTask* rlc_task = nullptr;
    // RRC's handling of MAC_RRC_REESTABLISH_IND; it answers through Mac::Func before it
    // returns. The block stays the MAC's.
    void (*reestablish_ind)(MwMsgBlock* mblk) = nullptr;
    // The equipment identity RRC holds for an RNTI (0 when none).
    uint32_t (*rrc_equipment)(uint16_t rnti) = nullptr;
    // Whether RRC still has a context of an RNTI (any thread): the pool hands a released RNTI
    // to a new random access only once RRC's context of it is gone, which RRC's release says at
    // its end (the forced end too). Not wired: a released RNTI is free at once.
    bool (*rrc_holds)(uint16_t rnti) = nullptr;
    // RLC builds one downlink MAC PDU of at most buff_len bytes into buff (PHY thread, PHY
    // mutex held): its length (0 or less when none was built), with the bytes still waiting
    // for the device in *remained_lcg_leng.
    int16_t (*get_mac_pdu)(mac_rlc_get_mpdu_req_t* req, uint8_t* buff, uint16_t buff_len,
                           uint32_t* remained_lcg_leng) = nullptr;
    // RRC encodes the cell's master information block with the busy flag into buffer, in the
    // form the PHY broadcasts (MAC_BCH_DATA_SIZE bytes). Negative when nothing was encoded.
    int (*get_mib)(uint8_t busy, uint8_t* buffer) = nullptr;
    // RLC takes one received uplink PDU of a logical channel (PHY thread, PHY mutex held): it
    // copies the bytes and queues them to its task. 0, or negative when it refused the PDU.
    int (*rlc_pdu_ind)(uint8_t lc_type, uint16_t rnti, uint8_t link, uint8_t lc_id, uint8_t* pdu,
                       uint16_t len) = nullptr;
    // RRC's first CQI resource of (frame, subframe, slot) and first SR resource of (subframe,
    // slot), the records of the same slot following it in RRC's table; null when none (PHY
    // thread, PHY mutex held). The MAC polls nothing while they are not wired.
    CqiResource* (*search_start_cqi_resource)(int frame, int subframe, int slot) = nullptr;
    SrResource* (*search_start_sr_resource)(int subframe, int slot) = nullptr;
    // RRC's semi-persistent receptions of the slot in request, one entry per carrier.
    void (*get_sps_resource)(mac_rrc_get_sps_resource_req_t* request,
                             rrc_mac_get_sps_resource_rsp_t* answer) = nullptr;
    // DDC's time line (read on DDC's thread): the option word of the MAC's columns, the
    // statistics period in seconds, and the PHY loop's counters of the period and since start.
    // While the option word is not wired the MAC writes no columns; without a period or the
    // counters their values show 0.
    const MwStatCounter<uint32_t>* tl_func_bitmap = nullptr;
    const MwStatCounter<uint8_t>* tl_stat_period = nullptr;
    const mac_tl_stat__phy_t* tl_phy = nullptr;
    const mac_tl_stat__phy_t* tl_total_phy = nullptr;
};

// Bytes of the encoded master information block the PHY copies from the broadcast data.
constexpr int32_t MAC_BCH_DATA_SIZE = 10;
