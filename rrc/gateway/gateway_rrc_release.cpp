// Releasing devices: the release of a device with its relay subtree (every release of the
// gateway goes through it, once per context, the devices behind a relay first), suspension and
// re-establishment of a subtree, the connection release and reject messages, the device release
// command to a relay, and the release requests of devices and relays.
#include "gateway_rrc.h"
#include "mw_alloc.h"
#include "rrc_downlink.h"
#include "rrc_print.h"
#include "rrc_text.h"

// Ends or pauses connections in the relay tree held by the m_relay_parent_ctxt links. The
// procedures towards PDCP walk m_rrcContext for the devices behind the one named, move each one's
// state and send its request, and treat the named device last. The message senders build a PDU,
// start the timer that supervises the answer and hand the block to a task. A relay runs one device
// release command at a time under T331; a further one waits in the child's context until
// send_waiting_release_command picks it up.
#define RRC_MAGENTA "\033[1;35m"
#define RRC_RESET "\033[0m"

// Walks the parent links upwards from ctxt. The walk starts at the parent, so a context is not
// behind itself: with C under B under A, behind(C, A) meets B and then A and is true, while
// behind(A, A) is false. The hop limit ends the walk even if the links formed a ring.
bool GatewayRrc::behind(const RrcContext* ctxt, const RrcContext* top) {
    const RrcContext* p = ctxt->m_relay_parent_ctxt;
    for (int hops = 0; p != nullptr && hops < RRC_MAX_TIER; ++hops, p = p->m_relay_parent_ctxt)
        if (p == top)
            return true;
    return false;
}

// The sender may speak for itself or for a device below it. A sender without a context is refused.
// The target must not be null, as the refusal prints its C-RNTI.
bool GatewayRrc::from_its_path(const RrcContext* target, uint16_t sender, const char* func) {
    const RrcContext* s = GetRrcContext(sender, 0, __FILE__, __LINE__);
    if (s != nullptr && (s == target || behind(target, s)))
        return true;
    mw_print(RRC_PRINT_BLK, MW_MASK_ABN, "%s] r=0x%x is not on the path of r=0x%x, dropped\n", func,
             sender, target->m_crnti);
    return false;
}

namespace {

constexpr int32_t RRC_RELEASE_SIZE = 24;
constexpr int32_t RRC_DEV_RELEASE_CMD_SIZE = 28;
constexpr int32_t RRC_REJECT_SIZE = 24;
// Both formats take the function name, the size and the maximum, in that order; the PDU builders
// are handed them as they are.
const char* const BYTE_OVER = RRC_DL_RED "%s] byteSize=%d max=%d\n" RRC_DL_RESET;
const char* const SIZE_OVER = RRC_DL_RED "%s] size=%d max=%d\n" RRC_DL_RESET;

// Runs step on every context of the table behind top, in C-RNTI order.
template <typename F>
void each_behind(std::atomic<RrcContext*> (&table)[RRC_MAX_CONTEXT], const RrcContext* top,
                 F step) {
    // Each slot is loaded when the walk reaches it, so what a step does to later slots is seen by
    // the rest of the walk.
    for (std::atomic<RrcContext*>& slot : table) {
        RrcContext* c = slot.load(std::memory_order_acquire);
        if (c != nullptr && c != top && GatewayRrc::behind(c, top))
            step(c);
    }
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Release, suspension and re-establishment of a device and its subtree.
// ---------------------------------------------------------------------------------------------

void GatewayRrc::proc_rrc_pdcp_rnti_release_req(uint16_t rnti, uint8_t link) {
    mw_print(RRC_PRINT_BLK, RRC_MASK_PRO, "%s] r=0x%x l=%s\n", __func__, rnti, get_rrc_link(link));
    RrcContext* ctxt = GetRrcContext(rnti, link, 1, __FILE__, __LINE__);
    if (ctxt == nullptr)
        return;
    // The devices behind are walked before the named device's own state is looked at. A repeated
    // call therefore still releases a device that has come in behind a relay already being
    // released.
    each_behind(m_rrcContext, ctxt, [&](RrcContext* c) {
        if (c->m_release_state != _rrc_no_releasing)
            return;
        // The state is set before the request goes out, because release_answer moves on only a
        // context in _rrc_releasing that counts a request of the layer. It also makes a later call
        // pass this context over, so PDCP is not asked twice.
        c->m_release_state = _rrc_releasing;
        stop_mac_reest_timer(c);
        start_release_chain_timer(c);
        ask_release(rrc_release_pdcp, c->m_crnti, c->m_link);
    });
    if (ctxt->m_release_state == _rrc_releasing)
        return;
    ctxt->m_release_state = _rrc_releasing;
    // The release ends a re-establishment in progress: its supervision has nothing left to do.
    stop_mac_reest_timer(ctxt);
    // The timer starts before the request, so it also runs for a request that ask_release could
    // not send and therefore did not count.
    start_release_chain_timer(ctxt);
    ask_release(rrc_release_pdcp, rnti, link);
}

// Suspends the device and the connected devices behind it. Each context goes from _rrc_not_suspend
// to _rrc_suspending as its request is sent; a context already in another suspend state gets no
// second request.
void GatewayRrc::proc_rrc_pdcp_suspend_req(uint16_t rnti, uint8_t link) {
    mw_print(RRC_PRINT_BLK, RRC_MASK_PRO, "%s] r=0x%x l=%s\n", __func__, rnti, get_rrc_link(link));
    RrcContext* ctxt = GetRrcContext(rnti, link, 1, __FILE__, __LINE__);
    if (ctxt == nullptr || is_releasing(ctxt, __func__))
        return;
    each_behind(m_rrcContext, ctxt, [&](RrcContext* c) {
        if (c->m_state != RRC_CONNECTED) {
            // A device that is not connected yet is released instead of suspended, and the release
            // takes the devices behind it along.
            proc_rrc_pdcp_rnti_release_req(c->m_crnti, c->m_link);
        } else if (c->m_suspendState == _rrc_not_suspend) {
            c->m_suspendState = _rrc_suspending;
            snd_rrc_pdcp_suspend_req(c->m_crnti, c->m_link);
        }
    });
    if (ctxt->m_suspendState != _rrc_not_suspend)
        return;
    ctxt->m_suspendState = _rrc_suspending;
    snd_rrc_pdcp_suspend_req(rnti, link);
}

// Takes up the device and the devices behind it again after a suspension. Only contexts in
// _rrc_suspend are moved on, to _rrc_resuming, so a device that was not suspended gets no request.
void GatewayRrc::proc_rrc_pdcp_reestablish_req(uint16_t rnti, uint8_t link) {
    mw_print(RRC_PRINT_BLK, RRC_MASK_PRO, "%s] r=0x%x l=%s\n", __func__, rnti, get_rrc_link(link));
    RrcContext* ctxt = GetRrcContext(rnti, link, 1, __FILE__, __LINE__);
    if (ctxt == nullptr || is_releasing(ctxt, __func__))
        return;
    // Completed while the suspension runs: it goes on when the suspension is answered.
    if (ctxt->m_suspendState == _rrc_suspending) {
        // The early return leaves the devices behind untouched too: the flag on this one context
        // stands for the whole subtree's re-establishment.
        ctxt->m_reest_cplt_kept = 1;
        mw_print(RRC_PRINT_BLK, MW_MASK_ABN,
                 "%s] r=0x%x suspension not answered yet, re-establishment kept until it is\n",
                 __func__, rnti);
        return;
    }
    each_behind(m_rrcContext, ctxt, [&](RrcContext* c) {
        if (c->m_suspendState != _rrc_suspend)
            return;
        c->m_suspendState = _rrc_resuming;
        snd_rrc_pdcp_reestablish_req(c->m_crnti, c->m_link);
    });
    if (ctxt->m_suspendState != _rrc_suspend)
        return;
    ctxt->m_suspendState = _rrc_resuming;
    snd_rrc_pdcp_reestablish_req(rnti, link);
}

// ---------------------------------------------------------------------------------------------
// Messages that end a connection.
// ---------------------------------------------------------------------------------------------

void GatewayRrc::sndRrcConnectionRelease(RrcContext* ctxt, int cause, int t330_cause) {
    if (__chk_rrc_ctxt_null_f(ctxt, 0xFFFF, __func__) != 0)
        return;
    // With T330 running, a second re-establishment release would overwrite m_t330_cause under the
    // running timer, so it is dropped before a message is built.
    if (cause == 1 && ctxt->m_T330 != nullptr) {
        mw_print(RRC_PRINT_BLK, MW_MASK_ABN,
                 RRC_MAGENTA "%s] r=0x%x T330=%p is already running\n" RRC_RESET, __func__,
                 ctxt->m_crnti, static_cast<void*>(ctxt->m_T330));
        return;
    }
    // A release of any other cause is one no device acts on: refused with its line.
    if (cause != rrc_conn_release__reestablish && cause != rrc_conn_release__release) {
        mw_print(RRC_PRINT_BLK, MW_MASK_ABN, "%s] r=0x%x cause=%d is no release, nothing sent\n",
                 __func__, ctxt->m_crnti, cause);
        return;
    }
    RrcConnectionRelease msg;
    msg.m_tr_id = 0;
    msg.m_cause = static_cast<uint8_t>(cause);
    MwMsgBlock* mblk = rrc_dcch_pdu(
        msg, RRC_RELEASE_SIZE, ctxt->m_crnti,
        cause == 1 ? T_RRC_rrcConnectionRelease_reestablish : T_RRC_rrcConnectionRelease_release,
        BYTE_OVER, __func__);
    // Without a PDU no timer is started: a timer would otherwise wait for the answer to a message
    // that never left.
    if (mblk == nullptr)
        return;
    if (printing(RRC_MASK_MSG))
        msg.Show();
    if (cause == 1) {
        // The cause is stored before T330 starts and is used for a re-establishment release alone.
        // A plain release ignores t330_cause and runs the connection release timer instead.
        ctxt->m_t330_cause = static_cast<uint8_t>(t330_cause);
        start_T330(ctxt);
        mw_mix_print(RRC_PRINT_BLK, MW_MASK_SGN, "-> ConnectionRelease(reestablish) r=0x%x",
                     mblk->rd_ptr(), mblk->Length(), ctxt->m_crnti);
    } else {
        start_conn_rel_timer(ctxt);
        mw_mix_print(RRC_PRINT_BLK, MW_MASK_SGN, "-> ConnectionRelease(release) r=0x%x",
                     mblk->rd_ptr(), mblk->Length(), ctxt->m_crnti);
    }
    send_to(m_ports.pdcp_task, mblk, __func__);
}

// Tells the parent relay of ctxt to release it: the PDU goes to the parent's C-RNTI and names the
// child inside. T331 and the note of the device in hand are kept in the parent's context. A device
// without a parent gets no command.
void GatewayRrc::sndDeviceReleaseCommand(RrcContext* ctxt, int command) {
    if (__chk_rrc_ctxt_null_f(ctxt, 0xFFFF, __func__) != 0)
        return;
    RrcContext* parent = ctxt->m_relay_parent_ctxt;
    if (parent == nullptr) {
        mw_print(RRC_PRINT_BLK, MW_MASK_ABN, "%s] r=0x%x parent=NULL\n", __func__, ctxt->m_crnti);
        return;
    }
    if (parent->m_T331 != nullptr) {
        mw_print(RRC_PRINT_BLK, MW_MASK_ABN, RRC_MAGENTA "T331=%p is already running\n" RRC_RESET,
                 static_cast<void*>(parent->m_T331));
        // The relay answers one command at a time: this one goes when the running one ends
        // (one for this very device already releases it then; one for an earlier device on its
        // C-RNTI does not).
        if (parent->m_release_dev_rnti != ctxt->m_crnti ||
            parent->m_release_dev_made != ctxt->m_made) {
            // The waiting command is kept in one byte in which 0 means that none waits, so a
            // command has to be from 1 to 255 to be found again.
            ctxt->m_release_cmd_waiting = static_cast<uint8_t>(command);
            mw_print(RRC_PRINT_BLK, MW_MASK_ABN, "%s] r=0x%x cmd=%d waits for T331 of r=0x%x\n",
                     __func__, ctxt->m_crnti, command, parent->m_crnti);
        }
        return;
    }
    ctxt->m_release_cmd_waiting = 0;
    RrcDeviceReleaseCommand msg;
    msg.m_trid = 0;
    msg.m_relay_crnti = parent->m_crnti;
    msg.m_child_crnti = ctxt->m_crnti;
    msg.m_cause = static_cast<uint8_t>(command);
    MwMsgBlock* mblk = rrc_dcch_pdu(msg, RRC_DEV_RELEASE_CMD_SIZE, parent->m_crnti,
                                    T_RRC_rrcDeviceReleaseCommand, BYTE_OVER, __func__);
    if (mblk == nullptr)
        return;
    if (printing(RRC_MASK_MSG))
        msg.Show();
    // The relay's context notes the device and its stamp before the command leaves, so that
    // take_release_dev has them when the command ends.
    parent->m_release_dev_rnti = ctxt->m_crnti;
    parent->m_release_dev_made = ctxt->m_made;
    start_T331(parent);
    mw_mix_print(RRC_PRINT_BLK, MW_MASK_SGN, "-> DeviceReleaseCommand{r=0x%x cmd=%d} r=0x%x l=%s",
                 mblk->rd_ptr(), mblk->Length(), ctxt->m_crnti, command, parent->m_crnti,
                 get_rrc_link(parent->m_link));
    send_to(m_ports.pdcp_task, mblk, __func__);
}

// Sends at most one waiting command, the one of the relay's direct child with the lowest C-RNTI.
// The relay's T331 has to be over by then: while m_T331 is set, sndDeviceReleaseCommand just puts
// the command back to wait.
void GatewayRrc::send_waiting_release_command(const RrcContext* relay) {
    for (std::atomic<RrcContext*>& slot : m_rrcContext) {
        RrcContext* c = slot.load(std::memory_order_acquire);
        if (c == nullptr || c->m_relay_parent_ctxt != relay || c->m_release_cmd_waiting == 0)
            continue;
        const int command = c->m_release_cmd_waiting;
        // Cleared before the state check, so the command of a child already being released is
        // dropped and the search goes on to the next child.
        c->m_release_cmd_waiting = 0;
        // One that went its own way meanwhile needs no command any more.
        if (c->m_release_state != _rrc_no_releasing)
            continue;
        sndDeviceReleaseCommand(c, command);
        return;
    }
}

// Unlike the release messages, the reject goes out as a CCCH PDU straight to the RLC task. It is
// addressed to the C-RNTI that get_delegate_rnti gives, while the message itself carries the
// device's own.
void GatewayRrc::sndRrcConnectionReject(RrcContext* ctxt) {
    if (__chk_rrc_ctxt_null_f(ctxt, 0xFFFF, __func__) != 0)
        return;
    RrcConnectionReject msg;
    msg.m_rrcTransactionIdentifier = 0;
    msg.m_crnti = ctxt->m_crnti;
    MwMsgBlock* mblk = rrc_ccch_pdu(msg, RRC_REJECT_SIZE, get_delegate_rnti(ctxt),
                                    T_RRC_rrcConnectionReject, SIZE_OVER, __func__);
    if (mblk == nullptr)
        return;
    if (printing(RRC_MASK_MSG))
        msg.Show();
    mw_mix_print(RRC_PRINT_BLK, MW_MASK_SGN | MW_MASK_TST, "-> ConnectionReject r=0x%x lcid=%d",
                 mblk->rd_ptr(), mblk->Length(), ctxt->m_crnti, 0);
    ++time_line()->tx_message.conn_reject_cnt;
    ++time_line()->total_tx_message.conn_reject_cnt;
    start_conn_rel_timer(ctxt);
    send_to(m_ports.rlc_task, mblk, __func__);
    if (ctxt->m_rrcConnectionConfiguration != nullptr) {
        // A rejected device has no more use for its prepared configuration. The pointer is cleared
        // after the delete, so a later null check on the context does not lead to a second delete.
        d_delete(ctxt->m_rrcConnectionConfiguration, sizeof(RrcConnectionConfiguration), 0,
                 __func__, __LINE__);
        delete ctxt->m_rrcConnectionConfiguration;
        ctxt->m_rrcConnectionConfiguration = nullptr;
    }
}

// ---------------------------------------------------------------------------------------------
// Release requests of devices and relays.
// ---------------------------------------------------------------------------------------------

void GatewayRrc::rcvRrcReleaseRequest(const RrcPdu& pdu) {
    mw_mix_print(RRC_PRINT_BLK, MW_MASK_SGN, "<- RrcReleaseRequest r=0x%x", pdu.data, pdu.len,
                 pdu.rnti);
    RrcContext* ctxt = GetRrcContext(pdu.rnti, pdu.link, 1, __FILE__, __LINE__);
    if (ctxt == nullptr)
        return;
    RrcReleaseRequest msg;
    if (!rrc_decode_uplink(msg, pdu, __func__))
        return;
    // A device that asks to go goes, whatever cause it gives (the device role asks with 0).
    int cause = msg.m_cause;
    if (cause != rrc_conn_release__reestablish && cause != rrc_conn_release__release) {
        mw_print(RRC_PRINT_BLK, MW_MASK_ABN, "%s] r=0x%x cause=%d, released with cause %d\n",
                 __func__, pdu.rnti, cause, rrc_conn_release__release);
        cause = rrc_conn_release__release;
    }
    // The cause was narrowed above to the two values sndRrcConnectionRelease accepts; any other
    // would be refused there and the device would get no answer. The 2 is stored only when a
    // re-establishment is asked for.
    sndRrcConnectionRelease(ctxt, cause, 2);
}

void GatewayRrc::rcvDeviceReleaseRequired(const RrcPdu& pdu) {
    mw_mix_print(RRC_PRINT_BLK, MW_MASK_SGN, "<- DeviceReleaseRequired r=0x%x", pdu.data, pdu.len,
                 pdu.rnti);
    RrcDeviceReleaseRequired msg;
    if (!rrc_decode_uplink(msg, pdu, __func__))
        return;
    if (printing(RRC_MASK_MSG | MW_MASK_TST))
        msg.Show();
    RrcContext* child = GetRrcContext(msg.m_child_crnti, 1, __FILE__, __LINE__);
    if (child == nullptr)
        return;
    // Only a relay the child is behind may have it released.
    const RrcContext* sender = GetRrcContext(pdu.rnti, 0, __FILE__, __LINE__);
    // This is stricter than from_its_path: a device naming itself is refused, since it is not
    // behind itself.
    if (sender == nullptr || !behind(child, sender)) {
        mw_print(RRC_PRINT_BLK, MW_MASK_ABN, "%s] r=0x%x is no relay of child=0x%x, dropped\n",
                 __func__, pdu.rnti, msg.m_child_crnti);
        return;
    }
    // The command goes to the child's direct parent, which need not be the sender. With C under B
    // under A, a request from A for C sends the command to B.
    sndDeviceReleaseCommand(child, 2);
}
