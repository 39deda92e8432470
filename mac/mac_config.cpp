/*
 * Validates a system configuration request from RRC and copies it into the MAC's settings. Check
 * only reads the request, while Apply stores it without testing anything, so Check has to pass
 * first.
 */
#include "mac_config.h"

#include "mac_print.h"
#include "mac_types.h"

namespace {

// The random access runs in the first subframes of the frame: M2 at (1, 0), Msg3 at (1, 1),
// M4 at (2, 0), M5 at (2, 1); the metering mode's relay subframes have no on-demand receptions.
constexpr int kRaSubframes = 3;

}  // namespace

// The first failed test decides the reason, which is a string literal the caller must not free; on
// success *reason is set to null. In AMI_Mode the relay part may not start before subframe 3,
// which keeps subframes 0 to 2 for the random access.
int MacConfig::Check(const rrc_mac_system_config_req_t& req, const char** reason) {
    const char* why = nullptr;
    if (req.num_ch < 1 || req.num_ch > MAC_MAX_CARRIER)
        why = "num_ch";
    else if (req.num_subfr != MAC_NUM_SUBFRAME)
        why = "num_subfr";
    else if (req.relay_subfr > req.num_subfr)
        why = "relay_subfr";
    else if (req.service_mode == AMI_Mode && req.relay_subfr > req.num_subfr - kRaSubframes)
        why = "relay_subfr leaves the random access no Msg3 (1.1) or M5 (2.1) reception";
    else if (req.relay_sps_subfr > req.num_subfr)
        why = "relay_sps_subfr";
    else if (req.num_frame == 0)
        why = "num_frame";
    if (reason)
        *reason = why;
    return why ? -1 : 0;
}

// Fields the request does not supply here, such as device_id and max_tier_depth, keep their
// values.
void MacConfig::Apply(const rrc_mac_system_config_req_t& req) {
    gateway_id = req.cell_id;
    master_id = req.cell_id;
    rach_mode = req.rach_mode;
    service_mode = req.service_mode;
    max_ul_scheduling_session_num = req.max_ul_scheduling_session_num;
    max_dl_scheduling_session_num = req.max_dl_scheduling_session_num;
    max_m6_arq_re_tx_count = req.max_m6_arq_re_tx_count;
    rach_numberOfRA_Preambles = req.rach_numberOfRA_Preambles;
    ch_index = req.ch_index;
    num_ch = req.num_ch;
    num_frame = req.num_frame;
    num_subfr = req.num_subfr;
    relay_subfr = req.relay_subfr;
    relay_sps_subfr = req.relay_sps_subfr;
    size_pre = req.size_pre;
    rf_band = req.rf_band;
    // The relay subframes are the last ones of the frame. A count of 0 puts the start at
    // num_subfr, one past the last index. A count above num_subfr would wrap in the cast, 4 minus
    // 5 becoming 255, which the range tests in Check prevent.
    start_relay_subfr = static_cast<uint8_t>(num_subfr - relay_subfr);
    start_relay_sps_subfr = static_cast<uint8_t>(num_subfr - relay_sps_subfr);
}

void MacConfig::Show() const {
    mw_printf(
        "ID[gw=0x%x mst=0x%x dev=0x%x] ch[%d~%d] RaMode=%d svc_mode=%d MaxTier=%d M6ReTx=%d "
        "InitTargetPwr=%d refPwr=%d MaxRaTx=%d\n",
        gateway_id, master_id, device_id, ch_index, ch_index + num_ch, rach_mode, service_mode,
        max_tier_depth, max_m6_arq_re_tx_count, rach_preambleInitialReceivedTargetPower,
        ref_signal_pwr, rach_preambleTransMax);
}
