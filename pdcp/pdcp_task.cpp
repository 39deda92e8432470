/*
 * Runs the PDCP task: its creation and teardown, the dispatch of queued messages and the list of
 * device contexts. Create starts the thread, and Service then takes one block at a time and hands
 * it to the interface its source id selects. The handlers find their device through
 * SearchRntiContext and its bearer through EntityOf. mutex_rnti_q covers walking and changing the
 * list, while the contexts found are used after it is released. Teardown runs from the contexts to
 * the interfaces, because deleting entities still needs those.
 */
#include "pdcp_task.h"

#include <inttypes.h>
#include <string.h>

#include <new>

#include "mw_alloc.h"
#include "mw_print.h"
#include "pdcp_ddc.h"
#include "pdcp_drb_am.h"
#include "pdcp_drb_um.h"
#include "pdcp_print.h"
#include "pdcp_rlc.h"
#include "pdcp_rrc.h"
#include "pdcp_srb.h"
#include "pdcp_timer.h"
#include "rlc_block_check.h"

Pdcp* Pdcp::_instance = nullptr;
// Set and cleared together with _instance; reading it never creates the task.
Pdcp* gPdcp = nullptr;

namespace {

// Books an object that is already constructed, under the caller's function and line, and returns
// it so that the call can stand in an assignment.
template <typename T>
T* booked_new(T* p, const char* func, int line) {
    i_new(p, sizeof(T), __FILE__, func, line);
    return p;
}

// The counterpart of booked_new: T must be the same type, so that the size booked out equals the
// size booked in. Null is ignored.
template <typename T>
void booked_delete(T* p, const char* func, int line) {
    if (p == nullptr)
        return;
    i_delete(p, sizeof(T), func, line);
    delete p;
}

}  // namespace

Pdcp::Pdcp()
    : MwTask(MW_STYLE_QUEUE),
      m_rrcInterface(nullptr),
      m_rlcInterface(nullptr),
      m_timerInterface(nullptr),
      m_ddcInterface(nullptr),
      mutex_rnti_q(nullptr),
      m_reorder_pdu_pool(nullptr),
      tl_stat_pdcp(),
      tl_pdcp_func_bitmap(0) {
    // Each interface receives this while the task is still under construction, so their
    // constructors can keep the pointer but not rely on members set further down.
    m_rrcInterface = booked_new(new PdcpRrc(this), __func__, __LINE__);
    m_rlcInterface = booked_new(new PdcpRlc(this), __func__, __LINE__);
    m_timerInterface = booked_new(new PdcpTimer(this), __func__, __LINE__);
    m_ddcInterface = booked_new(new PdcpDdc(this), __func__, __LINE__);
    m_reorder_pdu_pool =
        booked_new(new RlcMemoryPool(sizeof(pdcp_reorder_pdu_t), 32), __func__, __LINE__);
    mutex_rnti_q = booked_new(new MwMutex, __func__, __LINE__);
    q_base_init(&m_rnti_q);
}

Pdcp::~Pdcp() {
    // Contexts first: their entities give back their reorder items and answer what they park.
    ReleaseAllContexts();
    // The mutex can go only now, since ReleaseAllContexts locks it on each pass. The rest follows
    // in reverse order of creation.
    booked_delete(mutex_rnti_q, __func__, __LINE__);
    booked_delete(m_reorder_pdu_pool, __func__, __LINE__);
    booked_delete(m_ddcInterface, __func__, __LINE__);
    booked_delete(m_timerInterface, __func__, __LINE__);
    booked_delete(m_rlcInterface, __func__, __LINE__);
    booked_delete(m_rrcInterface, __func__, __LINE__);
}

Pdcp* Pdcp::Instance() {
    if (_instance == nullptr) {
        // _instance stays null until the constructor returns, so nothing run from the constructor
        // may call Instance(): it would start building another task.
        _instance = new Pdcp();
        i_new(_instance, sizeof(Pdcp), __FILE__, __func__, __LINE__);
        gPdcp = _instance;
    }
    return _instance;
}

void Pdcp::ReleaseInstance() {
    if (_instance == nullptr)
        return;
    // The thread is stopped first, so that Service no longer runs on an object being destroyed.
    if (_instance->IsThreadRun())
        _instance->DestoryThread();
    i_delete(_instance, sizeof(Pdcp), __func__, __LINE__);
    // The pointers are cleared after the delete, so code reached from the destructor that calls
    // Instance() still gets this task and does not create a new one.
    delete _instance;
    _instance = nullptr;
    gPdcp = nullptr;
}

// Turns on the error, abnormal and RES traces; RXD, TXD and LSS are only given names here.
void Pdcp::RegisterPrintMask() {
    MwPrintMask::EnableBlk(MW_BLK_PDCP, MW_MASK_ERR | MW_MASK_ABN | PDCP_MASK_RES, "PDP");
    MwPrintMask::SetBlkMask(MW_BLK_PDCP, 1);
    MwPrintMask::SetDumpSize(MW_BLK_PDCP, 64);
    MwPrintMask::AddUserMask(MW_BLK_PDCP, PDCP_MASK_RXD, "RXD");
    MwPrintMask::AddUserMask(MW_BLK_PDCP, PDCP_MASK_TXD, "TXD");
    MwPrintMask::AddUserMask(MW_BLK_PDCP, PDCP_MASK_LSS, "LSS");
    MwPrintMask::AddUserMask(MW_BLK_PDCP, PDCP_MASK_RES, "RES");
}

int Pdcp::Create() {
    // Registered before the thread starts, so its first traces, and the one for a failed start,
    // already have their masks.
    RegisterPrintMask();
    RegisterCommand();
    if (CreateThread("pdcp", 0x10000, 75, -1) == MW_THREAD_FAIL)
        pdcp_print(MW_MASK_ERR, "%s] thread pdcp not started\n", __func__);
    return 0;
}

// Handles one message per call and returns -1 when the queue yields none. The block passes to the
// chosen handler; one from an unknown source is released here.
int Pdcp::Service() {
    MwMsgBlock* mblk = nullptr;
    if (Getq(mblk) < 0 || mblk == nullptr)
        return -1;
    switch (mblk->GetSourceID()) {
        case 2:
            m_rlcInterface->ReceiveHandler(mblk);
            break;
        case 4:
            m_rrcInterface->ReceiveHandler(mblk);
            break;
        case 5:
            m_ddcInterface->ReceiveHandler(mblk);
            break;
        case 6:
            m_timerInterface->ReceiveHandler(mblk);
            break;
        default:
            pdcp_print(MW_MASK_ABN, "%s] src=0x%x\n", "Service", mblk->GetSourceID());
            mblk->Release(__func__, __LINE__);
            break;
    }
    return 0;
}

// ---- context list ----

PdcpRntiContext* Pdcp::SearchRntiContext(uint16_t rnti, uint8_t link, uint8_t is_print,
                                         const char* func, int line) {
    PdcpRntiContext* found = nullptr;
    mutex_rnti_q->Lock();
    for (pdcp_rnti_context_t* e = m_rnti_q.first(); e != nullptr; e = m_rnti_q.next_of(e)) {
        if (e->rnti_ctxt != nullptr && e->rnti_ctxt->rnti == rnti && e->rnti_ctxt->link == link) {
            found = e->rnti_ctxt;
            break;
        }
    }
    mutex_rnti_q->UnLock();
    if (found == nullptr && is_print)
        pdcp_print(MW_MASK_ABN, "%s] r=0x%x l=%d not exist (%s:%d)\n", __func__, rnti, link, func,
                   line);
    return found;
}

// Unlinks the element under the lock and frees it afterwards: once it is off the list, no later
// walk can reach it. Returns -1 if the pair is not listed.
int Pdcp::DeleteRntiContext(uint16_t rnti, uint8_t link) {
    pdcp_rnti_context_t* found = nullptr;
    mutex_rnti_q->Lock();
    for (pdcp_rnti_context_t* e = m_rnti_q.first(); e != nullptr; e = m_rnti_q.next_of(e)) {
        if (e->rnti_ctxt != nullptr && e->rnti_ctxt->rnti == rnti && e->rnti_ctxt->link == link) {
            found = e;
            break;
        }
    }
    if (found != nullptr)
        m_rnti_q.fifo_del(found);
    mutex_rnti_q->UnLock();
    if (found == nullptr) {
        pdcp_print(MW_MASK_ABN, "%s] r=0x%x l=%d not exist\n", __func__, rnti, link);
        return -1;
    }
    pdcp_print(MW_MASK_ABN | MW_MASK_PRI, "%s] ctxt[r=0x%x l=%d] req[r=0x%x l=%d]\n", __func__,
               found->rnti_ctxt->rnti, found->rnti_ctxt->link, rnti, link);
    // The context is booked out and then deleted, while its list element goes through s_free; the
    // context goes first because it is reached through the element.
    s_delete(found->rnti_ctxt, sizeof(PdcpRntiContext), __func__, __LINE__);
    delete found->rnti_ctxt;
    s_free(found, sizeof(*found), __func__, __LINE__);
    return 0;
}

uint32_t Pdcp::GetRntiContextCount() {
    MwLockGuard hold(*mutex_rnti_q);
    return static_cast<uint32_t>(m_rnti_q.count());
}

// Takes the head again on each pass until the list is empty, so two contexts need three passes.
// The lock is dropped before delete_entity and DeleteRntiContext, as both take it themselves. The
// head is also the first match for its own rnti and link, so each pass removes the context whose
// entities it has just deleted.
void Pdcp::ReleaseAllContexts() {
    for (;;) {
        mutex_rnti_q->Lock();
        pdcp_rnti_context_t* elem = m_rnti_q.first();
        mutex_rnti_q->UnLock();
        if (elem == nullptr)
            break;
        PdcpRntiContext* ctxt = elem->rnti_ctxt;
        for (int lc = 0; lc < PDCP_MAX_LCID; lc++)
            m_rrcInterface->delete_entity(ctxt, lc);
        DeleteRntiContext(ctxt->rnti, ctxt->link);
    }
}

PdcpEntity* Pdcp::EntityOf(PdcpRntiContext* ctxt, uint32_t lc_id) {
    // lc_id is unsigned, so one upper bound covers every bad index.
    if (ctxt == nullptr || lc_id >= static_cast<uint32_t>(PDCP_MAX_LCID))
        return nullptr;
    return ctxt->entity[lc_id];
}

// ---- on-demand data from RLC ----

int Pdcp::rcv_sps_pdu_req(MwMsgBlock* mblk, rlc_pdcp_sps_data_req_t req) {
    // Every check that returns -1 comes before AllocParam and the counters, so the caller gets
    // back an untouched block and a refused request is not counted.
    PdcpRntiContext* ctxt = SearchRntiContext(req.rnti, req.link, 1, __func__, __LINE__);
    if (ctxt == nullptr)
        return -1;
    // The data must start at the fixed offset and leave headroom for the PDCP header.
    if (req.data_offset != PDCP_DATA_OFFSET || pdcp_headroom(mblk) < PDCP_HEADER_LEN) {
        pdcp_print(MW_MASK_ABN, "%s] r=0x%x l=%d ebid=%d data_offset !=4 \n", __func__, req.rnti,
                   req.link, req.eb_id);
        return -1;
    }
    if (req.eb_id > PDCP_MAX_EB_ID) {
        pdcp_print(MW_MASK_ABN, "%s] r=0x%x l=%d ebid=%d(max=%d) \n", __func__, req.rnti, req.link,
                   req.eb_id, PDCP_MAX_EB_ID);
        return -1;
    }
    if (req.lc_id != PDCP_ON_DEMAND_LCID) {
        pdcp_print(MW_MASK_ABN, "%s] r=0x%x l=%d ebid=%d lcid=%d != %d\n", __func__, req.rnti,
                   req.link, req.eb_id, req.lc_id, PDCP_ON_DEMAND_LCID);
        return -1;
    }
    PdcpEntity* e = EntityOf(ctxt, req.lc_id);
    if (e == nullptr) {
        pdcp_print(MW_MASK_ABN, "%s] r=0x%x l=%d lcid=%d not exist\n", __func__, req.rnti, req.link,
                   req.lc_id);
        return -1;
    }
    pdcp_time_line_stat_t& tl = tl_stat();
    // Counted before the record is allocated, so a request lost at that step is still included.
    tl.tx_drb1.sps_rcv_cnt++;
    tl.total_tx_drb1.sps_rcv_cnt++;
    // Gives the block the record of a DDC data request, so on-demand data enters the entity
    // through the same rcv_pdu_req. req was passed by value and does not depend on the block's old
    // record.
    auto* data = static_cast<ddc_pdcp_data_req_t*>(
        mblk->AllocParam(sizeof(ddc_pdcp_data_req_t), __func__, __LINE__));
    if (__chk_mblk_param_null_f(mblk, data, __func__) != 0)
        return 0;  // released by the check
    // Fields not copied below reach the entity as zero.
    memset(data, 0, sizeof(*data));
    data->rnti = req.rnti;
    data->link = req.link;
    data->eb_id = req.eb_id;
    data->report_msg_type = req.report_msg_type;
    data->data_offset = req.data_offset;
    // Keeps the low 8 bits: 260 becomes 4.
    data->eb_sn = static_cast<uint8_t>(req.eb_sn);
    data->data_leng = req.data_leng;
    data->svc_id = req.svc_id;
    e->rcv_pdu_req(mblk);
    return 0;
}

// ---- time line ----

pdcp_time_line_stat_t& Pdcp::tl_stat() {
    // Chosen on every call, so counters wired through SetPorts take effect at once; a reference
    // kept from before would still point at the old ones.
    return m_ports.tl_stat != nullptr ? *m_ports.tl_stat : tl_stat_pdcp;
}

uint32_t Pdcp::tl_func_bitmap() const {
    return m_ports.tl_func_bitmap != nullptr ? m_ports.tl_func_bitmap->load() : tl_pdcp_func_bitmap;
}

void Pdcp::TestPrint() {
    mw_printf(" [%s][%d]\n", __func__, 100);
}

// The size is picked by class because ptr has the base type, whose sizeof would not match the
// object. ptr is not dereferenced, and an unknown type is traced without booking anything.
void S_DELETE_PDCP_ENTITY(uint8_t entity_type, PdcpEntity* ptr, const char* func, int line) {
    switch (entity_type) {
        case pdpc_entity__srb:
            s_delete(ptr, sizeof(PdcpSrb), func, line);
            break;
        case pdpc_entity__drb_am:
            s_delete(ptr, sizeof(PdcpDrbAm), func, line);
            break;
        case pdpc_entity__drb_um:
            s_delete(ptr, sizeof(PdcpDrbUm), func, line);
            break;
        default:
            pdcp_print(MW_MASK_ABN, "%s] entity_type=%d ptr=0x%" PRIxPTR " (%s:%d)\n", __func__,
                       entity_type, reinterpret_cast<uintptr_t>(ptr), func, line);
            break;
    }
}
