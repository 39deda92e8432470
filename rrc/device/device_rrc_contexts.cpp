// The device role's contexts: its own, then the relayed children's in list order; the records of
// children whose connection request it relayed; and a child's contexts made from the connection
// configuration that passes through it.
#include <new>

#include "device_rrc.h"
#include "mw_alloc.h"
#include "rrc_print.h"
#include "rrc_text.h"
#include "rrc_timer_handle.h"

#define RRC_RED "\033[1;31m"
#define RRC_GREEN "\033[1;32m"
#define RRC_RESET "\033[0m"

namespace {

// C-RNTIs from this one on name no relay parent of a child's master link.
constexpr uint16_t RRC_FIRST_NON_PARENT_RNTI = 1002;
constexpr uint8_t MAC_CTXT_RELAY_DEVICE = 3;
constexpr uint8_t MAC_CTXT_RELAY_CHILD = 4;

// Deduces the element type from the pointer, so the loops below can walk either queue without
// naming MwQueue<T>. The link is read from the element itself, so an element must not be freed
// before the walk has moved past it.
template <typename T>
T* next_of(T* e) {
    return MwQueue<T>::next_of(e);
}

// Takes a record that is already out of m_tcrntiQueue. The m_WF_M6 timer handle is a member of the
// record, so it is released while the record still exists. The d_delete entry pairs with the d_new
// in putTcrntiCtxt.
void free_tcrnti(RrcTcrntiContext* t) {
    rrc_release_timer(t->m_WF_M6);
    d_delete(t, sizeof(*t), 0, __func__, __LINE__);
    delete t;
}

}  // namespace

// Frees only; unlinking from m_rrcQueue and clearing parent pointers are the caller's work and
// come first. Contexts are booked with s_new and s_delete, whereas records and M6 copies use the
// d_ pair.
void DeviceRrc::free_ctxt(RrcContext* ctxt) {
    s_delete(ctxt, sizeof(*ctxt), __func__, __LINE__);
    delete ctxt;
}

// Gives the context its own heap copy of the message and replaces an earlier one. The new copy is
// made before the old one is deleted, so a failed allocation returns false with the old copy
// intact, and msg may even be the context's present copy.
bool DeviceRrc::give_m6_copy(RrcContext* ctxt, const RrcConnectionConfiguration& msg) {
    RrcConnectionConfiguration* copy = new (std::nothrow) RrcConnectionConfiguration(msg);
    if (__chk_new_null(copy, __func__) != 0)
        return false;
    d_new(copy, sizeof(*copy), 0, __func__, __LINE__);
    if (ctxt->m_rrcConnectionConfiguration != nullptr) {
        d_delete(ctxt->m_rrcConnectionConfiguration, sizeof(*copy), 0, __func__, __LINE__);
        delete ctxt->m_rrcConnectionConfiguration;
    }
    ctxt->m_rrcConnectionConfiguration = copy;
    return true;
}

// ---------------------------------------------------------------------------------------------
// Contexts.
// ---------------------------------------------------------------------------------------------

RrcContext* DeviceRrc::IsRrcContext(uint32_t equip_id, uint8_t link) {
    // The own context matches on equipment id alone, whatever link is asked for. A child must
    // match on both, because it can have one context per link under the same id.
    if (m_ctxt != nullptr && m_ctxt->m_equipmentId == equip_id)
        return m_ctxt;
    for (RrcContext* c = m_rrcQueue.first(); c != nullptr; c = next_of(c))
        if (c->m_equipmentId == equip_id && c->m_link == link)
            return c;
    return nullptr;
}

// Ignores the link. A child listed on links 0 and 1 under one C-RNTI yields whichever context was
// queued first, so code that cares about the link needs GetRrcContext.
RrcContext* DeviceRrc::GetRrcContext_any(uint16_t rnti, uint8_t is_print, const char* func,
                                         int line) {
    if (m_ctxt != nullptr && m_ctxt->m_crnti == rnti)
        return m_ctxt;
    for (RrcContext* c = m_rrcQueue.first(); c != nullptr; c = next_of(c))
        if (c->m_crnti == rnti)
            return c;
    if (is_print)
        mw_print(RRC_PRINT_BLK, MW_MASK_ABN, RRC_RED "%s] ctxt null r=0x%x (%s:%d)\n" RRC_RESET,
                 __func__, rnti, func, line);
    return nullptr;
}

// Returns null when nothing matches; print only decides whether the miss is logged, with func and
// line naming the caller. Callers for whom a miss is normal, or who log it themselves, pass 0.
RrcContext* DeviceRrc::GetRrcContext(uint16_t rnti, uint8_t link, int print, const char* func,
                                     int line) {
    // The own context answers for both of its links.
    if (m_ctxt != nullptr && m_ctxt->m_crnti == rnti)
        return m_ctxt;
    for (RrcContext* c = m_rrcQueue.first(); c != nullptr; c = next_of(c))
        if (c->m_crnti == rnti && c->m_link == link)
            return c;
    if (print)
        mw_print(RRC_PRINT_BLK, MW_MASK_ABN,
                 RRC_RED "%s] ctxt null r=0x%x l=%d (%s:%d)\n" RRC_RESET, __func__, rnti, link,
                 func, line);
    return nullptr;
}

// Removes one context per call. If C-RNTI 0x10 is listed on both links, the first call takes the
// one queued earlier and a second call is needed for the other.
void DeviceRrc::RemoveRrcContext(uint16_t rnti, uint8_t is_print, const char* func, int line) {
    if (m_ctxt != nullptr && m_ctxt->m_crnti == rnti) {
        end_own_context();
        return;
    }
    for (RrcContext* c = m_rrcQueue.first(); c != nullptr; c = next_of(c)) {
        if (c->m_crnti == rnti) {
            // The order matters: unlink, clear the children's pointers to this context, then free.
            // The loop must also end here, since stepping on from c would read freed memory.
            m_rrcQueue.remove(c);
            forget_parent(c);
            free_ctxt(c);
            return;
        }
    }
    if (is_print)
        mw_print(RRC_PRINT_BLK, MW_MASK_ABN,
                 RRC_RED "%s] ctxt not exist r=0x%x (%s:%d)\n" RRC_RESET, __func__, rnti, func,
                 line);
}

void DeviceRrc::RemoveRrcContext(uint16_t rnti, uint8_t link, uint8_t is_print, const char* func,
                                 int line) {
    // The link is not compared for the own context, so a removal on either link ends it whole,
    // including the temporary C-RNTI records.
    if (m_ctxt != nullptr && m_ctxt->m_crnti == rnti) {
        end_own_context();
        return;
    }
    for (RrcContext* c = m_rrcQueue.first(); c != nullptr; c = next_of(c)) {
        if (c->m_crnti == rnti && c->m_link == link) {
            mw_print(RRC_PRINT_BLK, MW_MASK_ABN, "%s] r=0x%x l=%d is removed(%s:%d)\n", __func__,
                     rnti, link, func, line);
            m_rrcQueue.remove(c);
            forget_parent(c);
            free_ctxt(c);
            return;
        }
    }
    if (is_print)
        mw_print(RRC_PRINT_BLK, MW_MASK_ABN, "%s] ctxt not exist r=0x%x l=%d (%s:%d)\n", __func__,
                 rnti, link, func, line);
}

// The queue holds the new context from here on, and the caller gets a pointer it must not free
// directly; drop_listed undoes this call. No check is made for an entry with the same C-RNTI and
// link, and as new entries go to the tail, lookups would find the older one first.
RrcContext* DeviceRrc::AllocRrcContext(uint16_t rnti, uint8_t link) {
    RrcContext* c = new (std::nothrow) RrcContext();
    if (__chk_new_null(c, __func__) != 0)
        return nullptr;
    s_new(c, sizeof(*c), __func__, __LINE__);
    c->m_crnti = rnti;
    c->m_link = link;
    m_rrcQueue.fifo_put(c);
    return c;
}

// Repeated calls return the same context, so there is at most one. It is kept in m_ctxt and not in
// m_rrcQueue, which is why lookups test it separately. The C-RNTI is left for the caller to set.
RrcContext* DeviceRrc::AllocOwnContext() {
    if (m_ctxt != nullptr)
        return m_ctxt;
    RrcContext* c = new (std::nothrow) RrcContext();
    if (__chk_new_null(c, __func__) != 0)
        return nullptr;
    s_new(c, sizeof(*c), __func__, __LINE__);
    m_ctxt = c;
    return c;
}

// Does nothing without an own context, so a second call is harmless. The children's contexts stay
// queued, but those that had this one as relay parent are left with a null parent.
void DeviceRrc::end_own_context() {
    if (m_ctxt == nullptr)
        return;
    ResetTimer();
    m_wait_common_config = 0;
    // What children asked of this link goes with it: the M6s kept to make them again, and the
    // records of those whose M6 has not come.
    for (RrcContext* c = m_rrcQueue.first(); c != nullptr; c = next_of(c))
        drop_kept_m6(c, __func__);
    end_tcrnti_records(__func__);
    forget_parent(m_ctxt);
    free_ctxt(m_ctxt);
    m_ctxt = nullptr;
}

// Lets a caller stop a procedure on a context whose release has begun. A null context answers
// false, so true also guarantees that ctxt is not null, but false does not.
bool DeviceRrc::is_releasing_step(const RrcContext* ctxt, const char* func) {
    if (ctxt == nullptr || ctxt->m_release_state == _rrc_no_releasing)
        return false;
    mw_print(RRC_PRINT_BLK, MW_MASK_ABN, "%s] r=0x%x l=%s being released, no further step\n", func,
             ctxt->m_crnti, get_rrc_link(ctxt->m_link));
    return true;
}

// Clears the flag that marks an M6 as kept and frees nothing. Contexts without the flag are passed
// over silently, so it can be run over the whole list.
void DeviceRrc::drop_kept_m6(RrcContext* ctxt, const char* func) {
    if (ctxt->m_is_equip_session_duplicated == 0)
        return;
    mw_print(RRC_PRINT_BLK, MW_MASK_ABN,
             "%s] r=0x%x l=%s: M6 kept for equip_id=0x%x dropped, the relay's link it came on "
             "is gone or going\n",
             func, ctxt->m_crnti, get_rrc_link(ctxt->m_link), ctxt->m_equipmentId);
    ctxt->m_is_equip_session_duplicated = 0;
}

void DeviceRrc::end_tcrnti_records(const char* func) {
    // Takes the head each time instead of walking on, because end_tcrnti_record frees the record
    // it is given. The loop ends because that call also unlinks it.
    while (RrcTcrntiContext* t = m_tcrntiQueue.first())
        end_tcrnti_record(t, func);
}

void DeviceRrc::end_tcrnti_record(RrcTcrntiContext* t, const char* func) {
    // Copied out first, because the record is freed before the two release requests that still
    // need the number.
    const uint16_t tcrnti = t->m_tcrnti;
    mw_print(RRC_PRINT_BLK, MW_MASK_ABN, "%s] tc-r=0x%x equip_id=0x%x ended\n", func, tcrnti,
             t->m_equipmentId);
    m_tcrntiQueue.remove(t);
    free_tcrnti(t);
    // The MAC release goes out for link 0 and link 1. The delTcrntiCtxt functions send neither and
    // drop only the record.
    snd_rrc_mac_release_req(tcrnti, 0);
    snd_rrc_mac_release_req(tcrnti, 1);
}

// Backs out a context that AllocRrcContext has queued. The pointer is dead afterwards, so callers
// return at once.
void DeviceRrc::drop_listed(RrcContext* ctxt) {
    m_rrcQueue.remove(ctxt);
    forget_parent(ctxt);
    free_ctxt(ctxt);
}

// Must run before a context is freed, or children would keep a dangling m_relay_parent_ctxt. It
// compares addresses only and never reads through gone, so gone may already be off the queue.
void DeviceRrc::forget_parent(const RrcContext* gone) {
    for (RrcContext* c = m_rrcQueue.first(); c != nullptr; c = next_of(c))
        if (c->m_relay_parent_ctxt == gone)
            c->m_relay_parent_ctxt = nullptr;
}

void DeviceRrc::set_state_fl(RrcContext* ctxt, uint8_t state, const char* func) {
    if (ctxt == nullptr)
        return;
    mw_print(RRC_PRINT_BLK, MW_MASK_ABN, RRC_GREEN "%s] r=0x%x l=%s state=%s (%s)\n" RRC_RESET,
             __func__, ctxt->m_crnti, get_rrc_link(ctxt->m_link), get_rrc_conn_state(state), func);
    ctxt->m_state = state;
}

// Sets both link contexts of one C-RNTI. For the own C-RNTI both passes find the same context, so
// it is simply set twice; a link without a context is logged and skipped.
void DeviceRrc::set_contxt_to_connected(uint16_t rnti) {
    for (uint8_t link = 0; link <= 1; ++link) {
        RrcContext* c = GetRrcContext(rnti, link, 1, __func__, __LINE__);
        if (c != nullptr)
            set_state_fl(c, RRC_CONNECTED, __func__);
    }
}

void DeviceRrc::sync_fail_cnt() {
    // The sum is cut to eight bits, so the count wraps: 255 + 1 = 256 is stored as 0.
    m_sync_fail_cnt = static_cast<uint8_t>(m_sync_fail_cnt + 1);
}

// ---------------------------------------------------------------------------------------------
// Temporary-C-RNTI records.
// ---------------------------------------------------------------------------------------------

void DeviceRrc::putTcrntiCtxt(uint16_t tcrnti, uint8_t tpc, const RrcConnectionReq* req) {
    // A temporary C-RNTI has one record at most. A repeat leaves the first record as it was,
    // including its SNRs and tpc. Passing 0 makes the search log a hit instead of a miss, as a
    // miss is the normal case here.
    if (searchTcrntiCtxt_with_tcrnti(tcrnti, 0, __func__) != nullptr) {
        mw_print(RRC_PRINT_BLK, MW_MASK_ABN, "%s] tcr=0x%x already exist\n", __func__, tcrnti);
        return;
    }
    RrcTcrntiContext* t = new (std::nothrow) RrcTcrntiContext();
    if (__chk_new_null(t, __func__) != 0)
        return;
    d_new(t, sizeof(*t), 0, __func__, __LINE__);
    // Without a request the record still gets its temporary C-RNTI and tpc, while the other fields
    // keep what the constructor gave them.
    if (req != nullptr) {
        t->m_tr_id = req->m_tr_id;
        t->m_serviceType = req->m_serviceType;
        t->m_equipmentId = req->m_equipmentId;
        t->m_dl_snr = req->m_dl_snr;
        t->m_ul_snr = req->m_ul_snr;
    }
    t->m_tcrnti = tcrnti;
    t->m_tpc = tpc;
    m_tcrntiQueue.fifo_put(t);
}

// Frees the first record that match accepts and reports whether there was one. The matchers are
// lambdas without captures, so they convert to a plain function pointer and the value sought has
// to travel in key. Any pointer to the deleted record is dead on return.
bool DeviceRrc::del_tcrnti_first(bool (*match)(const RrcTcrntiContext&, uint32_t), uint32_t key) {
    for (RrcTcrntiContext* t = m_tcrntiQueue.first(); t != nullptr; t = next_of(t)) {
        if (match(*t, key)) {
            m_tcrntiQueue.remove(t);
            free_tcrnti(t);
            return true;
        }
    }
    return false;
}

void DeviceRrc::delTcrntiCtxt(uint32_t equip_id) {
    auto by_equip = [](const RrcTcrntiContext& t, uint32_t k) { return t.m_equipmentId == k; };
    if (!del_tcrnti_first(by_equip, equip_id))
        mw_print(RRC_PRINT_BLK, MW_MASK_ABN, "%s] equip_id=0x%x not exist\n", __func__, equip_id);
}

void DeviceRrc::delTcrntiCtxt_with_tcrnti(uint16_t tcrnti) {
    auto by_tcrnti = [](const RrcTcrntiContext& t, uint32_t k) { return t.m_tcrnti == k; };
    if (!del_tcrnti_first(by_tcrnti, tcrnti))
        mw_print(RRC_PRINT_BLK, MW_MASK_ABN, "%s] tcr=0x%x not exist\n", __func__, tcrnti);
}

RrcTcrntiContext* DeviceRrc::searchTcrntiCtxt(uint32_t equip_id) {
    for (RrcTcrntiContext* t = m_tcrntiQueue.first(); t != nullptr; t = next_of(t))
        if (t->m_equipmentId == equip_id)
            return t;
    mw_print(RRC_PRINT_BLK, MW_MASK_ABN, "%s] equp_id=0x%x not exist\n", __func__, equip_id);
    return nullptr;
}

// Looks at the record's m_crnti, not its temporary one. putTcrntiCtxt does not set that field, so
// a new record matches here only by its constructed value until something fills it in.
RrcTcrntiContext* DeviceRrc::searchTcrntiCtxt_with_crnti(uint16_t crnti, uint8_t is_print) {
    for (RrcTcrntiContext* t = m_tcrntiQueue.first(); t != nullptr; t = next_of(t))
        if (t->m_crnti == crnti)
            return t;
    if (is_print)
        mw_print(RRC_PRINT_BLK, MW_MASK_ABN, "%s] cr=0x%x not exist\n", __func__, crnti);
    return nullptr;
}

// is_not_exist chooses which outcome is logged: nonzero reports a miss, 0 reports a hit. It has no
// effect on the result.
RrcTcrntiContext* DeviceRrc::searchTcrntiCtxt_with_tcrnti(uint16_t tcrnti, uint8_t is_not_exist,
                                                          const char* func) {
    for (RrcTcrntiContext* t = m_tcrntiQueue.first(); t != nullptr; t = next_of(t)) {
        if (t->m_tcrnti == tcrnti) {
            if (!is_not_exist)
                mw_print(RRC_PRINT_BLK, MW_MASK_ABN, "%s] tcr=0x%x exist (%s)\n", __func__, tcrnti,
                         func);
            return t;
        }
    }
    if (is_not_exist)
        mw_print(RRC_PRINT_BLK, MW_MASK_ABN, "%s] tcr=0x%x not exist (%s)\n", __func__, tcrnti,
                 func);
    return nullptr;
}

void DeviceRrc::showTcrntiCtxt() const {
    mw_printf("tcrnti ctxt.size=%lu\n", m_tcrntiQueue.count());
    for (RrcTcrntiContext* t = m_tcrntiQueue.first(); t != nullptr; t = next_of(t))
        t->Show(0);
}

// ---------------------------------------------------------------------------------------------
// A child's contexts from its connection configuration.
// ---------------------------------------------------------------------------------------------

void DeviceRrc::create_master_ctxt(uint16_t return_rnti, RrcTcrntiContext* tcrnti_ctxt,
                                   const RrcConnectionConfiguration& msg) {
    const uint16_t cr = msg.m_deviceConfig.m_crnti;
    RrcContext* ctxt = AllocRrcContext(cr, 0);
    if (ctxt == nullptr) {
        mw_print(RRC_PRINT_BLK, MW_MASK_ABN, "%s] ctxt=NULL cr=0x%x\n", __func__, cr);
        return;
    }
    mw_print(RRC_PRINT_BLK, MW_MASK_TST, "%s] return_r=0x%x msg.r=0x%x\n", __func__, return_rnti,
             cr);
    ctxt->m_state = RRC_IDLE;
    ctxt->m_equipmentId = msg.m_equipmentId;
    // The depth is read from the device's own stored configuration here, whereas the other two
    // create functions take it from msg.
    ctxt->m_tier_depth = m_rrcConnectionConfiguration.m_deviceConfig.m_tier_depth;
    // The SNRs were measured with the connection request and survive only in its record; without a
    // record they are set to 0.
    ctxt->m_dlSnr = tcrnti_ctxt != nullptr ? tcrnti_ctxt->m_dl_snr : 0;
    ctxt->m_ulSnr = tcrnti_ctxt != nullptr ? tcrnti_ctxt->m_ul_snr : 0;
    // With 1001 the parent is looked up on link 0; with 1002 the lookup is skipped and the parent
    // stays as constructed. A lookup that finds nothing stores null.
    if (return_rnti < RRC_FIRST_NON_PARENT_RNTI) {
        ctxt->m_relay_parent_ctxt = GetRrcContext(return_rnti, 0, 1, __func__, __LINE__);
        mw_print(RRC_PRINT_BLK, MW_MASK_ABN, "%s] delegate_ctxt.r=0x%x child_ctxt.r=0x%x\n",
                 __func__, get_delegate_rnti(ctxt), cr);
    }
    if (!give_m6_copy(ctxt, msg))
        return;
    // These two fields are written to the context's copy, so they have to follow give_m6_copy; msg
    // itself is const and stays as received.
    ctxt->m_rrcConnectionConfiguration->m_deviceConfig.m_return_rnti = return_rnti;
    // Only the low four bits of the recorded tpc are passed on: 0x35 becomes 0x05.
    ctxt->m_rrcConnectionConfiguration->m_deviceConfig.m_tpc =
        tcrnti_ctxt != nullptr ? (tcrnti_ctxt->m_tpc & 0x0F) : 0;
    snd_rrc_rlc_config_req(cr, 0, 0, ctxt);
}

// Returns true only once the PDCP request has been issued. On false the new context is gone again,
// either never allocated or taken back by drop_listed, so the caller has nothing to undo.
bool DeviceRrc::create_slave_ctxt(uint16_t relay_end_rnti, RrcTcrntiContext* tcrnti_ctxt,
                                  const RrcConnectionConfiguration& msg) {
    const uint16_t cr = msg.m_deviceConfig.m_crnti;
    RrcContext* ctxt = AllocRrcContext(cr, 1);
    if (ctxt == nullptr) {
        mw_print(RRC_PRINT_BLK, MW_MASK_ABN, "%s] ctxt=NULL cr=0x%x\n", __func__, cr);
        return false;
    }
    uint8_t type = MAC_CTXT_RELAY_DEVICE;
    RrcContext* delegate = nullptr;
    // If the relay end is this device, the child hangs directly below it and delegate stays null.
    // Otherwise the child sits behind another child, whose link 1 context becomes its parent and
    // through which the delegate is found.
    if (m_ctxt == nullptr || relay_end_rnti != m_ctxt->m_crnti) {
        ctxt->m_relay_parent_ctxt = GetRrcContext(relay_end_rnti, 1, 1, __func__, __LINE__);
        type = MAC_CTXT_RELAY_CHILD;
        delegate = get_delegate_ctxt(ctxt, 1, __func__, __LINE__);
        mw_print(RRC_PRINT_BLK, MW_MASK_ABN, "%s] delegate_ctxt.r=0x%x child_ctxt.r=0x%x\n",
                 __func__, delegate != nullptr ? delegate->m_crnti : 0, cr);
    }
    // Starts as a failure, so a port that is not set, or a child with neither record nor delegate,
    // ends in the mac_rnti < 0 branch without a test of its own.
    int mac_rnti = -1;
    // A record takes precedence: its MAC context is moved from the temporary C-RNTI to cr, even
    // when a delegate exists. Only a child with a delegate and no record reaches the assign
    // branch, so delegate is not null there.
    if (tcrnti_ctxt != nullptr || delegate == nullptr) {
        // Without a record there is no temporary C-RNTI to move the MAC context from.
        const uint16_t tcrnti = tcrnti_ctxt != nullptr ? tcrnti_ctxt->m_tcrnti : 0;
        if (m_ports.mac_update_new_rnti != nullptr && tcrnti_ctxt != nullptr)
            mac_rnti = m_ports.mac_update_new_rnti(tcrnti, cr);
    } else if (m_ports.mac_assign_context != nullptr) {
        mac_rnti = m_ports.mac_assign_context(type, cr, delegate->m_crnti);
    }
    if (mac_rnti < 0) {
        mw_print(RRC_PRINT_BLK, MW_MASK_ABN, "%s] mac_ctxt=NULL\n", __func__);
        drop_listed(ctxt);
        return false;
    }
    mw_print(RRC_PRINT_BLK, MW_MASK_TST, "%s] MAC::AssignContext() mac_ctxt.r=0x%x\n", __func__,
             mac_rnti);
    mw_print(RRC_PRINT_BLK, MW_MASK_TST, "%s] msg.return_r=0x%x msg.cr=0x%x\n", __func__,
             msg.m_deviceConfig.m_return_rnti, cr);
    // The C-RNTI the message returns through must belong to a known link 0 context; the own
    // context counts as well. The lookup is silent because the error is logged here.
    if (GetRrcContext(msg.m_deviceConfig.m_return_rnti, 0, 0, __func__, __LINE__) == nullptr) {
        mw_print(RRC_PRINT_BLK, MW_MASK_ERR, "%s] parent_ctxt=NULL r=0x%x\n", __func__,
                 msg.m_deviceConfig.m_return_rnti);
        drop_listed(ctxt);
        return false;
    }
    ctxt->m_state = RRC_IDLE;
    ctxt->m_tier_depth = msg.m_deviceConfig.m_tier_depth;
    ctxt->m_equipmentId = msg.m_equipmentId;
    ctxt->m_dlSnr = tcrnti_ctxt != nullptr ? tcrnti_ctxt->m_dl_snr : 0;
    ctxt->m_ulSnr = tcrnti_ctxt != nullptr ? tcrnti_ctxt->m_ul_snr : 0;
    if (!give_m6_copy(ctxt, msg)) {
        drop_listed(ctxt);
        return false;
    }
    snd_rrc_pdcp_config_req(cr, 1, 1, ctxt);
    return true;
}

// Makes a context listed under the temporary C-RNTI, not under the one in msg, so later lookups
// must use the temporary number. Equipment id and SNRs also come from the record, which is why a
// null record ends the call with nothing made.
void DeviceRrc::create_m6_tcrnti_ctxt(RrcTcrntiContext* tcrnti_ctxt, uint8_t link,
                                      const RrcConnectionConfiguration& msg) {
    if (tcrnti_ctxt == nullptr)
        return;
    RrcContext* ctxt = AllocRrcContext(tcrnti_ctxt->m_tcrnti, link);
    if (ctxt == nullptr) {
        mw_print(RRC_PRINT_BLK, MW_MASK_ABN, "%s] ctxt=NULL cr=0x%x\n", __func__,
                 tcrnti_ctxt->m_tcrnti);
        return;
    }
    ctxt->m_state = RRC_IDLE;
    ctxt->m_tier_depth = msg.m_deviceConfig.m_tier_depth;
    ctxt->m_equipmentId = tcrnti_ctxt->m_equipmentId;
    ctxt->m_dlSnr = tcrnti_ctxt->m_dl_snr;
    ctxt->m_ulSnr = tcrnti_ctxt->m_ul_snr;
    // Looking up the own C-RNTI returns m_ctxt for either link, so the device itself becomes the
    // relay parent. Without an own context the parent is left as constructed.
    if (m_ctxt != nullptr)
        ctxt->m_relay_parent_ctxt = GetRrcContext(m_ctxt->m_crnti, link, 1, __func__, __LINE__);
    if (!give_m6_copy(ctxt, msg))
        return;
    snd_rrc_rlc_config_req(tcrnti_ctxt->m_tcrnti, link, 0, ctxt);
}
