// DDC's one narrow place towards its neighbours: the queues of the PDCP and RRC tasks it sends
// to, the PHY mutex and modem initialisation of "mdm_init". Start-up wires them all; a message
// for a neighbour that is not wired (only the unit tests' partial stacks leave one so) is logged
// and released.
#pragma once

#include <stdint.h>

#include "mw_msg_block.h"
#include "mw_mutex.h"

class MwTask;
struct ddc_mac_status_req_t;
struct mac_ddc_status_rsp_t;

struct DdcPorts {
    MwTask* pdcp_task = nullptr;
    MwTask* rrc_task = nullptr;
    MwMutex* phy_mutex = nullptr;              // g_qphy_mutex
    int (*modem_init)(int rf_band) = nullptr;  // modem initialisation for an RF band
    int (*rf_band)() = nullptr;                // the gateway's configured RF band
    // One device's link status as the MAC keeps it (it takes the PHY mutex itself).
    void (*mac_status)(ddc_mac_status_req_t* req, mac_ddc_status_rsp_t* rsp) = nullptr;
};

// Hands mblk to task (its Put); when there is no task or it refuses, logs with who and
// releases the block. 0 when delivered, -1 when dropped.
int ddc_put_to(MwTask* task, MwMsgBlock* mblk, const char* who);
