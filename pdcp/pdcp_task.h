// Pdcp: the PDCP task. It serves the messages of RLC, RRC, DDC and the timer service on the
// thread "pdcp", keeps the list of device contexts, one per (rnti, link), and the allocator of
// the reorder items. Start-up wires its neighbours (PdcpPorts) and calls Create.
#pragma once

#include <stdint.h>

#include "mw_mutex.h"
#include "mw_queue.h"
#include "mw_task.h"
#include "pdcp_msg.h"
#include "pdcp_ports.h"
#include "pdcp_rnti_context.h"
#include "pdcp_time_line_stat.h"
#include "rlc_memory_pool.h"

class PdcpRrc;
class PdcpRlc;
class PdcpTimer;
class PdcpDdc;

class Pdcp : public MwTask {
public:
    // The singleton, created on first use (also published in gPdcp).
    static Pdcp* Instance();
    // Stops the thread, destroys the task and clears the singleton and gPdcp.
    static void ReleaseInstance();

    ~Pdcp() override;

    int Create() override;
    int Delete() override { return 0; }
    int Service() override;

    // ---- context list (under mutex_rnti_q) ----
    PdcpRntiContext* SearchRntiContext(uint16_t rnti, uint8_t link, uint8_t is_print,
                                       const char* func, int line);
    int DeleteRntiContext(uint16_t rnti, uint8_t link);
    uint32_t GetRntiContextCount();
    // Deletes every context with its entities (what they park is answered to DDC).
    void ReleaseAllContexts();
    // The entity of lc_id of a listed context, or null (also for lc_id 6 or more).
    static PdcpEntity* EntityOf(PdcpRntiContext* ctxt, uint32_t lc_id);

    // The on-demand data request from RLC: 0 when an entity took the block or it is gone, -1
    // when the caller is to release it.
    int rcv_sps_pdu_req(MwMsgBlock* mblk, rlc_pdcp_sps_data_req_t req);

    // ---- print block, shell, time line ----
    void RegisterPrintMask();
    void RegisterCommand();
    void print_time_line(int type, char* buf, int* total_len);
    void show_info(uint16_t rnti, uint8_t detail);
    void show_info__rnti_context(uint16_t rnti, uint8_t indent_num, uint8_t detail);
    void TestPrint();

    // The counters PDCP adds to and the time line's column-group selection.
    pdcp_time_line_stat_t& tl_stat();
    uint32_t tl_func_bitmap() const;

    // ---- neighbours ----
    const PdcpPorts& ports() const { return m_ports; }
    void SetPorts(const PdcpPorts& ports) { m_ports = ports; }

    PdcpRrc* m_rrcInterface;
    PdcpRlc* m_rlcInterface;
    PdcpTimer* m_timerInterface;
    PdcpDdc* m_ddcInterface;
    MwMutex* mutex_rnti_q;
    MwQueue<pdcp_rnti_context_t> m_rnti_q;
    RlcMemoryPool* m_reorder_pdu_pool;
    // PDCP's own counters and selection, used while the time line's are not wired.
    pdcp_time_line_stat_t tl_stat_pdcp;
    uint32_t tl_pdcp_func_bitmap;

private:
    Pdcp();
    static void shell_pdcp(void* object, int argc, char** argv);
    void show_context_line(PdcpRntiContext* ctxt);
    static Pdcp* _instance;
    PdcpPorts m_ports;
};

extern Pdcp* gPdcp;

// Books the release of an entity of the class entity_type names (the caller then deletes it).
void S_DELETE_PDCP_ENTITY(uint8_t entity_type, PdcpEntity* ptr, const char* func, int line);
