// The RLC's one narrow place towards its neighbours: the queues of the MAC, PDCP and RRC tasks
// it sends to, the PHY mutex under which it handles every message, and the radio sample time.
// Start-up wires them all; a message for a neighbour that is not wired (only the unit tests'
// partial stacks leave one so) is logged and released.
#pragma once

#include <stdint.h>

#include "mw_msg_block.h"
#include "mw_mutex.h"

class MwTask;

struct RlcPorts {
    MwTask* mac_task = nullptr;
    MwTask* pdcp_task = nullptr;
    MwTask* rrc_task = nullptr;
    MwMutex* phy_mutex = nullptr;         // g_qphy_mutex
    uint32_t (*sample_time)() = nullptr;  // the packed radio sample time
};

// Hands mblk to task (its Put); when there is no task or it refuses, logs with who and
// releases the block. 0 when delivered, -1 when dropped.
int rlc_put_to(MwTask* task, MwMsgBlock* mblk, const char* who);
