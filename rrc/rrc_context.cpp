/*
 * Keeps the RRC's record of a device link and the smaller records around it: bearers, SPS
 * allocations, failed meters, timers, device history and temporary C-RNTI contexts. A context owns
 * its tables, whose entries are made and freed through new_semi and delete_semi, so a null slot
 * means a free one. Child contexts are merely queued and belong to someone else. Callers add a
 * bearer, fill in its ids and then rely on the lookups and id allocators, which read those ids
 * back. Destroying a context stops its timers before its records are freed, and the print-outs
 * walk the same tables without changing them.
 */
#include "rrc_context.h"

#include <stdio.h>
#include <string.h>

#include <new>

#include "mw_alloc.h"
#include "mw_print.h"
#include "mw_timer.h"
#include "rrc.h"
#include "rrc_print.h"
#include "rrc_text.h"

namespace {

const char* link_text(uint8_t link) {
    return link == 0 ? "mst" : (link == 1 ? "slv" : "unknown");
}

// The record of id, booked in the semi-static kind; null (with the red line) when memory fails.
template <typename T>
T* new_semi(const char* func, int line) {
    // The nothrow form turns a failed allocation into null instead of an exception, so callers
    // must test the result. The booking comes after that test, so a failure leaves no entry.
    T* p = new (std::nothrow) T();
    if (__chk_new_null(p, func) != 0)
        return nullptr;
    s_new(p, sizeof(T), func, line);
    return p;
}

// Takes the pointer by reference so that the table slot itself becomes null and can be used again.
// Null is accepted, which lets callers sweep whole tables. The booking is taken back with the same
// sizeof(T) that new_semi booked.
template <typename T>
void delete_semi(T*& p, const char* func, int line) {
    if (p == nullptr)
        return;
    s_delete(p, sizeof(T), func, line);
    delete p;
    p = nullptr;
}

bool lcid_in_table(uint32_t lcid) {
    // Valid ids run from 0 to RRC_MAX_RADIO_BEARER - 1. The comparison is unsigned, so a signed id
    // must be tested for being negative before it is converted.
    return lcid < static_cast<uint32_t>(RRC_MAX_RADIO_BEARER);
}

}  // namespace

// The width is clamped to 0..RRC_MAX_INDENT before it is used. The terminator goes to index n, so
// text needs room for RRC_MAX_INDENT + 1 characters.
RrcIndent::RrcIndent(int n) {
    if (n < 0)
        n = 0;
    if (n > RRC_MAX_INDENT)
        n = RRC_MAX_INDENT;
    memset(text, ' ', static_cast<size_t>(n));
    text[n] = '\0';
}

RrcTimeText::RrcTimeText(uint32_t t) {
    // The time is packed: bits 20 to 29, bits 16 to 19 and the low 16 bits are printed in decimal.
    // For example 0x01230045 gives 0x012, 3 and 0x45, printed as "018.3.0069".
    snprintf(text, sizeof(text), "%03u.%u.%04u", (t >> 20) & 0x3FFu, (t >> 16) & 0xFu, t & 0xFFFFu);
}

// ---------------------------------------------------------------------------------------------
// Bearers and SPS records.
// ---------------------------------------------------------------------------------------------

RadioBearer::RadioBearer() {}

// Gives the frames of the first and last slot groups in table order, not the smallest and largest.
// A period that wraps can therefore yield a start above its end. Both are -1 when the bearer has
// no slot group.
void RadioBearer::get_sps_duration(int16_t& start_fr, int16_t& end_fr) const {
    if (m_numOfSlotGroup == 0) {
        start_fr = -1;
        end_fr = -1;
        return;
    }
    // The count is limited to the table size, so a larger m_numOfSlotGroup cannot index past
    // m_rsc_block.
    const int last = m_numOfSlotGroup <= RRC_MAX_SLOT_GROUP ? m_numOfSlotGroup : RRC_MAX_SLOT_GROUP;
    start_fr = static_cast<int16_t>(m_rsc_block[0].frame);
    end_fr = static_cast<int16_t>(m_rsc_block[last - 1].frame);
}

void TierSPSInfo::show(int indent_num, uint8_t is_main_tier) const {
    const RrcIndent ind(indent_num);
    // m_last_sf_slot holds the slot in bit 0 and the subframe in the four bits above it: 0x13
    // prints as sf=9 sl=1.
    mw_printf("%s r=0x%x mcs=%d slot_num=%d blk_num=%d last(sfn=%d sps=%d sf=%d sl=%d)\n", ind.text,
              m_dev_rnti, m_sps_mcs, m_total_num_slot, m_num_of_slot_block, m_last_sfn,
              m_last_sps_frame, (m_last_sf_slot >> 1) & 0xF, m_last_sf_slot & 1);
    for (int i = 0; i < m_num_of_slot_block && i < RRC_MAX_SLOT_GROUP; ++i) {
        const rsc_block_t& b = m_slot_block[i];
        // sf_slot_ca packs three values: the subframe from bit 4 up, the slot in bit 3 and the
        // last number in bits 0 to 2. For example 0x5A prints as 5/1/2.
        mw_printf("\t %s [%d] %s %4d/%2d/%d/%d num=%d\n", ind.text, i, is_main_tier ? "M" : "R",
                  b.frame, b.sf_slot_ca >> 4, (b.sf_slot_ca >> 3) & 1, b.sf_slot_ca & 7,
                  b.num_of_slot);
    }
}

// The tiers belong to this record, so deleting a meter's SPS record frees them as well; pointers
// taken from tier_info must not outlive it.
MeterSPSInfo::~MeterSPSInfo() {
    for (TierSPSInfo*& t : tier_info)
        delete_semi(t, __func__, __LINE__);
}

// An occupied slot is refused rather than replaced, so null can mean a bad index, a tier already
// there or no memory. m_tier_num is not changed here and must be set by the caller.
TierSPSInfo* MeterSPSInfo::AddTier(int index) {
    if (index < 0 || index >= RRC_MAX_TIER || tier_info[index] != nullptr)
        return nullptr;
    tier_info[index] = new_semi<TierSPSInfo>(__func__, __LINE__);
    return tier_info[index];
}

// Walks the tiers in index order and their blocks in table order: the first block met sets the
// start and each later one moves the end. With no block the result is -1 and 0, so it is the start
// that tells an empty record.
void MeterSPSInfo::get_sps_duration(int16_t& start_fr, int16_t& end_fr) const {
    start_fr = -1;
    end_fr = 0;
    bool first = true;
    // Both counts are limited to their array sizes before they are used as loop bounds. Tiers
    // beyond m_tier_num are ignored even if their slot is filled.
    const int tiers = m_tier_num <= RRC_MAX_TIER ? m_tier_num : RRC_MAX_TIER;
    for (int i = 0; i < tiers; ++i) {
        const TierSPSInfo* t = tier_info[i];
        if (t == nullptr)
            continue;
        const int blocks = t->m_num_of_slot_block <= RRC_MAX_SLOT_GROUP ? t->m_num_of_slot_block
                                                                        : RRC_MAX_SLOT_GROUP;
        for (int b = 0; b < blocks; ++b) {
            if (first) {
                start_fr = static_cast<int16_t>(t->m_slot_block[b].frame);
                first = false;
            }
            end_fr = static_cast<int16_t>(t->m_slot_block[b].frame);
        }
    }
}

void MeterSPSInfo::show(int indent_num) const {
    mw_printf("%s ebid=%d meterID=0x%x tier_num=%d\n", RrcIndent(indent_num).text, m_ebid,
              m_meterID, m_tier_num);
    int count = 0;
    for (const TierSPSInfo* t : tier_info) {
        if (t == nullptr)
            continue;
        ++count;
        // The tier whose running count equals m_tier_num is shown as main ("M"), the others as
        // "R". With three tiers present and m_tier_num 3, the third is the main one; empty slots
        // are not counted.
        t->show(indent_num + 4, count == m_tier_num ? 1 : 0);
    }
}

// ---------------------------------------------------------------------------------------------
// The context.
// ---------------------------------------------------------------------------------------------

RrcContext::RrcContext() {
    // The queue links are cleared here and not in Init_var, so running Init_var on a queued
    // context does not cut it out of its queue.
    prev = nullptr;
    next = nullptr;
    key = 0;
    base = nullptr;
    Init_var();
}

// Resets the plain fields and timer handles. Handles are set to null without stopping their
// timers, so no timer may be running when this is called. The bearer, failed-meter and SPS tables,
// the child queue and the parent pointer are left as they are.
void RrcContext::Init_var() {
    m_state = RRC_IDLE;
    m_dlSnr = m_ulSnr = m_cellId = 0;
    m_equipmentId = 0;
    m_crnti = 0;
    m_tier_depth = 0;
    m_suspendState = _rrc_not_suspend;
    m_rxSignalPower = 0;
    m_link = m_svc_type = 0;
    m_num_of_reg_meter = m_num_of_dereg_meter = m_recvDeregisterCmpltFlag = 0;
    m_vorel_attach = m_num_of_total_meter = m_numOfFailMeter = 0;
    m_timer_WF_M8 = nullptr;
    m_WF_M8_timeout = m_WF_M8_start_time = 0;
    m_wait_for_message = wait_for_none;
    m_is_reestablish_ind = m_is_equip_session_duplicated = m_t330_cause = 0;
    m_T330 = nullptr;
    m_timeout_T330 = m_T330_start_time = 0;
    m_T331 = nullptr;
    m_T331_start_time = m_timeout_T331 = 0;
    m_release_dev_rnti = 0;
    m_release_state = _rrc_no_releasing;
    m_ddc_told = 0;
    m_timer_DeregCmd = nullptr;
    m_m6_sent = 0;
    m_check_sps_zero_cnt = 0;
    m_first_sps_frame = 0xFFFF;
    m_sps_rcv_cnt_for_sps_period = m_num_of_sps_zero_cnt = 0;
    m_sps_slots_heard = 0;
    m_rrnti = 0;
    m_conn_release_proc = 0;
    m_est_cnf__report_type = 0;
    m_M8_result = 0;
    m_relay_master_requested = 0;
    m_reest__cause_type = 0;
    m_sps_trig_sfn = -1;
    m_is_rrc_conn_request = 0;
    m_sps_sn = 0;
    m_M6_reject = 0;
    m_m6_rsvd = 0;
    m_snd_sps_result_fail_cnt = 0;
    m_timer_WF_M7 = m_timer_Rel = m_timer_RelCmd = m_timer_RelChain = nullptr;
    m_release_step = 0;
    m_release_cmd_waiting = 0;
    m_made = m_release_dev_made = m_rrcConnRequest_relay_made = 0;
    memset(m_release_asked, 0, sizeof(m_release_asked));
    m_meter_add_lcid = 0;
    m_timer_MacReest = nullptr;
    m_timeout_MacReest = m_MacReest_start_time = 0;
    m_recvDeregisterReqFlag = 0;
    m_reest_cplt_kept = 0;
    m_timeout_WF_M7 = m_timeout_Rel = m_timeout_RelCmd = 0;
    m_timer_WF_M7_start_time = m_timer_Rel_start_time = m_timer_RelCmd_start_time = 0;
    memset(&mac_config, 0, sizeof(mac_config));
}

RrcContext::~RrcContext() {
    // No expiry of a timer of this context may find it: each one with a handle is stopped.
    MwTimerData** timers[] = {&m_timer_WF_M8,    &m_T330,           &m_T331,
                              &m_timer_WF_M7,    &m_timer_Rel,      &m_timer_RelCmd,
                              &m_timer_RelChain, &m_timer_MacReest, &m_timer_DeregCmd};
    // A new timer member must be added to this list, or it could still expire after its context is
    // gone.
    for (MwTimerData** t : timers) {
        if (*t != nullptr) {
            Timer_Release(*t);
            *t = nullptr;
        }
    }
    // This record is booked out through d_delete, unlike the tables below, which go through
    // s_delete inside delete_semi.
    if (m_rrcConnectionConfiguration != nullptr) {
        d_delete(m_rrcConnectionConfiguration, sizeof(RrcConnectionConfiguration), 0, __func__,
                 __LINE__);
        delete m_rrcConnectionConfiguration;
        m_rrcConnectionConfiguration = nullptr;
    }
    for (RadioBearer*& rb : m_radioBearer)
        delete_semi(rb, __func__, __LINE__);
    for (Meter_RegistrationFailed*& fm : m_fail_meter)
        delete_semi(fm, __func__, __LINE__);
    for (MeterSPSInfo*& ms : m_meterSPS)
        delete_semi(ms, __func__, __LINE__);
    // The children are not owned: they only leave the queue.
    while (m_childQueue.fifo_get() != nullptr) {
    }
}

// An expired timer is not stopped: its expiry is in the RRC's queue and finds no context.
void RrcContext::Timer_Release(MwTimerData* timer) {
    if (timer != nullptr && !timer->GetIsTimeout())
        MwTimer::Instance()->StopTimer(timer);
}

// The logical channel id is also the table index. The new bearer's m_lcid is not set here: the
// caller must fill it in, because IsPresent_RadioBearer and Alloc_lcId compare that field. func
// and line serve the log lines alone.
RadioBearer* RrcContext::AddRadioBearer(int lcid, const char* func, int line) {
    // The negative test must come first, since the cast would turn -1 into a huge unsigned number.
    if (lcid < 0 || !lcid_in_table(static_cast<uint32_t>(lcid))) {
        mw_print(RRC_PRINT_BLK, MW_MASK_ABN, "%s] r=0x%x l=%s lcid=%d out of range (%s:%d)\n",
                 __func__, m_crnti, link_text(m_link), lcid, func, line);
        return nullptr;
    }
    if (m_radioBearer[lcid] != nullptr) {
        mw_print(RRC_PRINT_BLK, MW_MASK_ABN, "%s] r=0x%x l=%s lcid=%d already exist (%s:%d)\n",
                 __func__, m_crnti, link_text(m_link), lcid, func, line);
        return nullptr;
    }
    // When memory fails, null is stored and returned, so the slot stays free and a later call can
    // try again.
    m_radioBearer[lcid] = new_semi<RadioBearer>(__func__, __LINE__);
    return m_radioBearer[lcid];
}

// opt selects what id means. Meter and EPS bearer ids are searched for in channel order and the
// first match wins; a logical channel id indexes the table directly. Null covers no match, an id
// outside the table and an unknown opt. The context keeps ownership of the result.
RadioBearer* RrcContext::GetRadioBearer(int opt, uint32_t id) const {
    switch (opt) {
        case _opt_meter_id:
            for (RadioBearer* rb : m_radioBearer)
                if (rb != nullptr && rb->m_meterID == id)
                    return rb;
            return nullptr;
        case _opt_eb_id:
            for (RadioBearer* rb : m_radioBearer)
                if (rb != nullptr && rb->m_ebid == id)
                    return rb;
            return nullptr;
        case _opt_lc_id:
            return lcid_in_table(id) ? m_radioBearer[id] : nullptr;
        default:
            return nullptr;
    }
}

int RrcContext::IsPresent_RadioBearer(int opt, uint32_t id) const {
    const RadioBearer* rb = GetRadioBearer(opt, id);
    if (rb == nullptr)
        return 0;
    // A filled slot is not enough for a channel id: the stored m_lcid must agree with it. A bearer
    // whose caller has not yet set m_lcid to its index counts as absent here, although
    // GetRadioBearer returns it.
    if (opt == _opt_lc_id)
        return rb->m_lcid == id ? 1 : 0;
    return 1;
}

// A channel id removes at most one bearer, but a meter or EPS bearer id removes all that match,
// whereas GetRadioBearer returns just the first. Pointers obtained earlier to a removed bearer
// become invalid.
void RrcContext::DeleteRadioBearer(int opt, uint32_t id) {
    if (opt == _opt_lc_id) {
        if (!lcid_in_table(id) || m_radioBearer[id] == nullptr)
            return;
        delete_semi(m_radioBearer[id], __func__, __LINE__);
        mw_printf("%s] m_radioBearer[%d]=%d\n", __func__, static_cast<int>(id), 0);
        return;
    }
    if (opt != _opt_meter_id && opt != _opt_eb_id)
        return;
    for (RadioBearer*& rb : m_radioBearer) {
        if (rb == nullptr)
            continue;
        if ((opt == _opt_meter_id && rb->m_meterID == id) ||
            (opt == _opt_eb_id && rb->m_ebid == id))
            delete_semi(rb, __func__, __LINE__);
    }
}

// Finds the lowest free channel id in one pass, which works because m_lcid follows the slot order.
// If the first two meter ids are taken, the candidate moves up twice and the third is returned.
// Nothing is reserved: until a bearer with that m_lcid is added, the next call gives the same id.
uint8_t RrcContext::Alloc_lcId() const {
    uint32_t candidate = RRC_FIRST_METER_LCID;
    for (const RadioBearer* rb : m_radioBearer)
        if (rb != nullptr && rb->m_lcid == candidate)
            ++candidate;
    // A logical channel id is a slot of the table: past the last one there is none to give.
    return lcid_in_table(candidate) ? static_cast<uint8_t>(candidate) : RRC_NO_FREE_ID;
}

// The same single pass over m_rbid. It relies on the ids rising with the slot order, since the
// candidate is not compared again with slots already passed.
uint8_t RrcContext::Alloc_rbId() const {
    uint32_t candidate = RRC_FIRST_METER_RBID;
    for (const RadioBearer* rb : m_radioBearer)
        if (rb != nullptr && rb->m_rbid == candidate)
            ++candidate;
    return static_cast<uint8_t>(candidate);
}

// Works like Alloc_rbId on m_ebid and depends on the same order. The bearer must be given the id
// before the next call, or that call returns it again.
uint8_t RrcContext::Alloc_ebId() const {
    uint32_t candidate = RRC_FIRST_METER_EBID;
    for (const RadioBearer* rb : m_radioBearer)
        if (rb != nullptr && rb->m_ebid == candidate)
            ++candidate;
    return static_cast<uint8_t>(candidate);
}

// Takes the first empty slot. Null means either that memory failed or that all RRC_MAX_FAIL_METER
// slots are used; the "end" line is printed just for the full table.
Meter_RegistrationFailed* RrcContext::AddFailMeter() {
    for (Meter_RegistrationFailed*& fm : m_fail_meter) {
        if (fm != nullptr)
            continue;
        fm = new_semi<Meter_RegistrationFailed>(__func__, __LINE__);
        // Clears the whole record, whatever its construction left in it, so the caller starts from
        // zeros.
        if (fm != nullptr)
            memset(fm, 0, sizeof(*fm));
        return fm;
    }
    mw_printf("end %s] i=%d\n", __func__, RRC_MAX_FAIL_METER);
    return nullptr;
}

void RrcContext::DeleteFailMeter() {
    for (Meter_RegistrationFailed*& fm : m_fail_meter)
        delete_semi(fm, __func__, __LINE__);
}

// A used index is refused, so an old record must be deleted before a new one takes its place. Null
// also covers an index outside the table and a failed allocation.
MeterSPSInfo* RrcContext::AddMeterSPS(int index) {
    if (index < 0 || index >= RRC_MAX_METER || m_meterSPS[index] != nullptr)
        return nullptr;
    m_meterSPS[index] = new_semi<MeterSPSInfo>(__func__, __LINE__);
    return m_meterSPS[index];
}

// An index outside the table or an empty slot is ignored. The record's destructor frees its tiers
// too.
void RrcContext::DeleteMeterSPS(int index) {
    if (index >= 0 && index < RRC_MAX_METER)
        delete_semi(m_meterSPS[index], __func__, __LINE__);
}

void RrcContext::DeleteAllMeterSPS() {
    for (int i = 0; i < RRC_MAX_METER; ++i)
        DeleteMeterSPS(i);
}

void RrcContext::GetDeviceSPSDuration(int16_t& start_fr, int16_t& end_fr) const {
    start_fr = -1;
    end_fr = -1;
    for (const MeterSPSInfo* ms : m_meterSPS) {
        if (ms == nullptr)
            continue;
        int16_t s = -1, e = -1;
        ms->get_sps_duration(s, e);
        // The start comes from the first record, in index order, that has a block; empty records
        // report -1 and are passed over.
        if (start_fr == -1 && s != -1)
            start_fr = s;
        end_fr = e;
    }
}

// Spans the meter bearers alone: channels below RRC_FIRST_METER_LCID are skipped. Bearers without
// slot groups report -1 and change neither end. Three bearers with frames 100 to 200, none, and
// 300 to 450 give 100 and 450. The order is that of the channels, so the start can exceed the end.
void RrcContext::GetLinkSPSDuration(int16_t& start_fr, int16_t& end_fr) const {
    start_fr = -1;
    end_fr = -1;
    for (int lc = RRC_FIRST_METER_LCID; lc < RRC_MAX_RADIO_BEARER; ++lc) {
        const RadioBearer* rb = m_radioBearer[lc];
        if (rb == nullptr)
            continue;
        int16_t s = -1, e = -1;
        rb->get_sps_duration(s, e);
        if (start_fr == -1 && s != -1)
            start_fr = s;
        if (e != -1)
            end_fr = e;
    }
}

// Children are told apart by C-RNTI, not by address: a second context with a queued C-RNTI is not
// added. The queue does not own the child, so a child must be taken out with DeleteChildCtxt
// before it is destroyed.
void RrcContext::AddChildCtxt(RrcContext* child) {
    if (child == nullptr)
        return;
    for (RrcContext* c = m_childQueue.first(); c != nullptr; c = MwQueue<RrcContext>::next_of(c)) {
        if (c->m_crnti == child->m_crnti) {
            mw_print(RRC_PRINT_BLK, MW_MASK_ABN, "%s] r=0x%x exist\n", __func__, child->m_crnti);
            return;
        }
    }
    m_childQueue.fifo_put(child);
}

void RrcContext::DeleteChildCtxt(RrcContext* child) {
    if (child == nullptr)
        return;
    for (RrcContext* c = m_childQueue.first(); c != nullptr; c = MwQueue<RrcContext>::next_of(c)) {
        // The match is by C-RNTI, so the context taken out is the queued one, which need not be
        // the same object as child.
        if (c->m_crnti != child->m_crnti)
            continue;
        m_childQueue.remove(c);
        mw_print(RRC_PRINT_BLK, MW_MASK_ABN, "%s] child=0x%x l=%s is deleted in r=0x%x l=%s\n",
                 __func__, c->m_crnti, link_text(c->m_link), m_crnti, link_text(m_link));
        // Returning at once keeps the loop from following the links of a node that has just left
        // the queue. The child itself is not freed.
        return;
    }
    mw_print(RRC_PRINT_BLK, MW_MASK_ABN, "%s] r=0x%x not exist\n", __func__, child->m_crnti);
}

// ---------------------------------------------------------------------------------------------
// Print-outs.
// ---------------------------------------------------------------------------------------------

void RrcContext::Show(uint8_t detail) {
    int16_t first = -1, last = -1;
    GetDeviceSPSDuration(first, last);
    Rrc* rrc = *Rrc::Instance();
    // 900 stands in for the SPS period when there is no RRC instance to ask.
    const int period = rrc != nullptr ? static_cast<int>(rrc->_sps_period) : 900;
    // A start above the end means that the allocation wraps round the period, so one period is
    // added before the length is taken. With first 880, last 20 and period 900 the end becomes 920
    // and the length 41: frames 880 to 899 and 0 to 20.
    const int end = first > last ? last + period : last;
    const int length = end - first + 1;
    const RrcContext* parent = m_relay_parent_ctxt;
    // Addresses are cut to 32 bits for printing, so on a 64-bit platform they serve to tell
    // objects apart, not to find them in memory.
    mw_printf(
        "rnti=0x%03x l=%s equip=0x%08x tier=%d state=%s rrnti=0x%x this=0x%x "
        "parent=0x%08x(0x%03x)(0x%08x) sps=%d(%d~%d)\n",
        m_crnti, link_text(m_link), m_equipmentId, m_tier_depth, get_rrc_conn_state(m_state),
        m_rrnti, static_cast<unsigned>(reinterpret_cast<uintptr_t>(this)),
        static_cast<unsigned>(reinterpret_cast<uintptr_t>(parent)),
        parent != nullptr ? parent->m_crnti : 0, parent != nullptr ? parent->m_equipmentId : 0,
        length, first, last);
    // The MCS and slot count shown come from the first meter channel alone and print as 0 when it
    // has no bearer.
    const RadioBearer* rb5 = m_radioBearer[RRC_FIRST_METER_LCID];
    mw_printf(
        "%43s snr=%d/%d mcs=%d first_fr=%d sps_cnt=%d zero_cnt=%d rsc=%d/m meter=%d(%d/%d) "
        "suspend=%d",
        "", m_dlSnr, m_ulSnr, rb5 != nullptr ? rb5->m_sps_mcs : 0, m_first_sps_frame,
        m_sps_rcv_cnt_for_sps_period, m_num_of_sps_zero_cnt,
        rb5 != nullptr ? rb5->m_total_num_slot : 0, m_num_of_total_meter, m_num_of_reg_meter,
        m_num_of_dereg_meter, static_cast<int>(m_suspendState));
    mw_printf(" vorel_attach=%d sps_trig_sfn=%d sps_sn=%d snd_sps_fail=%d", m_vorel_attach,
              m_sps_trig_sfn, m_sps_sn, m_snd_sps_result_fail_cnt);
    mw_printf(" WF_M=0x%08x timeout=%d start_time=%s wait_for=%s",
              static_cast<unsigned>(reinterpret_cast<uintptr_t>(m_timer_WF_M8)), m_WF_M8_timeout,
              RrcTimeText(m_WF_M8_start_time).text, get_rrc_wait_for_message(m_wait_for_message));
    mw_printf("\n");
    const rrc_ctxt_mac_config_t& mc = mac_config;
    // The two bracketed groups look alike but list different fields: ul_sr ends with its shift,
    // while cqi has its frame before the subframe and shows no shift.
    mw_printf(
        "%43s ul_sr[%d][%d %d/%d/%d/%d/%d] cqi[%d][%d %d/%d/%d/%d/%d] harq=%d max_cqi=%d "
        "max_sr=%d\n",
        "", mc.ul_sr.enabled, mc.ul_sr.period, mc.ul_sr.sf, mc.ul_sr.slot, mc.ul_sr.car,
        mc.ul_sr.loc, mc.ul_sr.shift, mc.cqi.enabled, mc.cqi.period, mc.cqi.fr, mc.cqi.sf,
        mc.cqi.slot, mc.cqi.car, mc.cqi.loc, mc.maxHARQ_tx, mc.max_cqi, mc.max_sr);
    ShowRadioBearer(detail);
    // ShowMeterSPS ignores its argument, so the detail test has to be made here; ShowRadioBearer
    // makes its own. The timers are printed at every level.
    if (detail != 0)
        ShowMeterSPS(detail);
    ShowTimer();
}

void RrcContext::ShowRadioBearer(int sps_on_off) const {
    if (sps_on_off == 0)
        return;
    // The kind of bearer is judged by m_lcid: 0 is not printed, 1 is the SRB, others below
    // RRC_FIRST_METER_LCID are DRBs without slots, and the rest are meter bearers with their slot
    // groups. The order of these tests matters, because each one relies on the earlier ones having
    // gone on to the next bearer.
    for (const RadioBearer* rb : m_radioBearer) {
        if (rb == nullptr)
            continue;
        if (rb->m_lcid == 0)
            continue;
        if (rb->m_lcid == 1) {
            mw_printf("   SRB1(lcid=%d rbid=%d ebid=%d state=%d addstate=%d)\n", rb->m_lcid,
                      rb->m_rbid, rb->m_ebid, rb->m_state, rb->m_addState);
            continue;
        }
        if (rb->m_lcid < RRC_FIRST_METER_LCID) {
            mw_printf("   DRB%d(lcid=%d rbid=%d ebid=%d state=%d addstate=%d)\n", rb->m_rbid,
                      rb->m_lcid, rb->m_rbid, rb->m_ebid, rb->m_state, rb->m_addState);
            continue;
        }
        // The number after # counts meter channels from 0, so the bearer on RRC_FIRST_METER_LCID
        // is #0.
        mw_printf(
            "   #%d-DRB%d(lcid=%d rbid=%d ebid=%d meterId=0x%x state=%d addstate=%d ttlSlot=%d "
            "slotGrp=%d last_sps_sfn=%d\n",
            rb->m_lcid - RRC_FIRST_METER_LCID, rb->m_rbid, rb->m_lcid, rb->m_rbid, rb->m_ebid,
            rb->m_meterID, rb->m_state, rb->m_addState, rb->m_total_num_slot, rb->m_numOfSlotGroup,
            rb->m_last_sps_frame);
        // Sums the slots of the blocks listed, to be compared with the stored ttlSlot printed
        // above them.
        int total = 0;
        for (int i = 0; i < rb->m_numOfSlotGroup && i < RRC_MAX_SLOT_GROUP; ++i) {
            const rsc_block_t& b = rb->m_rsc_block[i];
            mw_printf("\t\t [%d] %s %3d/%2d/%1d/%1d num=%d\n", i, "M", b.frame, b.sf_slot_ca >> 4,
                      (b.sf_slot_ca >> 3) & 1, b.sf_slot_ca & 7, b.num_of_slot);
            total += b.num_of_slot;
        }
        mw_printf("\t\t [total slot num=%d]\n\n", total);
    }
}

void RrcContext::ShowMeterSPS(int) const {
    mw_printf("%s MeterSPS\n", RrcIndent(4).text);
    for (const MeterSPSInfo* ms : m_meterSPS)
        if (ms != nullptr)
            ms->show(4);
}

// Prints four rows for the same four timers: names, handles, timeouts and start times. The columns
// match by argument order alone, so a timer added to one row must be added to all four. The M8
// timer is shown by Show instead.
void RrcContext::ShowTimer() const {
    auto handle = [](const MwTimerData* t) {
        return static_cast<unsigned>(reinterpret_cast<uintptr_t>(t));
    };
    mw_printf("\t\t\t\t\t%10s %10s %10s %10s\n", "T330", "WFM7", "Rel", "RelCmd");
    mw_printf("\t\t\t\t\t0x%08x 0x%08x 0x%08x 0x%08x\n", handle(m_T330), handle(m_timer_WF_M7),
              handle(m_timer_Rel), handle(m_timer_RelCmd));
    mw_printf("\t\t\t\t\t%10d %10d %10d %10d\n", m_timeout_T330, m_timeout_WF_M7, m_timeout_Rel,
              m_timeout_RelCmd);
    mw_printf("\t\t\t\t\t%s %s %s %s\n", RrcTimeText(m_T330_start_time).text,
              RrcTimeText(m_timer_WF_M7_start_time).text, RrcTimeText(m_timer_Rel_start_time).text,
              RrcTimeText(m_timer_RelCmd_start_time).text);
}

// ---------------------------------------------------------------------------------------------
// History and the device role's records.
// ---------------------------------------------------------------------------------------------

void RrcDeviceHistoryItem::Init() {
    prev = nullptr;
    next = nullptr;
    key = 0;
    base = nullptr;
    m_equipmentId = 0;
}

// Unlike the child queue, this list owns its items. Each one is taken off the list before it is
// deleted, and d_delete reverses the d_new booking of putDevice.
RrcDeviceHistory::~RrcDeviceHistory() {
    while (RrcDeviceHistoryItem* item = m_list.fifo_get()) {
        d_delete(item, sizeof(*item), 0, __func__, __LINE__);
        delete item;
    }
}

// Keeps an equipment id at most once: a known id is logged and left in place. When memory fails
// the list stays as it was, so a later isExist will not find the device.
void RrcDeviceHistory::putDevice(uint32_t equip_id) {
    for (const RrcDeviceHistoryItem* it = m_list.first(); it != nullptr;
         it = MwQueue<RrcDeviceHistoryItem>::next_of(it)) {
        if (it->m_equipmentId == equip_id) {
            mw_print(RRC_PRINT_BLK, MW_MASK_ABN, "%s] Device History equip_id=0x%x already exist\n",
                     __func__, equip_id);
            return;
        }
    }
    RrcDeviceHistoryItem* item = new (std::nothrow) RrcDeviceHistoryItem();
    if (__chk_new_null(item, __func__) != 0)
        return;
    d_new(item, sizeof(*item), 0, __func__, __LINE__);
    item->m_equipmentId = equip_id;
    m_list.fifo_put(item);
}

// Searches the list from its head and returns 1 or 0. A miss is logged too, so frequent queries
// for unknown devices add to the log.
int RrcDeviceHistory::isExist(uint32_t equip_id) const {
    for (const RrcDeviceHistoryItem* it = m_list.first(); it != nullptr;
         it = MwQueue<RrcDeviceHistoryItem>::next_of(it)) {
        if (it->m_equipmentId == equip_id)
            return 1;
    }
    mw_print(RRC_PRINT_BLK, MW_MASK_NOR, "%s] DeviceHistory equip_id=0x%x not exist\n", __func__,
             equip_id);
    return 0;
}

void RrcDeviceHistory::show(uint32_t equip_id) const {
    int i = 0;
    for (const RrcDeviceHistoryItem* it = m_list.first(); it != nullptr;
         it = MwQueue<RrcDeviceHistoryItem>::next_of(it), ++i) {
        // 0xFFFFFFFF asks for the whole list. Any other id stops at its first match, which is
        // enough because putDevice keeps ids unique. The printed index is the position in the
        // list, also counting the items passed over.
        if (equip_id == 0xFFFFFFFFu || it->m_equipmentId == equip_id) {
            mw_printf("%s [%d]=0x%x\n", RrcIndent(8).text, i, it->m_equipmentId);
            if (equip_id != 0xFFFFFFFFu)
                break;
        }
    }
    mw_printf("DeviceHistory.size=%d\n", static_cast<int>(m_list.count()));
}

// Clears the queue links as well as the data, so it must not run on a context that is still
// queued. The M6 timer handle is dropped without a stop, so that timer must not be running either.
void RrcTcrntiContext::Init() {
    prev = nullptr;
    next = nullptr;
    key = 0;
    base = nullptr;
    m_tr_id = m_serviceType = 0;
    m_tcrnti = m_crnti = 0;
    m_equipmentId = 0;
    m_dl_snr = m_ul_snr = m_tpc = m_is_sr = 0;
    memset(rsvd, 0, sizeof(rsvd));
    m_WF_M6 = nullptr;
    m_timeout_WF_M6 = m_WF_M6_start_time = 0;
}

// Stops the M6 wait along with the context it refers to; a null handle means that there is nothing
// to stop.
RrcTcrntiContext::~RrcTcrntiContext() {
    if (m_WF_M6 != nullptr)
        MwTimer::Instance()->StopTimer(m_WF_M6);
}

// The indent passes through RrcIndent, so a negative value simply prints without one. As in
// RrcContext::Show, the timer handle is cut to 32 bits.
void RrcTcrntiContext::Show(int8_t indent_num) const {
    mw_printf(
        "%s tcr=0x%x cr=0x%x svc=%d equip_id=0x%x dl_snr=%d ul_snr=%d tpc=%d WF_M6(0x%08x "
        "timeout=%d %s)\n",
        RrcIndent(indent_num).text, m_tcrnti, m_crnti, m_serviceType, m_equipmentId, m_dl_snr,
        m_ul_snr, m_tpc, static_cast<unsigned>(reinterpret_cast<uintptr_t>(m_WF_M6)),
        m_timeout_WF_M6, RrcTimeText(m_WF_M6_start_time).text);
}
