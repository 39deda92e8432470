// The direct queries of RRC and DDC into the MAC's device contexts. The MAC's own entry
// points (Mac::GetRrcMacChannelReport, Mac::GetMacStatus) call these with its pool; the status
// query's caller holds the PHY mutex around the call.
#pragma once

#include <stdint.h>

#include "mac_context_pool.h"
#include "mac_msg.h"

// Radio figures of a device past M4 (result 0), else result 1 and nothing else filled.
void mac_channel_report(MacContextPool& pool, const rrc_mac_channel_report_req_t* req,
                        mac_rrc_channel_report_rsp_t* rsp);
// The report's line "-> MAC_RRC_CHANNEL_REPORT ...", printed by the caller once it holds no lock.
void mac_channel_report_print(const rrc_mac_channel_report_req_t* req,
                              const mac_rrc_channel_report_rsp_t* rsp);
// Link status of a device (result 0), else result 1 and nothing else filled. n0 is the PHY's
// noise level of the last broadcast-slot measurement, dBm.
void mac_status(MacContextPool& pool, const ddc_mac_status_req_t* req, mac_ddc_status_rsp_t* rsp,
                int32_t n0);
// Re-transmissions in hundredths of a per cent of all transmissions; 0 without any.
uint32_t mac_bler(int32_t count, int32_t re_count);
