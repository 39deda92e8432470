// Rlc: the RLC task. It serves the messages of MAC, PDCP, RRC and the timer service (each under
// the PHY mutex), keeps the list of RNTI contexts, one per (rnti, link), and the pools of the
// entities and the MAC PDU assembly. The MAC calls GetMacPDU and snd_mac_rlc_pdu_ind directly on
// the PHY thread.
#pragma once

#include <stdint.h>

#include <atomic>

#include "mw_mutex.h"
#include "mw_queue.h"
#include "mw_task.h"
#include "rlc_diag_ports.h"
#include "rlc_memory_index_pool.h"
#include "rlc_memory_pool.h"
#include "rlc_msg.h"
#include "rlc_ports.h"
#include "rlc_time_line.h"
#include "rlc_um.h"

class RlcRrc;
class RlcPdcp;
class RlcMac;
class RlcTimer;
class RlcRntiContext;
class RlcEntity;
class MwTimerData;

// One element of the context list.
struct rlc_rnti_context_t : QueueElem {
    RlcRntiContext* rnti_ctxt;
};

class Rlc : public MwTask {
public:
    // The address of the single-instance slot; creates the task (and sets gRlc) on first use.
    static Rlc** Instance();
    // Stops the thread, deletes the task and clears the slot and gRlc.
    static void ReleaseInstance();

    ~Rlc() override;

    int Create() override;
    int Delete() override { return 0; }
    int Service() override;
    int ProcessMblk(MwMsgBlock* mblk);
    int Func(MwMsgBlock* mblk) { return ProcessMblk(mblk); }

    // ---- context list (all under mutex_rnti_q) ----
    RlcRntiContext* SearchRntiContext(uint16_t rnti, uint8_t link, uint8_t is_print,
                                      const char* caller, int line);
    // Appends a new context: 0, or -1 when one for its (rnti, link) is already listed or no
    // element could be had (the caller still owns ctxt then).
    int AddRntiContext(RlcRntiContext* ctxt);
    int DeleteRntiContext(uint16_t rnti, uint8_t link);
    uint32_t GetRntiContextCount();
    void timeout_discard_timer();
    uint16_t get_rnti_context__tx_sdu(uint8_t kind);
    uint16_t get_rnti_context__retx_pdu(uint8_t kind);
    uint8_t GetSduCount(uint16_t rnti, uint8_t link);
    uint16_t GetPduCount(uint16_t rnti, uint8_t link);

    // ---- MAC entry points (PHY thread, PHY mutex held) ----
    int16_t GetMacPDU(mac_rlc_get_mpdu_req_t* req, uint8_t* buff, uint16_t buff_len,
                      uint32_t* remained_lcg_leng);
    int snd_mac_rlc_pdu_ind(uint8_t lc_type, uint16_t rnti, uint8_t link, uint8_t lc_id,
                            uint8_t* pdu, uint16_t len);

    // ---- print block, time line ----
    void RegisterPrintMask();
    // The fixed size of the task's objects the memory summary accounts for.
    static uint32_t get_instance_size() { return 618604; }
    void show_version();
    // The RLC's console commands.
    void RegisterCommand();
    // The status display: pools, one summary per context, and the full display of (rnti, link).
    void show_info(uint16_t rnti, uint8_t link, uint8_t detail);
    void show_define();
    void show_sizeof();
    // The synthetic STATUS PDU of "st" on RNTI 1's lcid-3 AM entity: 0 built, -1 refused.
    int make_test_status_pdu(uint16_t ack_sn, uint8_t num_nack, uint8_t nack_start);
    void init_time_line_stat_info_rlc();
    void init_time_line_stat_info_rlc_total();
    // The "lt" selection of the RLC's time-line column groups (tl_rlc_func_bitmap).
    int start_time_line_stat_rlc(int argc, char** argv);
    // Appends the RLC's columns of time-line row type behind the total_len characters at buf.
    void print_time_line(int type, char* buf, int* total_len);
    // The rate text of bytes counted over DDC's statistics period.
    const char* tl_rate(uint32_t bytes) const;

    // ---- neighbours ----
    const RlcPorts& ports() const { return m_ports; }
    void SetPorts(const RlcPorts& ports) { m_ports = ports; }
    const RlcDiagPorts& diag_ports() const { return m_diag; }
    void SetDiagPorts(const RlcDiagPorts& ports) { m_diag = ports; }

    RlcRrc* m_rrcInterface;
    RlcPdcp* m_pdcpInterface;
    RlcMac* m_macInterface;
    RlcTimer* m_timerInterface;
    MwTimerData* m_timer_discard;
    MwMutex* mutex_rnti_q;
    MwQueue<rlc_rnti_context_t> m_rnti_q;
    uint16_t re_establish_cnt;
    uint16_t release_cnt;
    uint16_t config_cnt;
    // The longest SDU handed to PDCP: the RLC task raises it, the console reads it.
    std::atomic<uint16_t> max_pdu_ind_len;
    RlcMemoryPool* m_pool_tx_pdu_seg;
    RlcMemoryPool* m_pool_rx_pdu_seg;
    RlcMemoryPool* m_rx_pdu_chunk_pool;
    RlcMemoryIndexPool* m_iPoolRntiSrList;
    RlcMemoryIndexPool* m_iPoolRlcLengList;
    RlcMemoryIndexPool* m_ipool_amd_pdu_param;
    RlcMemoryIndexPool* m_ipool_amd_retx_pdu;
    RlcMemoryIndexPool* m_ipool_am_retx_pdu_seg;
    RlcMemoryPool* m_um_rx_pdu_seg_pool;
    // The one UMD PDU an SPS plan fills and the MAC PDU writer writes, within one MAC PDU build.
    rlc_um_tx_pdu_buff_t _um_tx_pdu;
    uint8_t pdu_leng_buff_tmp[128];
    uint32_t tl_rlc_func_bitmap;
    rlc_time_line_stat_t tl_stat_rlc;

private:
    Rlc();
    void print_time_line_tx(int type, char* buf, int* len, const rlc_tl_stat__tx_srb1& s1,
                            const rlc_tl_stat__tx_drb1& d1, const rlc_tl_stat__tx_drb3& d3,
                            bool total);
    void print_time_line_rx(int type, char* buf, int* len, const rlc_tl_stat__rx_srb1& s1,
                            const rlc_tl_stat__rx_drb1& d1, const rlc_tl_stat__rx_drb3& d3,
                            bool total);
    uint16_t sum_over_contexts(int lcid, uint32_t (*count)(RlcEntity*));
    static Rlc* _instance;
    RlcPorts m_ports;
    RlcDiagPorts m_diag;
    // DDC's block bitmap while no DDC is wired.
    uint32_t m_tl_blk_bitmap_standin = 0;
};

extern Rlc* gRlc;

// Item size of a pool whose record an entity kind defines: the record's 32-bit size, doubled
// where pointers are 8 bytes (an upper bound, as no record is more than pointers).
constexpr uint16_t rlc_pool_item_size(uint16_t bytes32) {
    return static_cast<uint16_t>(bytes32 * sizeof(void*) / 4);
}
