// The MAC's one narrow place towards the layers above it: the RRC and RLC tasks it sends to and
// RRC's two direct calls. Start-up wires them; a message for a neighbour that is not wired is
// released and counted as a failed send.
#pragma once

#include <stdint.h>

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
};
