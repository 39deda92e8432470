// The device role's timers: T300 to T311, the connection-release wait, synchronisation and
// system information, and the waits for a relayed child's messages. All run on the dev_rrc
// thread: an expiry is a block in its queue, so a timer stopped after it fired is told by the
// handle it carries.
#include "device_rrc.h"
#include "mac_rach_tables.h"
#include "mw_msg_block.h"
#include "mw_timer.h"
#include "rrc_code_tables.h"
#include "rrc_msg.h"
#include "rrc_print.h"
#include "rrc_text.h"
#include "rrc_timer_handle.h"

#define RRC_RED "\033[1;31m"
#define RRC_RESET "\033[0m"

namespace {

constexpr int32_t TST_TMR = MW_MASK_TST | MW_MASK_TMR;
constexpr int32_t RES_TMR = RRC_MASK_RES | MW_MASK_TMR;
constexpr int32_t ABN_TMR = MW_MASK_ABN | MW_MASK_TMR;

// Fixed margin on top of the computed wait, which also keeps the timeout above zero when the
// computed part is 0.
constexpr uint32_t T300_EXTRA_MS = 5000;
constexpr uint32_t T301_EXTRA_MS = 5000;
constexpr uint32_t T311_MS = 20000;
constexpr uint32_t SYNC_MS = 20000;
// Stands in when the configured code translates to 0, which would otherwise end the wait at once.
constexpr uint32_t CONN_REL_DEFAULT_MS = 5000;
// Index of the relay RACH interval the system-information wait is sized with.
constexpr uint32_t SIB_RACH_MODE = 3;

// An op_mode outside the four entries yields 0 and not a read past the table. The wait then
// shrinks to its fixed margin: start_T301 with op_mode 5 gives 0 + 5000 ms.
uint32_t rach_interval(const uint8_t (&table)[4], uint32_t op_mode) {
    return op_mode < 4 ? table[op_mode] : 0u;
}

// Returns a pointer into one buffer per thread, overwritten by the next call. Use it once in a
// print and do not keep it; two calls in one argument list would show the same text.
const char* time_text(uint32_t t) {
    static thread_local RrcTimeText text(0);
    text = RrcTimeText(t);
    return text.text;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// The common pattern.
// ---------------------------------------------------------------------------------------------

void DeviceRrc::start_own_timer(const TimerSlot& slot, uint32_t id, uint32_t timeout, uint32_t num,
                                uint32_t v0, uint32_t v1, uint32_t v2, const char* func) {
    // The values travel with the timer and are read back at expiry: start_T301 puts the C-RNTI in
    // val[0], where timeout_T301 finds it. num tells how many of them count, and
    // timeout_WF_M_timer rejects a record with fewer than 3.
    MwTimerParam param = {};
    param.num = num;
    param.val[0] = v0;
    param.val[1] = v1;
    param.val[2] = v2;
    *slot.timeout = timeout;
    *slot.start_time = sample_time();
    *slot.handle = StartTimer(id, timeout, &param, 1);
    // A failed start leaves the handle null, so the rest of the code sees a timer that is not
    // running, and no expiry will come to end the wait. The caller learns of it through the handle
    // alone.
    if (*slot.handle == nullptr)
        mw_print(RRC_PRINT_BLK, MW_MASK_ERR, RRC_RED "%s] timer 0x%x not started\n" RRC_RESET, func,
                 id);
}

// Decides whether an expiry belongs to the timer now running and, if so, marks that timer as
// finished. The caller must drop the expiry on false. td is filled before the checks, so it means
// something to the caller only after true.
bool DeviceRrc::own_expiry(MwMsgBlock* mblk, MwTimerData*& handle, const char* name,
                           const char* func, const MwTimerData** td) {
    const MwTimerData* t = rrc_timer_record(mblk);
    if (td != nullptr)
        *td = t;
    if (t == nullptr) {
        mw_print(RRC_PRINT_BLK, MW_MASK_ERR, "%s] no timer record\n", func);
        return false;
    }
    // A timer can fire and be stopped or restarted while its block still waits in the queue. The
    // handle is then null or another timer's. For example, if In_Sync is handled before a queued
    // T310 expiry, stop_T310 has released the handle and the late block ends here instead of
    // suspending a recovered link.
    if (t != handle) {
        mw_print(RRC_PRINT_BLK, MW_MASK_ERR, "%s] %s=0x%x tmr=0x%x\n", func, name,
                 rrc_handle_of(handle), rrc_handle_of(t));
        return false;
    }
    // Cleared before the handler acts, because the tests for a running timer throughout the role
    // look at the handle. The handler still reads its values through td, before proc_rcv_timer_rrc
    // releases the block.
    handle = nullptr;
    return true;
}

// ---------------------------------------------------------------------------------------------
// Start and stop.
// ---------------------------------------------------------------------------------------------

void DeviceRrc::start_T300() {
    // The start methods share this step: a timer still running is stopped first. Overwriting its
    // handle would leave it to expire with nobody able to stop it.
    if (m_timer_T300 != nullptr)
        stop_T300(__func__, __LINE__);
    // With m_syncreq_is_rsync set the wait is sized for one tier below the current depth: a depth
    // of 2 gives tier 3. Otherwise tier 0 is used.
    const uint32_t tier = m_syncreq_is_rsync ? _mib.m_cur_tier_depth + 1u : 0u;
    const uint32_t timeout =
        get_wait_for_m6_timeout(tier, _mib.m_op_mode, _mib.m_pre_trans_max) + T300_EXTRA_MS;
    start_own_timer({&m_timer_T300, &m_T300_start_time, &m_T300_timeout}, RRC_TIMER_T300, timeout,
                    0, 0, 0, 0, __func__);
    mw_print(RRC_PRINT_BLK, TST_TMR, "%s] depth=%d T300=0x%x to=%d%s\n", __func__, tier,
             rrc_handle_of(m_timer_T300), m_T300_timeout, time_text(m_T300_start_time));
}

// Does nothing but log when the timer is not running. caller and line serve the log of a timer
// stopped after it had fired, to show who was late.
void DeviceRrc::stop_T300(const char* caller, int line) {
    if (m_timer_T300 == nullptr) {
        mw_print(RRC_PRINT_BLK, MW_MASK_ABN, "%s] T300=NULL\n", __func__);
        return;
    }
    // The expiry has already happened, so its block may still be in the queue. Releasing the
    // handle below is what makes own_expiry reject that block. The other stop methods work the
    // same way.
    if (m_timer_T300->GetIsTimeout())
        mw_print(RRC_PRINT_BLK, ABN_TMR, "%s] T300=0x%x is_timeout=1 (%s:%d)\n", __func__,
                 rrc_handle_of(m_timer_T300), caller, line);
    else
        mw_print(RRC_PRINT_BLK, TST_TMR, "%s] T300=0x%x to=%d %s\n", __func__,
                 rrc_handle_of(m_timer_T300), m_T300_timeout, time_text(m_T300_start_time));
    rrc_release_timer(m_timer_T300);
}

// Limits the wait for the MAC's answer to a re-establishment request. rcv_mac_rrc_reestablish_cnf
// also takes a non-null handle as the sign that an answer is awaited.
void DeviceRrc::start_T301(RrcContext* ctxt) {
    if (ctxt == nullptr)
        return;
    if (m_timer_T301 != nullptr)
        stop_T301(__func__, __LINE__);
    const uint32_t pre = _mib.m_pre_trans_max;
    // The wait grows with the random access interval and the number of preamble transmissions. A
    // relayed device uses the relay table and twice the factor: with an interval of 2 and 3
    // transmissions it waits 2000 * 2 * 3 + 5000 = 17000 ms, against 1000 * 2 * 3 + 5000 = 11000
    // ms on a direct link.
    const uint32_t timeout =
        ctxt->m_tier_depth > 0
            ? 2000u * rach_interval(mac_relay_rach_interval_table, _mib.m_op_mode) * pre +
                  T301_EXTRA_MS
            : 1000u * rach_interval(mac_rach_interval_table, _mib.m_op_mode) * pre + T301_EXTRA_MS;
    // The C-RNTI goes along so that the expiry releases the link the request was made for, without
    // consulting the context.
    start_own_timer({&m_timer_T301, &m_T301_start_time, &m_T301_timeout}, RRC_TIMER_T301, timeout,
                    1, ctxt->m_crnti, 0, 0, __func__);
    mw_print(RRC_PRINT_BLK, RES_TMR, "%s] r=0x%x T301=0x%x to=%d\n", __func__, ctxt->m_crnti,
             rrc_handle_of(m_timer_T301), m_T301_timeout);
}

void DeviceRrc::stop_T301(const char* caller, int line) {
    if (m_timer_T301 == nullptr) {
        mw_print(RRC_PRINT_BLK, MW_MASK_ABN, "%s] T301=NULL\n", __func__);
        return;
    }
    if (m_timer_T301->GetIsTimeout())
        mw_print(RRC_PRINT_BLK, ABN_TMR | RRC_MASK_RES, "%s] T301=0x%x is_timeout=1 (%s:%d)\n",
                 __func__, rrc_handle_of(m_timer_T301), caller, line);
    else
        mw_print(RRC_PRINT_BLK, RES_TMR, "%s] T301=0x%x\n", __func__, rrc_handle_of(m_timer_T301));
    rrc_release_timer(m_timer_T301);
}

// The length is not worked out here: m_T302_timeout must be set before the call. It is passed by
// value and then written back to the same field unchanged.
void DeviceRrc::start_T302(uint16_t rnti) {
    if (m_timer_T302 != nullptr)
        stop_T302(__func__, __LINE__);
    start_own_timer({&m_timer_T302, &m_T302_start_time, &m_T302_timeout}, RRC_TIMER_T302,
                    m_T302_timeout, 1, rnti, 0, 0, __func__);
    mw_print(RRC_PRINT_BLK, RES_TMR, "%s] r=0x%x T302=0x%x to=%d %s\n", __func__, rnti,
             rrc_handle_of(m_timer_T302), m_T302_timeout, time_text(m_T302_start_time));
}

void DeviceRrc::stop_T302(const char* caller, int line) {
    if (m_timer_T302 == nullptr) {
        mw_print(RRC_PRINT_BLK, MW_MASK_ABN, "%s] T302=NULL\n", __func__);
        return;
    }
    if (m_timer_T302->GetIsTimeout())
        mw_print(RRC_PRINT_BLK, ABN_TMR | RRC_MASK_RES, "%s] T302=0x%x is_timeout=1 (%s:%d)\n",
                 __func__, rrc_handle_of(m_timer_T302), caller, line);
    else
        mw_print(RRC_PRINT_BLK, RES_TMR, "%s] T302=0x%x to=%d %s\n", __func__,
                 rrc_handle_of(m_timer_T302), m_T302_timeout, time_text(m_T302_start_time));
    rrc_release_timer(m_timer_T302);
}

// Gives the link time to recover after an Out_Of_Sync report. Calling it again starts the full
// time over, which is why rcv_mac_rrc_report_ind does not call it while T310 runs.
void DeviceRrc::start_T310(uint16_t rnti) {
    if (m_timer_T310 != nullptr)
        stop_T310();
    // m_t310 holds a code and not milliseconds; the table turns it into the length.
    start_own_timer({&m_timer_T310, &m_T310_start_time, &m_T310_timeout}, RRC_TIMER_T310,
                    rrc_code(tbl_t310_timeout, m_t310), 1, rnti, 0, 0, __func__);
    mw_print(RRC_PRINT_BLK, RES_TMR, "%s] r=0x%x T310=0x%x to=%d %s\n", __func__, rnti,
             rrc_handle_of(m_timer_T310), m_T310_timeout, time_text(m_T310_start_time));
}

// Takes no caller and line, unlike the stops of T300 to T302, so the log of a late stop cannot
// name where it came from.
void DeviceRrc::stop_T310() {
    if (m_timer_T310 == nullptr) {
        mw_print(RRC_PRINT_BLK, MW_MASK_ABN, "%s] T310=NULL\n", __func__);
        return;
    }
    if (m_timer_T310->GetIsTimeout())
        mw_print(RRC_PRINT_BLK, ABN_TMR | RRC_MASK_RES, "%s] T310=0x%x is_timeout=1\n", __func__,
                 rrc_handle_of(m_timer_T310));
    else
        mw_print(RRC_PRINT_BLK, RES_TMR, "%s] T310=0x%x to=%d %s\n", __func__,
                 rrc_handle_of(m_timer_T310), m_T310_timeout, time_text(m_T310_start_time));
    rrc_release_timer(m_timer_T310);
}

// While T311 runs, an Out_Of_Sync report does not start T310.
void DeviceRrc::start_T311() {
    if (m_timer_T311 != nullptr)
        stop_T311();
    start_own_timer({&m_timer_T311, &m_T311_start_time, &m_T311_timeout}, RRC_TIMER_T311, T311_MS,
                    0, 0, 0, 0, __func__);
    mw_print(RRC_PRINT_BLK, RES_TMR, "%s] T311=0x%x to=%d %s\n", __func__,
             rrc_handle_of(m_timer_T311), m_T311_timeout, time_text(m_T311_start_time));
}

void DeviceRrc::stop_T311() {
    if (m_timer_T311 == nullptr) {
        mw_print(RRC_PRINT_BLK, MW_MASK_ABN, "%s] T311=NULL\n", __func__);
        return;
    }
    if (m_timer_T311->GetIsTimeout())
        mw_print(RRC_PRINT_BLK, ABN_TMR | RRC_MASK_RES, "%s] T311=0x%x is_timeout=1\n", __func__,
                 rrc_handle_of(m_timer_T311));
    else
        mw_print(RRC_PRINT_BLK, RES_TMR, "%s] T311=0x%x to=%d %s\n", __func__,
                 rrc_handle_of(m_timer_T311), m_T311_timeout, time_text(m_T311_start_time));
    rrc_release_timer(m_timer_T311);
}

// Puts off a full release. rel_proc and report_type wait in the timer and reach the own context
// only at expiry, where they decide what DDC is told. While it runs, link_failure starts neither a
// suspension nor a release.
void DeviceRrc::start_conn_rel_timer(uint8_t rel_proc, uint8_t report_type) {
    if (m_timer_Rel != nullptr)
        stop_conn_rel_timer();
    // Shares the configured code of T302, with the default in case the table gives 0.
    uint32_t timeout = rrc_code(tbl_t302_timeout, m_t302);
    if (timeout == 0)
        timeout = CONN_REL_DEFAULT_MS;
    start_own_timer({&m_timer_Rel, &m_Rel_start_time, &m_Rel_timeout}, RRC_TIMER_DEV_CONN_REL,
                    timeout, 2, rel_proc, report_type, 0, __func__);
    mw_print(RRC_PRINT_BLK, MW_MASK_TMR | MW_MASK_ABN, RRC_RED "%s] Rel=0x%x to=%d %s\n" RRC_RESET,
             __func__, rrc_handle_of(m_timer_Rel), m_Rel_timeout, time_text(m_Rel_start_time));
}

// Stopping the timer also drops the release procedure and report type it carries, since they were
// not yet written to the context.
void DeviceRrc::stop_conn_rel_timer() {
    if (m_timer_Rel == nullptr) {
        mw_print(RRC_PRINT_BLK, MW_MASK_ABN, "%s] Wait_Rel=NULL\n", __func__);
        return;
    }
    if (m_timer_Rel->GetIsTimeout())
        mw_print(RRC_PRINT_BLK, ABN_TMR, "%s] Wait_Rel=0x%x is_timeout=1\n", __func__,
                 rrc_handle_of(m_timer_Rel));
    else
        mw_print(RRC_PRINT_BLK, ABN_TMR, "%s] Wait_Rel=0x%x to=%d %s\n", __func__,
                 rrc_handle_of(m_timer_Rel), m_Rel_timeout, time_text(m_Rel_start_time));
    rrc_release_timer(m_timer_Rel);
}

// Each context has one such timer, so waiting for the next message replaces the wait for the
// previous one. wait_for decides at expiry which links are released.
void DeviceRrc::start_WF_M_timer(RrcContext* ctxt, uint32_t timeout, uint8_t wait_for) {
    if (ctxt == nullptr)
        return;
    if (ctxt->m_timer_WF_M8 != nullptr)
        stop_WF_M_timer(ctxt);
    // Set after the old timer is stopped, because stop_WF_M_timer prints the message that was
    // being waited for.
    ctxt->m_wait_for_message = wait_for;
    // The slot lies in the context and not in the role, so each child has its own wait. C-RNTI and
    // link are both carried, as the expiry needs the pair to find the context again.
    start_own_timer({&ctxt->m_timer_WF_M8, &ctxt->m_WF_M8_start_time, &ctxt->m_WF_M8_timeout},
                    RRC_TIMER_WF_M8, timeout, 3, ctxt->m_crnti, ctxt->m_link, wait_for, __func__);
    mw_print(RRC_PRINT_BLK, TST_TMR, "%s] r=0x%x l=%s WF_M8=0x%x wait_for=%s timeout=%d %s\n",
             __func__, ctxt->m_crnti, get_rrc_link(ctxt->m_link),
             rrc_handle_of(ctxt->m_timer_WF_M8), get_rrc_wait_for_message(wait_for),
             ctxt->m_WF_M8_timeout, time_text(ctxt->m_WF_M8_start_time));
}

// m_wait_for_message keeps its value after the stop; whether a wait is open is told by the handle
// alone.
void DeviceRrc::stop_WF_M_timer(RrcContext* ctxt) {
    if (ctxt == nullptr)
        return;
    if (ctxt->m_timer_WF_M8 == nullptr) {
        mw_print(RRC_PRINT_BLK, MW_MASK_ABN, "%s] WF_M8=NULL\n", __func__);
        return;
    }
    if (ctxt->m_timer_WF_M8->GetIsTimeout())
        mw_print(RRC_PRINT_BLK, ABN_TMR, "%s] r=0x%x l=%s WF_M8=0x%x is_timeout=1\n", __func__,
                 ctxt->m_crnti, get_rrc_link(ctxt->m_link), rrc_handle_of(ctxt->m_timer_WF_M8));
    else
        mw_print(RRC_PRINT_BLK, TST_TMR, "%s] r=0x%x l=%s WF_M8=0x%x wait_for=%s timeout=%d %s\n",
                 __func__, ctxt->m_crnti, get_rrc_link(ctxt->m_link),
                 rrc_handle_of(ctxt->m_timer_WF_M8),
                 get_rrc_wait_for_message(ctxt->m_wait_for_message), ctxt->m_WF_M8_timeout,
                 time_text(ctxt->m_WF_M8_start_time));
    rrc_release_timer(ctxt->m_timer_WF_M8);
}

// At this stage the child is known by its temporary C-RNTI, so the wait hangs on that context. If
// there is none, nothing is started.
void DeviceRrc::start_WF_M6(uint16_t tcrnti) {
    RrcTcrntiContext* t = searchTcrntiCtxt_with_tcrnti(tcrnti, 1, __func__);
    if (t == nullptr)
        return;
    if (t->m_WF_M6 != nullptr)
        stop_WF_M6(t);
    start_own_timer({&t->m_WF_M6, &t->m_WF_M6_start_time, &t->m_timeout_WF_M6}, RRC_TIMER_WF_M6,
                    get_relay_WF_M6_timeout(), 1, tcrnti, 0, 0, __func__);
    mw_print(RRC_PRINT_BLK, TST_TMR, "%s] WF_M6=0x%x tc-r=0x%03x to=%d %s\n", __func__,
             rrc_handle_of(t->m_WF_M6), tcrnti, t->m_timeout_WF_M6,
             time_text(t->m_WF_M6_start_time));
}

// Takes the context itself and not the temporary C-RNTI, so the caller must still hold it; null is
// ignored.
void DeviceRrc::stop_WF_M6(RrcTcrntiContext* tcrnti_ctxt) {
    if (tcrnti_ctxt == nullptr)
        return;
    if (tcrnti_ctxt->m_WF_M6 == nullptr) {
        mw_print(RRC_PRINT_BLK, MW_MASK_ABN, "%s] tmr=0 tc-r=0x%x\n", __func__,
                 tcrnti_ctxt->m_tcrnti);
        return;
    }
    if (tcrnti_ctxt->m_WF_M6->GetIsTimeout())
        mw_print(RRC_PRINT_BLK, ABN_TMR, "%s] tc-r=0x%x WF_M6=0x%x is_timeout=1\n", __func__,
                 tcrnti_ctxt->m_tcrnti, rrc_handle_of(tcrnti_ctxt->m_WF_M6));
    else
        mw_print(RRC_PRINT_BLK, TST_TMR, "%s] tc-r=0x%x WF_M6=0x%x to=%d %s\n", __func__,
                 tcrnti_ctxt->m_tcrnti, rrc_handle_of(tcrnti_ctxt->m_WF_M6),
                 tcrnti_ctxt->m_timeout_WF_M6, time_text(tcrnti_ctxt->m_WF_M6_start_time));
    rrc_release_timer(tcrnti_ctxt->m_WF_M6);
}

// Bounds a synchronisation attempt by a fixed time, independent of the system information, so it
// carries no values.
void DeviceRrc::start_sync_timer() {
    if (m_timer_Sync != nullptr)
        stop_sync_timer();
    start_own_timer({&m_timer_Sync, &m_sync_start_time, &m_sync_timeout}, RRC_TIMER_SYNC, SYNC_MS,
                    0, 0, 0, 0, __func__);
    mw_print(RRC_PRINT_BLK, TST_TMR, "%s] sync=0x%x to=%d %s\n", __func__,
             rrc_handle_of(m_timer_Sync), m_sync_timeout, time_text(m_sync_start_time));
}

void DeviceRrc::stop_sync_timer() {
    if (m_timer_Sync == nullptr) {
        mw_print(RRC_PRINT_BLK, MW_MASK_ABN, "%s] sync=NULL\n", __func__);
        return;
    }
    if (m_timer_Sync->GetIsTimeout())
        mw_print(RRC_PRINT_BLK, ABN_TMR, "%s] sync=0x%x is_timeout=1\n", __func__,
                 rrc_handle_of(m_timer_Sync));
    else
        mw_print(RRC_PRINT_BLK, TST_TMR, "%s] sync=0x%x to=%d %s\n", __func__,
                 rrc_handle_of(m_timer_Sync), m_sync_timeout, time_text(m_sync_start_time));
    rrc_release_timer(m_timer_Sync);
}

void DeviceRrc::start_sib_timer() {
    if (m_timer_SIB != nullptr)
        stop_sib_timer();
    // Sized from a fixed table entry, not from _mib.m_op_mode as in start_T301. With an entry of 2
    // the wait is 20000 * 2 + 5000 = 45000 ms. Index 3 is the last of the four, so the zero
    // fallback of rach_interval is not reached.
    const uint32_t timeout =
        20000u * rach_interval(mac_relay_rach_interval_table, SIB_RACH_MODE) + 5000u;
    start_own_timer({&m_timer_SIB, &m_SIB_start_time, &m_SIB_timeout}, RRC_TIMER_SIB, timeout, 0, 0,
                    0, 0, __func__);
    mw_print(RRC_PRINT_BLK, TST_TMR, "%s] SIB=0x%x to=%d %s\n", __func__,
             rrc_handle_of(m_timer_SIB), m_SIB_timeout, time_text(m_SIB_start_time));
}

void DeviceRrc::stop_sib_timer() {
    if (m_timer_SIB == nullptr) {
        mw_print(RRC_PRINT_BLK, MW_MASK_ABN, "%s] t=NULL\n", __func__);
        return;
    }
    if (m_timer_SIB->GetIsTimeout())
        mw_print(RRC_PRINT_BLK, ABN_TMR, "%s] t=0x%x is_timeout=1\n", __func__,
                 rrc_handle_of(m_timer_SIB));
    else
        mw_print(RRC_PRINT_BLK, TST_TMR, "%s] t=0x%x to=%d %s\n", __func__,
                 rrc_handle_of(m_timer_SIB), m_SIB_timeout, time_text(m_SIB_start_time));
    rrc_release_timer(m_timer_SIB);
}

// ---------------------------------------------------------------------------------------------
// Expiries.
// ---------------------------------------------------------------------------------------------

void DeviceRrc::proc_rcv_timer_rrc(MwMsgBlock* mblk) {
    if (mblk == nullptr)
        return;
    // The message id of an expiry is the timer id given to start_own_timer, so a new timer needs
    // its case here or its expiry ends in the error log.
    switch (mblk->GetMsgID()) {
        case RRC_TIMER_T300:
            timeout_T300(mblk);
            break;
        case RRC_TIMER_T301:
            timeout_T301(mblk);
            break;
        case RRC_TIMER_T302:
            timeout_T302(mblk);
            break;
        case RRC_TIMER_T310:
            timeout_T310(mblk);
            break;
        case RRC_TIMER_T311:
            timeout_T311(mblk);
            break;
        case RRC_TIMER_DEV_CONN_REL:
            timeout_conn_rel_timer(mblk);
            break;
        case RRC_TIMER_WF_M8:
            timeout_WF_M_timer(mblk);
            break;
        case RRC_TIMER_WF_M6:
            timeout_WF_M6(mblk);
            break;
        case RRC_TIMER_SYNC:
            timeout_sync_timer(mblk);
            break;
        case RRC_TIMER_SIB:
            timeout_sib_timer(mblk);
            break;
        case RRC_TIMER_T330:
            timeout_T330(mblk);
            break;
        case RRC_TIMER_T331:
            timeout_T331(mblk);
            break;
        default:
            mw_print(RRC_PRINT_BLK, MW_MASK_ERR, "%s] msgid=0x%x\n", __func__, mblk->GetMsgID());
            break;
    }
    // The one place that releases the block, whichever case ran and also for an unknown id. The
    // handlers may return early but must not release the block or keep pointers into it.
    mblk->Release(__func__, __LINE__);
}

// The connection attempt took too long. How it is given up depends on whether a C-RNTI was
// assigned.
void DeviceRrc::timeout_T300(MwMsgBlock* mblk) {
    if (!own_expiry(mblk, m_timer_T300, "T300", __func__))
        return;
    mw_print(RRC_PRINT_BLK, TST_TMR, "%s] T300 to=%d %s\n", __func__, m_T300_timeout,
             time_text(m_T300_start_time));
    if (m_ctxt == nullptr) {
        mw_print(RRC_PRINT_BLK, MW_MASK_ABN, "%s] m_ctxt=NULL\n", __func__);
        return;
    }
    // The MAC knows this C-RNTI and has to release it first. DDC is told later, when
    // rcv_mac_rrc_release_rsp finds the own context not connected.
    if (m_ctxt->m_crnti != 0) {
        snd_rrc_mac_release_req(m_ctxt->m_crnti, 1);
        return;
    }
    mw_print(RRC_PRINT_BLK, MW_MASK_ABN,
             RRC_RED "%s] crnti=0 need to check MAC-Procedure\n" RRC_RESET, __func__);
    // Without a C-RNTI no release is requested and so no answer will come. DDC has to be told
    // here, and the own context ended here as well.
    snd_rrc_ddc_est_cnf(0, 0, 1, 0);
    end_own_context();
}

// No answer to the re-establishment request came in time, so the link is given up. own_expiry has
// cleared the handle, and a confirmation arriving after this is dropped as not awaited.
void DeviceRrc::timeout_T301(MwMsgBlock* mblk) {
    const MwTimerData* td = nullptr;
    if (!own_expiry(mblk, m_timer_T301, "T301", __func__, &td))
        return;
    const uint16_t rnti = static_cast<uint16_t>(td->GetParam().val[0]);
    mw_print(RRC_PRINT_BLK, RES_TMR, "Expire TIMER_T301 r=0x%x\n", rnti);
    proc_rrc_pdcp_rnti_release_req(rnti, 1);
}

// Ends the wait by starting a re-establishment, unlike T301, whose expiry releases the link.
void DeviceRrc::timeout_T302(MwMsgBlock* mblk) {
    const MwTimerData* td = nullptr;
    if (!own_expiry(mblk, m_timer_T302, "T302", __func__, &td))
        return;
    const uint16_t rnti = static_cast<uint16_t>(td->GetParam().val[0]);
    mw_print(RRC_PRINT_BLK, RES_TMR, "%s] r=0x%x to=%d %s\n", __func__, rnti, m_T302_timeout,
             time_text(m_T302_start_time));
    // T310 would otherwise expire during the suspension and ask for another one with a different
    // cause. timeout_T310 stops T302 for the same reason.
    if (m_timer_T310 != nullptr)
        stop_T310();
    // Written before the suspend request, since the suspend answer picks the next step by it.
    if (m_ctxt != nullptr)
        m_ctxt->m_reest__cause_type = rrc_reestablish_req__cause__rel_cmd__reestablish;
    proc_rrc_pdcp_suspend_req(rnti, 1);
}

// The link did not come back into sync in time. A connected link is suspended for
// re-establishment, while one still being set up has nothing to restore and is released.
void DeviceRrc::timeout_T310(MwMsgBlock* mblk) {
    const MwTimerData* td = nullptr;
    if (!own_expiry(mblk, m_timer_T310, "T310", __func__, &td))
        return;
    const uint16_t rnti = static_cast<uint16_t>(td->GetParam().val[0]);
    mw_print(RRC_PRINT_BLK, RES_TMR, "%s] r=0x%x to=%d %s\n", __func__, rnti, m_T310_timeout,
             time_text(m_T310_start_time));
    if (m_timer_T302 != nullptr)
        stop_T302(__func__, __LINE__);
    if (m_ctxt == nullptr) {
        mw_print(RRC_PRINT_BLK, MW_MASK_ABN, "%s] m_ctxt=NULL\n", __func__);
        return;
    }
    if (m_ctxt->m_state == RRC_CONNECTED) {
        m_ctxt->m_reest__cause_type = rrc_reestablish_req__cause__out_of_sync;
        proc_rrc_pdcp_suspend_req(rnti, 1);
    } else {
        proc_rrc_pdcp_rnti_release_req(rnti, 1);
    }
}

// The postponed release now takes place. Its outcome for DDC is settled here and used when the
// release answer arrives.
void DeviceRrc::timeout_conn_rel_timer(MwMsgBlock* mblk) {
    const MwTimerData* td = nullptr;
    if (!own_expiry(mblk, m_timer_Rel, "Rel", __func__, &td))
        return;
    const MwTimerParam& p = td->GetParam();
    mw_print(RRC_PRINT_BLK, ABN_TMR, RRC_RED "%s] rel_proc=%u report_type=%u to=%d %s\n" RRC_RESET,
             __func__, p.val[0], p.val[1], m_Rel_timeout, time_text(m_Rel_start_time));
    if (m_timer_T310 != nullptr)
        stop_T310();
    // Both values have to be on the context before the release starts, because
    // rcv_mac_rrc_release_rsp reads them to choose the indication. The masks keep four bits: 0x12
    // would become 2.
    if (m_ctxt != nullptr) {
        m_ctxt->m_conn_release_proc = p.val[0] & 0x0F;
        m_ctxt->m_est_cnf__report_type = p.val[1] & 0x0F;
    }
    proc_rrc_pdcp_rnti_release_req_all();
}

// Cannot use own_expiry from the start, because the handle lies in a context that must first be
// found by the C-RNTI and link in the record. The same comparison with the handle is made by hand
// further down.
void DeviceRrc::timeout_WF_M_timer(MwMsgBlock* mblk) {
    const MwTimerData* td = rrc_timer_record(mblk);
    // val[0] to val[2] are all read below, so a record with fewer than three values is refused.
    if (td == nullptr || td->GetParam().num < 3) {
        mw_print(RRC_PRINT_BLK, MW_MASK_ERR, "%s] no timer record\n", __func__);
        return;
    }
    const uint16_t rnti = static_cast<uint16_t>(td->GetParam().val[0]);
    const uint8_t link = static_cast<uint8_t>(td->GetParam().val[1]);
    const uint8_t wait_for = static_cast<uint8_t>(td->GetParam().val[2]);
    RrcContext* ctxt = GetRrcContext(rnti, link, 0, __func__, __LINE__);
    if (ctxt == nullptr)
        return;
    // The context may have moved on to wait for another message, with a new timer. The old expiry
    // is then logged as stale and must not release the link.
    const bool current = ctxt->m_timer_WF_M8 == td;
    mw_print(RRC_PRINT_BLK, MW_MASK_TMR | MW_MASK_ABN,
             "%s] r=0x%x l=%s wait_for=%s timeout=%d %s\n", __func__, rnti, get_rrc_link(link),
             get_rrc_wait_for_message(wait_for), ctxt->m_WF_M8_timeout,
             current ? time_text(ctxt->m_WF_M8_start_time) : "stale");
    if (!current)
        return;
    ctxt->m_timer_WF_M8 = nullptr;
    // The child never finished its connection, so it is released on both sides.
    if (wait_for == wait_for_M7) {
        proc_rrc_pdcp_rnti_release_req(rnti, 0);
        proc_rrc_pdcp_rnti_release_req(rnti, 1);
    } else if (wait_for == wait_for_M7OK_M8) {
        // The own context has a single link to give up. A child is held on link 0 and link 1 and
        // needs both releases.
        if (ctxt == m_ctxt) {
            proc_rrc_pdcp_rnti_release_req(rnti, ctxt->m_link);
        } else {
            proc_rrc_pdcp_rnti_release_req(rnti, 0);
            proc_rrc_pdcp_rnti_release_req(rnti, 1);
        }
    }
}

// The relayed child's random access went no further, so its temporary context is deleted and the
// MAC told to forget it.
void DeviceRrc::timeout_WF_M6(MwMsgBlock* mblk) {
    const MwTimerData* td = rrc_timer_record(mblk);
    if (td == nullptr || td->GetParam().num < 1) {
        mw_print(RRC_PRINT_BLK, MW_MASK_ERR, "%s] no timer record\n", __func__);
        return;
    }
    const uint16_t tcrnti = static_cast<uint16_t>(td->GetParam().val[0]);
    RrcTcrntiContext* t = searchTcrntiCtxt_with_tcrnti(tcrnti, 1, __func__);
    if (t == nullptr)
        return;
    // Tells a stale expiry from the current one, as own_expiry does for the timers of the role
    // itself.
    if (t->m_WF_M6 != td) {
        mw_print(RRC_PRINT_BLK, MW_MASK_ERR, "%s] WF_M6=0x%x tmr=0x%x\n", __func__,
                 rrc_handle_of(t->m_WF_M6), rrc_handle_of(td));
        return;
    }
    mw_print(RRC_PRINT_BLK, TST_TMR, "%s] tc-r=0x%x to=%d %s\n", __func__, tcrnti,
             t->m_timeout_WF_M6, time_text(t->m_WF_M6_start_time));
    // Cleared before the context is deleted, so that the deletion does not meet a handle that
    // still looks like a running timer.
    t->m_WF_M6 = nullptr;
    t->m_timeout_WF_M6 = 0;
    // t must not be used after this call; the releases below work from the local copy of the
    // temporary C-RNTI.
    delTcrntiCtxt_with_tcrnti(tcrnti);
    // Sent to the MAC directly, one for each link, and not through the PDCP release used for
    // contexts with a full C-RNTI.
    snd_rrc_mac_release_req(tcrnti, 0);
    snd_rrc_mac_release_req(tcrnti, 1);
}
