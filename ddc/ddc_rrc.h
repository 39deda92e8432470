// DdcRrc: the DDC task's side towards RRC: registrations and deregistrations of devices in; SPS
// reception notices, release requests (and the device side's requests) out.
#pragma once

#include <stdint.h>

#include "mw_msg_block.h"

class Ddc;

class DdcRrc {
public:
    explicit DdcRrc(Ddc* ddc) : m_ddcInstance(ddc) {}
    virtual ~DdcRrc() {}

    // Routes one message from RRC and releases it.
    void ReceiveHandler(MwMsgBlock* mblk);
    void rcv_rrc_ddc_reg_ind(MwMsgBlock* mblk);
    void rcv_rrc_ddc_dereg_ind(MwMsgBlock* mblk);

    // ---- device side: what the device role of RRC tells DDC's own session ----
    void rcv_rrc_ddc_est_cnf(MwMsgBlock* mblk);
    void rcv_rrc_ddc_release_ind(MwMsgBlock* mblk);
    void rcv_rrc_ddc_mib_ind(MwMsgBlock* mblk);
    void rcv_rrc_ddc_stop_ind(MwMsgBlock* mblk);
    void rcv_rrc_ddc_m6_ind(MwMsgBlock* mblk);
    void rcv_rrc_ddc_rsync_ind(MwMsgBlock* mblk);
    void rcv_rrc_ddc_re_sync_ind(MwMsgBlock* mblk);
    void rcv_rrc_ddc_end_device_ind(MwMsgBlock* mblk);
    void rcv_rrc_ddc_wait_for_est_cnf(MwMsgBlock* mblk);

    // Each puts its request into RRC's queue: 0, or -1 (logged) when none could be made or RRC
    // is not there to take it.
    int snd_ddc_rrc_sps_rx_notify(uint16_t rnti, uint8_t eb_id, uint8_t sps_sn);
    int snd_ddc_rrc_release_req(uint16_t rnti);
    int snd_ddc_rrc_reg_rsp(uint16_t rnti);
    int snd_ddc_rrc_est_req(uint32_t equip_id, uint8_t svc_type, uint8_t num_of_meter);

    Ddc* m_ddcInstance;
};
