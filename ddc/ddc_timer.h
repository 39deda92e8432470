// DdcTimer: the expiries of the DDC timers and the settings of the time-line statistics that
// DDC keeps for all layers.
#pragma once

#include <stdint.h>

#include "mw_msg_block.h"

class Ddc;
class MwTimerData;

class DdcTimer {
public:
    explicit DdcTimer(Ddc* ddc) : m_ddcInstance(ddc) {}
    virtual ~DdcTimer() {}

    // Routes one timer expiry and releases it. The block's read pointer is the timer's handle.
    void ReceiveHandler(MwMsgBlock* mblk);
    void rcv_timeout_t3450(const MwTimerData* tmr);
    void rcv_timeout_t3451(const MwTimerData* tmr);
    void rcv_timeout_t_ca_setup(const MwTimerData* tmr);
    void rcv_timeout_techo(const MwTimerData* tmr);
    void rcv_timeout_svc_echo(const MwTimerData* tmr);

    // The selection commands of the time line ("mt", "pt", "rt", "dt") and its period
    // ("tl_prd").
    int start_time_line_stat_mac(int argc, char** argv);
    int start_time_line_stat_pdcp(int argc, char** argv);
    int start_time_line_stat_rrc(int argc, char** argv);
    int start_time_line_stat_ddc(int argc, char** argv);
    int set_time_line_stat_period(int argc, char** argv);

    Ddc* m_ddcInstance;
    uint8_t tl_stat_period = 1;  // s
    uint8_t tl_title_cnt = 0;
    uint32_t tl_mac_func_bitmap = 0;
    uint32_t tl_rrc_func_bitmap = 0;
    uint32_t tl_ddc_func_bitmap = 0;
    uint32_t tl_pdcp_func_bitmap = 0;
    uint32_t tl_blk_bitmap = 0;
    uint32_t tl_seq = 0;
    MwTimerData* tl_stat_timer = nullptr;
    uint32_t max_tl_stat_buf_len = 0;
    uint32_t log_report_interval = 1;
    uint32_t log_tl_count = 0;
};
