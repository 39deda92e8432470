// DdcSvcAppInfo: one service application, a UDP peer registered for one service id, with its
// echo supervision; ddc_svc_obj_t: an in-process service object (no user in the gateway).
#pragma once

#include <stdint.h>

#include "ddc_app_cb.h"
#include "mw_queue.h"

class MwTimerData;

class DdcSvcAppInfo : public QueueElem {
public:
    DdcSvcAppInfo(uint8_t svc_id = 0, uint32_t ip = 0, uint16_t port = 0);
    virtual ~DdcSvcAppInfo() {}

    static void show_title();
    void show() const;

    uint32_t _u_peer_ip;  // host order
    uint16_t _peer_port;
    uint8_t _svc_id;
    uint8_t rsvd;
    MwTimerData* TECHO_timer;
    uint32_t TECHO_start_time;
    uint16_t req_seq_index;
    uint16_t rsp_seq_index;
    uint32_t echo_req_cnt;
    uint32_t echo_rsp_cnt;
    // The identifier type its registration's answer told it: every device id DDC sends it or
    // takes from it is in this naming, whatever the master's CA set-up fixes later.
    uint8_t device_identifier_type;
};

// The dotted text of a host-order IPv4 address, in buf (at least 16 bytes).
const char* ddc_ip_text(uint32_t ip, char* buf);

struct ddc_svc_obj_t {
    QueueElem q_elem;
    uint8_t svc_id;
    uint8_t expect_data_seq_index;
    uint8_t prev_data_seq_index;
    uint8_t rsvd;
    ddc_svc_cb_reg_cnf_t _cbRegCnf;
    ddc_svc_cb_data_cnf_t _cbDataCnf;
    ddc_cb_data_ind_t _cbDataInd;
    ddc_cb_ind_t _cbDisconnectInd;
};
