// DdcTimer: the expiries of the DDC timers and the settings of the time-line statistics that
// DDC keeps for all layers.
#pragma once

#include <stdint.h>

#include <atomic>

#include "ddc_time_line_ports.h"
#include "ddc_time_line_stat.h"
#include "mw_msg_block.h"
#include "pdcp_time_line_stat.h"

class Ddc;
class MwTimerData;

// Layers of the time-line report (tl_blk_bitmap), in the order their columns stand.
enum ddc_tl_blk_t : uint32_t {
    DDC_TL_BLK_DDC = 0x20,
    DDC_TL_BLK_RRC = 0x10,
    DDC_TL_BLK_PDCP = 0x08,
    DDC_TL_BLK_RLC = 0x04,
    DDC_TL_BLK_MAC = 0x02,
};

// Whether the expiry tmr is that of the one-shot timer whose handle is kept in handle: a null or
// stale expiry (its timer stopped or started again while it was on its way) gets a line under
// the timer mask and has no effect. A current one takes the timer: its handle, start time and
// expiry bit (of DDC's m_timer_expired) are cleared.
bool ddc_take_timer_expiry(MwTimerData*& handle, uint32_t& start, uint32_t bit,
                           const MwTimerData* tmr, const char* name, const char* func);

// Room the column functions have in the line buffer.
#define DDC_TL_LINE_ROOM 4080
#define DDC_TL_BUF_SIZE 4096

class DdcTimer {
public:
    explicit DdcTimer(Ddc* ddc);
    virtual ~DdcTimer();

    // Routes one timer expiry and releases it. The block's read pointer is the timer's handle.
    void ReceiveHandler(MwMsgBlock* mblk);
    void rcv_timeout_t3450(const MwTimerData* tmr);
    void rcv_timeout_t3451(const MwTimerData* tmr);
    void rcv_timeout_t_ca_setup(const MwTimerData* tmr);
    void rcv_timeout_techo(const MwTimerData* tmr);
    void rcv_timeout_svc_echo(const MwTimerData* tmr);
    // The device side's session timers.
    void rcv_timeout_t3402(const MwTimerData* tmr);
    void rcv_timeout_t3410(const MwTimerData* tmr);
    void rcv_timeout_t3411(const MwTimerData* tmr);
    void timeout_callback_est_cnf(const MwTimerData* tmr);

    // The selection commands of the time line ("mt", "pt", "rt", "dt") and its period
    // ("tl_prd").
    int start_time_line_stat_mac(int argc, char** argv);
    int start_time_line_stat_pdcp(int argc, char** argv);
    int start_time_line_stat_rrc(int argc, char** argv);
    int start_time_line_stat_ddc(int argc, char** argv);
    int set_time_line_stat_period(int argc, char** argv);

    // ---- time line ----
    // Starts the period timer, or restarts it with another period (low 8 bits); with the same
    // period while it runs only a blank line comes before the next data row.
    void start_time_line_stat(uint32_t period);
    // One period: the report's rows, then the per-period counters zeroed.
    void rcv_timeout_time_line_stat();
    void init_time_line_stat_info();
    void init_time_line_stat_info_pdcp();
    void init_time_line_stat_info_rrc();
    void init_time_line_stat_info_ddc();
    void init_time_line_stat_info_mac();
    void init_time_line_stat_info_pdcp_total();
    void init_time_line_stat_info_rrc_total();
    void init_time_line_stat_info_ddc_total();
    void init_time_line_stat_info_mac_total();
    // The MAC's rows 0 to 4.
    void print_mac_time_line(char* buf, int* total_len);
    void print_mac_time_line_class(char* buf, int* total_len);
    void print_mac_time_line_item(char* buf, int* total_len);
    void print_mac_time_line_item_detail(char* buf, int* total_len);
    void print_mac_time_line_stat(char* buf, int* total_len);
    void SetTimeLinePorts(const DdcTimeLinePorts& ports) { m_tlPorts = ports; }
    const DdcTimeLinePorts& time_line_ports() const { return m_tlPorts; }

    Ddc* m_ddcInstance;
    // The selection and the period are set from the shell's thread while the "ddc" thread
    // reads them: relaxed atomic words, each changed by a single store.
    MwStatCounter<uint8_t> tl_stat_period = 1;  // s
    MwStatCounter<uint8_t> tl_title_cnt = 0;
    MwStatCounter<uint32_t> tl_mac_func_bitmap = 0;
    MwStatCounter<uint32_t> tl_rrc_func_bitmap = 0;
    MwStatCounter<uint32_t> tl_ddc_func_bitmap = 0;
    MwStatCounter<uint32_t> tl_pdcp_func_bitmap = 0;
    MwStatCounter<uint32_t> tl_blk_bitmap = 0;
    uint32_t tl_seq = 0;
    std::atomic<MwTimerData*> tl_stat_timer{nullptr};
    MwStatCounter<uint32_t> max_tl_stat_buf_len = 0;
    uint32_t log_report_interval = 1;
    uint32_t log_tl_count = 0;
    char str_time_line_stat_buf[DDC_TL_BUF_SIZE];
    mac_time_line_stat_t tl_stat_mac;
    rrc_time_line_stat_t tl_stat_rrc;
    ddc_time_line_stat_t tl_stat_ddc;
    pdcp_time_line_stat_t tl_stat_pdcp;

private:
    // The columns of the selected layers for row type.
    void print_columns(int type, char* buf, int* total_len);
    // Prints a finished row and keeps the longest.
    void put_row(char* buf, int len);
    void mac_row(int row, char* buf, int* total_len);
    int select_layer(int argc, char** argv, uint32_t blk_bit, MwStatCounter<uint32_t>& group,
                     const struct DdcTlKeyword* keywords, int n, void (*usage)());

    DdcTimeLinePorts m_tlPorts;
};
