// PDCP's one narrow place towards its neighbours: the queues of the RLC, RRC and DDC tasks it
// sends to and the time-line record it counts in. Start-up wires them all; a message
// for a neighbour that is not wired (only the unit tests' partial stacks leave one so) is logged
// and released.
#pragma once

#include <stdint.h>

#include "mw_msg_block.h"
#include "pdcp_time_line_stat.h"

class MwTask;

struct PdcpPorts {
    MwTask* rlc_task = nullptr;
    MwTask* rrc_task = nullptr;
    MwTask* ddc_task = nullptr;
    // The time line's record of PDCP's counters and its column-group selection; PDCP keeps
    // its own while these are not wired.
    pdcp_time_line_stat_t* tl_stat = nullptr;
    // (set from the shell's thread while the "ddc" thread reads it: a relaxed atomic word)
    const MwStatCounter<uint32_t>* tl_func_bitmap = nullptr;
};

// Hands mblk to task (its Put); when there is no task or it refuses, logs with who and
// releases the block. 0 when delivered, -1 when dropped.
int pdcp_put_to(MwTask* task, MwMsgBlock* mblk, const char* who);
