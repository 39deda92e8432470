/*
 * Runs the RLC layer as one queue-fed task. Service takes a message from the queue and ProcessMblk
 * hands it to the MAC, PDCP, RRC or timer interface by its source id. Received MAC data joins that
 * queue through snd_mac_rlc_pdu_ind, while GetMacPDU builds data to send directly in the caller's
 * thread. Both directions work on contexts keyed by rnti and link, kept in a list that
 * mutex_rnti_q guards. Instance must build the object before Create starts the thread, and
 * ReleaseInstance stops the thread before it deletes the object.
 */
#include "rlc.h"

#include <string.h>

#include <new>

#include "mw_alloc.h"
#include "mw_block_pool.h"
#include "rlc_block_check.h"
#include "rlc_entity.h"
#include "rlc_mac.h"
#include "rlc_pdcp.h"
#include "rlc_print.h"
#include "rlc_rnti_context.h"
#include "rlc_rrc.h"
#include "rlc_sdu_buff.h"
#include "rlc_text.h"
#include "rlc_timer.h"

// Both pointers name the same object: Instance sets them and ReleaseInstance clears them.
Rlc* Rlc::_instance = nullptr;
Rlc* gRlc = nullptr;

namespace {

// Reports a new object to i_new and returns the same pointer, so a creation stays one expression.
// The caller passes func and line because __func__ and __LINE__ used in here would name this
// helper.
template <typename T>
T* booked_new(T* p, const char* func, int line) {
    i_new(p, sizeof(T), __FILE__, func, line);
    return p;
}

// The names of the RLC block's user masks, from bit 31 down.
const char* const g_rlcUserMask[] = {"NTP", "NTI", "NRP", "NRI", "RTP", "RTI", "RRP",
                                     "RRI", "SPP", "SPI", "PLP", "ROD", "PMP", "GPL",
                                     "TBS", "RTQ", "RES", "PNR", "SPS", "RAS"};

}  // namespace

// The interfaces receive this while the list mutex and the pools do not exist yet, so their
// constructors must not use them.
Rlc::Rlc()
    : MwTask(MW_STYLE_QUEUE),
      m_rrcInterface(nullptr),
      m_pdcpInterface(nullptr),
      m_macInterface(nullptr),
      m_timerInterface(nullptr),
      m_timer_discard(nullptr),
      mutex_rnti_q(nullptr),
      re_establish_cnt(0),
      release_cnt(0),
      config_cnt(0),
      max_pdu_ind_len(0),
      _um_tx_pdu(),
      pdu_leng_buff_tmp(),
      tl_rlc_func_bitmap(0),
      tl_stat_rlc() {
    m_rrcInterface = booked_new(new RlcRrc(this), __func__, __LINE__);
    m_pdcpInterface = booked_new(new RlcPdcp(this), __func__, __LINE__);
    m_macInterface = booked_new(new RlcMac(this), __func__, __LINE__);
    m_timerInterface = booked_new(new RlcTimer(this), __func__, __LINE__);
    mutex_rnti_q = booked_new(new MwMutex, __func__, __LINE__);
    q_base_init(&m_rnti_q);
    init_time_line_stat_info_rlc_total();
    // The item size is the larger of the structure and rlc_pool_item_size(32), so an item has room
    // for either.
    m_pool_tx_pdu_seg =
        booked_new(new RlcMemoryPool(sizeof(rlc_tm_pdu_seg_t) > rlc_pool_item_size(32)
                                         ? sizeof(rlc_tm_pdu_seg_t)
                                         : rlc_pool_item_size(32),
                                     0),
                   __func__, __LINE__);
    m_pool_rx_pdu_seg =
        booked_new(new RlcMemoryPool(rlc_pool_item_size(28), 0), __func__, __LINE__);
    m_rx_pdu_chunk_pool =
        booked_new(new RlcMemoryPool(rlc_pool_item_size(24), 0), __func__, __LINE__);
    m_iPoolRntiSrList = booked_new(new RlcMemoryIndexPool(sizeof(rlc_rnti_sr__item_info_t), 12),
                                   __func__, __LINE__);
    m_iPoolRlcLengList = booked_new(new RlcMemoryIndexPool(sizeof(rlc_pdu_list__item_info_t), 20),
                                    __func__, __LINE__);
    m_ipool_amd_pdu_param =
        booked_new(new RlcMemoryIndexPool(rlc_pool_item_size(32), 20), __func__, __LINE__);
    m_ipool_amd_retx_pdu =
        booked_new(new RlcMemoryIndexPool(rlc_pool_item_size(24), 20), __func__, __LINE__);
    m_ipool_am_retx_pdu_seg =
        booked_new(new RlcMemoryIndexPool(rlc_pool_item_size(32), 40), __func__, __LINE__);
    m_um_rx_pdu_seg_pool =
        booked_new(new RlcMemoryPool(rlc_pool_item_size(24), 0), __func__, __LINE__);
}

Rlc::~Rlc() {
    // Contexts first: their entities give their records back to the pools below.
    for (;;) {
        // The mutex is held only to unlink an element. The context is deleted after the unlock, so
        // its destructor runs without the list locked.
        mutex_rnti_q->Lock();
        rlc_rnti_context_t* elem = m_rnti_q.fifo_get();
        mutex_rnti_q->UnLock();
        if (elem == nullptr)
            break;
        delete elem->rnti_ctxt;
        s_free(elem, sizeof(*elem), __func__, __LINE__);
    }
    // From here on everything is deleted in the reverse order of its creation.
    delete m_um_rx_pdu_seg_pool;
    delete m_ipool_am_retx_pdu_seg;
    delete m_ipool_amd_retx_pdu;
    delete m_ipool_amd_pdu_param;
    delete m_iPoolRlcLengList;
    delete m_iPoolRntiSrList;
    delete m_rx_pdu_chunk_pool;
    delete m_pool_rx_pdu_seg;
    delete m_pool_tx_pdu_seg;
    delete mutex_rnti_q;
    delete m_timerInterface;
    delete m_macInterface;
    delete m_pdcpInterface;
    delete m_rrcInterface;
}

// Returns the address of the static pointer, not a copy, so a caller that keeps the result sees
// null after ReleaseInstance. The first call creates the object and should be over before other
// threads call in.
Rlc** Rlc::Instance() {
    if (_instance == nullptr) {
        _instance = new Rlc();
        i_new(_instance, sizeof(Rlc), __FILE__, __func__, __LINE__);
        // Set only once the constructor has returned, so code run by the constructor cannot reach
        // the object through gRlc.
        gRlc = _instance;
    }
    return &_instance;
}

// Does nothing without an instance. Otherwise the thread ends first, so no message is being
// handled while the discard timer and then the contexts go away. Both global pointers stay set
// until the destructor has finished.
void Rlc::ReleaseInstance() {
    if (_instance == nullptr)
        return;
    if (_instance->IsThreadRun())
        _instance->DestoryThread();
    if (_instance->m_timer_discard != nullptr) {
        _instance->StopTimer(_instance->m_timer_discard);
        _instance->m_timer_discard = nullptr;
    }
    i_delete(_instance, sizeof(Rlc), __func__, __LINE__);
    delete _instance;
    _instance = nullptr;
    gRlc = nullptr;
}

void Rlc::RegisterPrintMask() {
    MwPrintMask::SetBlkMask(MW_BLK_RLC, 1);
    MwPrintMask::EnableBlk(MW_BLK_RLC, MW_MASK_ALL, "RLC");
    MwPrintMask::SetDumpSize(MW_BLK_RLC, 64);
    // The bit moves down one place per name: NTP gets 0x80000000, NTI 0x40000000 and the
    // twentieth, RAS, 0x1000. A name inserted in the middle of the table would shift the bits of
    // those after it.
    uint32_t bit = 0x80000000u;
    for (const char* name : g_rlcUserMask) {
        MwPrintMask::AddUserMask(MW_BLK_RLC, static_cast<int32_t>(bit), name);
        bit >>= 1;
    }
}

// Masks and commands are registered before the thread starts, so they are in place for its first
// message. The result is 0 even if the thread did not start; that case shows only in the log.
int Rlc::Create() {
    show_version();
    RegisterPrintMask();
    RegisterCommand();
    if (CreateThread("rlc", 0x10000, 85, -1) == MW_THREAD_FAIL)
        rlc_print(MW_MASK_ERR, "%s] thread rlc not started\n", __func__);
    m_timerInterface->start_discard_timer();
    return 0;
}

// Handles one message per call and returns -1 if the queue gave none.
int Rlc::Service() {
    MwMsgBlock* mblk = nullptr;
    if (Getq(mblk) < 0 || mblk == nullptr)
        return -1;
    // The mutex is optional. The pointer is read once, so the unlock meets the same mutex as the
    // lock even if the port changes while the message is handled.
    MwMutex* phy_mutex = m_ports.phy_mutex;
    if (phy_mutex != nullptr)
        phy_mutex->Lock();
    ProcessMblk(mblk);
    if (phy_mutex != nullptr)
        phy_mutex->UnLock();
    return 0;
}

// A block from a known source is left to that interface's handler. Only a block from an unknown
// source is released here, and the result is then still 0.
int Rlc::ProcessMblk(MwMsgBlock* mblk) {
    if (mblk == nullptr)
        return -1;
    switch (mblk->GetSourceID()) {
        case 1:
            m_macInterface->ReceiveHandler(mblk);
            break;
        case 3:
            m_pdcpInterface->ReceiveHandler(mblk);
            break;
        case 4:
            m_rrcInterface->ReceiveHandler(mblk);
            break;
        case 6:
            m_timerInterface->ReceiveHandler(mblk);
            break;
        default:
            rlc_print(MW_MASK_ABN, "%s] src=0x%x\n", __func__, mblk->GetSourceID());
            mblk->Release(__func__, __LINE__);
            break;
    }
    return 0;
}

// ---- context list ----

RlcRntiContext* Rlc::SearchRntiContext(uint16_t rnti, uint8_t link, uint8_t is_print,
                                       const char* caller, int line) {
    // The rnti alone is not enough: the same rnti may be listed once per link. The pointer is
    // returned after the unlock, so it stays valid only as long as nobody deletes that context.
    // Callers that expect a miss pass is_print as 0 to keep the log quiet.
    RlcRntiContext* found = nullptr;
    mutex_rnti_q->Lock();
    for (rlc_rnti_context_t* e = m_rnti_q.first(); e != nullptr; e = m_rnti_q.next_of(e)) {
        if (e->rnti_ctxt != nullptr && e->rnti_ctxt->rnti == rnti && e->rnti_ctxt->link == link) {
            found = e->rnti_ctxt;
            break;
        }
    }
    mutex_rnti_q->UnLock();
    if (found == nullptr && is_print) {
        rlc_print(MW_MASK_ABN, "%s] r=0x%x l=%s not exist (%s:%d)\n", __func__, rnti,
                  get_rlc_link(link), caller, line);
    }
    return found;
}

// On success the list owns ctxt, and DeleteRntiContext or the destructor deletes it. On -1, for
// null, a duplicate or failed memory, it stays with the caller.
int Rlc::AddRntiContext(RlcRntiContext* ctxt) {
    if (ctxt == nullptr)
        return -1;
    if (SearchRntiContext(ctxt->rnti, ctxt->link, 0, __func__, __LINE__) != nullptr) {
        rlc_print(MW_MASK_ABN, "%s] r=0x%x l=%s already listed\n", __func__, ctxt->rnti,
                  get_rlc_link(ctxt->link));
        return -1;
    }
    void* mem = s_malloc(sizeof(rlc_rnti_context_t), __func__, __LINE__);
    if (mem == nullptr) {
        rlc_print(MW_MASK_ERR, "%s] s_MAlloc(rlc_rnti_context_t)\n", __func__);
        return -1;
    }
    // s_malloc gives raw memory, so the element is constructed in place before it is linked. It
    // must go back through s_free with the same size, not through delete.
    rlc_rnti_context_t* elem = new (mem) rlc_rnti_context_t();
    elem->rnti_ctxt = ctxt;
    mutex_rnti_q->Lock();
    m_rnti_q.fifo_put(elem);
    mutex_rnti_q->UnLock();
    return 0;
}

// Returns -1 if no context matches both rnti and link. After success any pointer an earlier search
// gave for this context is invalid.
int Rlc::DeleteRntiContext(uint16_t rnti, uint8_t link) {
    rlc_rnti_context_t* found = nullptr;
    mutex_rnti_q->Lock();
    for (rlc_rnti_context_t* e = m_rnti_q.first(); e != nullptr; e = m_rnti_q.next_of(e)) {
        if (e->rnti_ctxt != nullptr && e->rnti_ctxt->rnti == rnti && e->rnti_ctxt->link == link) {
            found = e;
            break;
        }
    }
    // Unlinking under the mutex hides the context from searches and timer sweeps, so it can be
    // deleted after the unlock without holding up the list.
    if (found != nullptr)
        m_rnti_q.fifo_del(found);
    mutex_rnti_q->UnLock();
    if (found == nullptr) {
        rlc_print(MW_MASK_ABN, "%s] r=0x%x not exist\n", __func__, rnti);
        return -1;
    }
    // The context's destructor stops its timers and deletes what it still holds.
    delete found->rnti_ctxt;
    s_free(found, sizeof(*found), __func__, __LINE__);
    return 0;
}

uint32_t Rlc::GetRntiContextCount() {
    MwLockGuard hold(*mutex_rnti_q);
    return static_cast<uint32_t>(m_rnti_q.count());
}

void Rlc::timeout_discard_timer() {
    // The mutex is held for the whole sweep, so DeleteRntiContext cannot remove a context in the
    // middle of it. The contexts' handlers must leave the list alone, because next_of(e) is read
    // after they return.
    MwLockGuard hold(*mutex_rnti_q);
    for (rlc_rnti_context_t* e = m_rnti_q.first(); e != nullptr; e = m_rnti_q.next_of(e)) {
        if (e->rnti_ctxt != nullptr)
            e->rnti_ctxt->timeout_discard_timer();
    }
}

// Sum of count over the entities on lcid of every context, kept within 16 bits.
uint16_t Rlc::sum_over_contexts(int lcid, uint32_t (*count)(RlcEntity*)) {
    // A negative lcid is how the callers mark a kind without a channel, and the sum is then 0.
    // There is no upper check: lcid must be a valid index of entity[].
    if (lcid < 0)
        return 0;
    uint32_t sum = 0;
    MwLockGuard hold(*mutex_rnti_q);
    for (rlc_rnti_context_t* e = m_rnti_q.first(); e != nullptr; e = m_rnti_q.next_of(e)) {
        RlcEntity* ent = e->rnti_ctxt != nullptr ? e->rnti_ctxt->entity[lcid] : nullptr;
        if (ent != nullptr)
            sum += count(ent);
    }
    // Too large a sum stops at the limit instead of wrapping: 70000 gives 65535, not 4464.
    return static_cast<uint16_t>(sum > 0xFFFF ? 0xFFFF : sum);
}

// Kind 1 counts the SDUs on lcid 3 and kind 3 those on lcid 5; other kinds give 0.
uint16_t Rlc::get_rnti_context__tx_sdu(uint8_t kind) {
    return sum_over_contexts(kind == 1   ? 3
                             : kind == 3 ? 5
                                         : -1,
                             [](RlcEntity* ent) { return ent->GetTxSduCount(); });
}

// The kinds map differently here than for SDUs: 0 means lcid 1 and 1 means lcid 3; others give 0.
uint16_t Rlc::get_rnti_context__retx_pdu(uint8_t kind) {
    return sum_over_contexts(kind == 0   ? 1
                             : kind == 1 ? 3
                                         : -1,
                             [](RlcEntity* ent) { return ent->GetRetxPduCount(); });
}

uint8_t Rlc::GetSduCount(uint16_t rnti, uint8_t link) {
    RlcRntiContext* ctxt = SearchRntiContext(rnti, link, 1, __func__, __LINE__);
    if (ctxt == nullptr)
        return 0;
    // Only the low 8 bits are returned, so 300 waiting SDUs are reported as 44.
    uint8_t cnt = static_cast<uint8_t>(ctxt->get_tx_sdu_count() & 0xFF);
    rlc_print(MW_MASK_TST, "%s] r=0x%x l=%s sdu_cnt=%d\n", __func__, rnti, get_rlc_link(link), cnt);
    return cnt;
}

uint16_t Rlc::GetPduCount(uint16_t rnti, uint8_t link) {
    RlcRntiContext* ctxt = SearchRntiContext(rnti, link, 1, __func__, __LINE__);
    if (ctxt == nullptr)
        return 0;
    // This is the sdu_cnt stored in lcg_on_demand, not a count taken now. An unknown context also
    // gives 0.
    uint16_t cnt = ctxt->lcg_on_demand.sdu_cnt;
    rlc_print(MW_MASK_TST, "%s] r=0x%x l=%s sdu_cnt=%d\n", __func__, rnti, get_rlc_link(link), cnt);
    return cnt;
}

// ---- MAC entry points ----

int16_t Rlc::GetMacPDU(mac_rlc_get_mpdu_req_t* req, uint8_t* buff, uint16_t buff_len,
                       uint32_t* remained_lcg_leng) {
    // Returns the number of bytes put into buff, or 0 if there is nothing to send or the request
    // is refused.
    if (req == nullptr || buff == nullptr)
        return 0;
    RlcRntiContext* ctxt = SearchRntiContext(req->rnti, req->link_dir, 1, __func__, __LINE__);
    if (ctxt != nullptr) {
        // MakeMacPdu is not told the buffer's length, so a buffer shorter than tb_size must be
        // turned away here.
        if (buff_len < req->tb_size) {
            rlc_print(MW_MASK_ABN, "%s] r=0x%x l=%d tb_size=%d buff_len=%d\n", __func__, req->rnti,
                      req->link_dir, req->tb_size, buff_len);
            return 0;
        }
        uint8_t pdu_cnt = 0;
        uint32_t remained = 0;
        int16_t len = ctxt->MakeMacPdu(req, buff, &remained, &pdu_cnt);
        // Written only on this path. With no context or too short a buffer the caller's value
        // stays as it was.
        if (remained_lcg_leng != nullptr)
            *remained_lcg_leng = remained;
        if (len > 0)
            tl_stat_rlc.snd_mpdu_bytes += len;
        return len;
    }
    // Without a context, an rnti of 1002 or more still gets an answer: with tb_size 100 one byte
    // is written and 1 is returned, and the rest of the buffer is untouched. A lower rnti gets 0.
    if (req->rnti >= 1002 && req->tb_size > 0 && buff_len >= 1) {
        // A padding subheader that ends the MAC PDU.
        buff[0] = 0x3F;
        rlc_mix_print(RLC_MASK_PMP, buff, 1, "%s] MAC-SUBHDR r=0x%x l=%s", __func__, req->rnti,
                      get_rlc_link(req->link_dir));
        return 1;
    }
    return 0;
}

int Rlc::snd_mac_rlc_pdu_ind(uint8_t lc_type, uint16_t rnti, uint8_t link, uint8_t lc_id,
                             uint8_t* pdu, uint16_t len) {
    // Copies the PDU into a message block, so the MAC may reuse its buffer on return. The result
    // is 0 on every path, also when the PDU is dropped.
    if (pdu == nullptr)
        return 0;
    // An overlong PDU is printed and then forwarded like any other.
    if (len > RLC_MAX_UL_PDU_LEN) {
        mw_mix_print(MW_BLK_RLC, RLC_MASK_RAS, "%s] lc_type=%d r=0x%x lcid=%d len=%d max=%d", pdu,
                     len, __func__, lc_type, rnti, lc_id, len, RLC_MAX_UL_PDU_LEN);
    }
    // The distance from the last 4-byte boundary, 0 to 3: an address ending in 6 gives 2.
    const uint8_t offset = static_cast<uint8_t>(reinterpret_cast<uintptr_t>(pdu) & 3u);
    // The 4 extra bytes leave room for the largest offset: with len 10 and offset 2 the data takes
    // bytes 2 to 11 of 14.
    MwMsgBlock* mblk =
        MwMsgBlockPool::Instance()->Assign(__func__, __LINE__, MDB_ALLOC, len + 4, true);
    if (__chk_mblk_null_f(mblk, __func__) != 0)
        return 0;
    auto* ind = static_cast<mac_rlc_pdu_ind_t*>(
        mblk->AllocParam(sizeof(mac_rlc_pdu_ind_t), __func__, __LINE__));
    if (__chk_mblk_param_null_f(mblk, ind, __func__) != 0)
        return 0;
    mblk->SetMsgID(MAC_RLC_PDU_IND);
    ind->rnti = rnti;
    ind->link = link;
    ind->lc_type = lc_type;
    ind->lc_id = lc_id;
    ind->pdu_offset = offset;
    ind->pdu_leng = len;
    // The data starts at the PDU's own offset modulo 4, so the entities read it as the MAC laid
    // it out; the bytes in front of it are never read (they may lie outside the MAC's buffer).
    mblk->wr_ptr(offset);
    mblk->rd_ptr(offset);
    memcpy(mblk->wr_ptr(), pdu, len);
    // Moving the write pointer past the copy makes the block's readable part exactly len bytes
    // long.
    mblk->wr_ptr(len);
    tl_stat_rlc.rcv_mpdu_bytes += len;
    rlc_mix_print(MW_MASK_PRI, mblk->rd_ptr(), len,
                  "-> MAC_RLC_PDU_IND lc_type=%d r=0x%x lcid=%d len=%d offset=%d", lc_type, rnti,
                  lc_id, len, offset);
    Rlc* self = *Instance();
    // A refused block still belongs to this method and is released here. After a successful Put
    // the task's thread may already be using it, so it must not be touched again.
    if (self->Put(mblk) < 0) {
        rlc_print(MW_MASK_ERR, "%s] put refused r=0x%x lcid=%d\n", __func__, rnti, lc_id);
        mblk->Release(__func__, __LINE__);
    }
    return 0;
}

// ---- time line ----

void Rlc::init_time_line_stat_info_rlc() {
    // Clears the counters of the current interval and leaves the total_ fields alone, so it can be
    // called again and again without losing the totals.
    tl_stat_rlc.tx_srb1 = {};
    tl_stat_rlc.tx_drb1 = {};
    tl_stat_rlc.tx_drb3 = {};
    tl_stat_rlc.rx_srb1 = {};
    tl_stat_rlc.rx_drb1 = {};
    tl_stat_rlc.rx_drb3 = {};
    tl_stat_rlc.snd_mpdu_bytes = 0;
    tl_stat_rlc.rcv_mpdu_bytes = 0;
}

// Clears the running totals and the ARQ result counts, none of which the interval reset touches. A
// full restart of the statistics needs both methods.
void Rlc::init_time_line_stat_info_rlc_total() {
    tl_stat_rlc.total_tx_srb1 = {};
    tl_stat_rlc.total_tx_drb1 = {};
    tl_stat_rlc.total_tx_drb3 = {};
    tl_stat_rlc.total_rx_srb1 = {};
    tl_stat_rlc.total_rx_drb1 = {};
    tl_stat_rlc.total_rx_drb3 = {};
    tl_stat_rlc.tx_arq_result__total_cnt = 0;
    tl_stat_rlc.tx_arq_result__fail_cnt = 0;
}
