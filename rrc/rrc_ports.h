// The RRC's one narrow place towards its neighbours: the queues of the MAC, RLC, PDCP and DDC
// tasks it sends to. Start-up wires those in the build; a message for a neighbour that is not
// wired is logged and released.
#pragma once

class MwTask;
class MwMsgBlock;

struct RrcPorts {
    MwTask* mac_task = nullptr;
    MwTask* rlc_task = nullptr;
    MwTask* pdcp_task = nullptr;
    MwTask* ddc_task = nullptr;
};

// Hands mblk to task (its Put); when there is no task or it refuses, logs with who and releases
// the block. 0 when delivered, -1 when dropped.
int rrc_put_to(MwTask* task, MwMsgBlock* mblk, const char* who);
