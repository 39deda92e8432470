// The device role as a relay of child devices, one tier deeper: a child's connection request
// goes up as a relayed M5, its M6 makes the child's two contexts and goes down once they are
// configured, its M7 and meter registration go up, its M8 takes the relay's own tier and goes
// down; releases, SPS results and the relay-link carriers its parent lends pass both ways.
#include <string.h>

#include "device_rrc.h"
#include "mac_msg.h"
#include "mw_alloc.h"
#include "mw_msg_block.h"
#include "mw_timer.h"
#include "pdcp_msg.h"
#include "rlc_msg.h"
#include "rrc_durations.h"
#include "rrc_msg.h"
#include "rrc_print.h"
#include "rrc_request.h"
#include "rrc_text.h"
#include "rrc_timer_handle.h"

// These are macros because the escape text is joined to neighbouring string literals at compile
// time, which a constant pointer would not allow. A coloured format ends with RRC_RESET, or the
// terminal would keep the colour for later lines.
#define RRC_RED "\033[1;31m"
#define RRC_GREEN "\033[1;32m"
#define RRC_YELLOW "\033[1;33m"
#define RRC_RESET "\033[0m"

namespace {

// C-RNTIs from this one on are temporary.
constexpr uint16_t RRC_FIRST_TEMP_RNTI = 1002;
// Data buffers of the relayed messages.
constexpr int32_t RELAY_M5_SIZE = 32;
// Used for both ways down, over the signalling bearer and over the common channel.
constexpr int32_t RELAY_M6_SIZE = 628;
constexpr int32_t RELAY_M7_SIZE = 268;
constexpr int32_t RELAY_METER_REQ_SIZE = 268;
constexpr int32_t RELAY_M8_SIZE = 8192;
// Serves the release command going down and the release-required message going up.
constexpr int32_t RELAY_RELEASE_CMD_SIZE = 28;
constexpr int32_t RELAY_RELEASE_SIZE = 24;
constexpr int32_t RELAY_SPS_RESULT_SIZE = 32;
constexpr int32_t RELAY_RLR_REQ_SIZE = 24;
constexpr int32_t RELAY_RLR_END_SIZE = 28;
// Report types of the relayed messages.
constexpr uint16_t RPT_NONE = 0;
// The report type travels with the block through relay_srb into send_srb. M6 on the bearer, SPS
// results and the end of a carrier loan are sent with RPT_NONE.
constexpr uint16_t RPT_METER_REG_REQ = 4;
constexpr uint16_t RPT_METER_REG_RSP = 5;
constexpr uint16_t RPT_RELEASE_REEST = 11;
constexpr uint16_t RPT_RELAY_M5 = 14;
constexpr uint16_t RPT_RELAY_M7 = 15;
constexpr uint16_t RPT_DEV_RELEASE_REQUIRED = 16;
constexpr uint16_t RPT_DEV_RELEASE_CMD = 17;
constexpr uint16_t RPT_RLR_REQ = 18;
// An M6 passed down keeps at most this many relay SR entries whole; with more the last is cut.
constexpr uint8_t RELAY_SR_KEPT = 2;

}  // namespace

// The way out for relayed messages on a signalling bearer: the message is encoded into a new block
// of the given size and handed to send_srb for one C-RNTI and link. Link 1 leads up to the parent
// and link 0 down to a child. Callers take 0 as sent, and count, start timers or store state after
// that where a failed send must leave no trace.
template <typename M>
int DeviceRrc::relay_srb(M& msg, int32_t size, uint16_t rnti, uint8_t link, uint16_t report_type,
                         const char* func) {
    if (printing(RRC_MASK_MSG))
        msg.Show();
    MwMsgBlock* mblk = nullptr;
    // Without an encoded block nothing is sent and the caller gets -1.
    if (rrc_srb_pdu_request<rrc_pdcp_pdu_req_t>(&mblk, msg, size, func) == nullptr)
        return -1;
    return send_srb(rnti, link, mblk, report_type);
}

// A direct call through the port that returns its values at once, with no message exchange. The
// answer is zeroed beforehand, so without a connected port the caller reads 0 for both tpc and
// ul_snr.
mac_rrc_channel_report_rsp_t DeviceRrc::channel_report(uint16_t rnti) {
    rrc_mac_channel_report_req_t req = {rnti, 0};
    mac_rrc_channel_report_rsp_t rsp;
    memset(&rsp, 0, sizeof(rsp));
    if (m_ports.mac_channel_report != nullptr)
        m_ports.mac_channel_report(&req, &rsp);
    return rsp;
}

// ---------------------------------------------------------------------------------------------
// M5: a child's connection request goes up.
// ---------------------------------------------------------------------------------------------

void DeviceRrc::rcvConnectionRequest(MwMsgBlock* mblk) {
    // Admission of a new child. The relay's own link is checked first, then the message, then the
    // room for children; what passes is recorded under the temporary C-RNTI before the request
    // goes up, so that the M6 can find its record by equipment id.
    DevicePdu pdu{0, 0, nullptr, 0};
    if (!pdu_in(mblk, pdu, __func__))
        return;
    mw_print(RRC_PRINT_BLK, MW_MASK_SGN, "<- M5 r=0x%x\n", pdu.rnti);
    // The request travels on the relay's own link and under its own C-RNTI, so it needs a context
    // that is connected. The log line below copes with a null context by printing zeros.
    if (m_ctxt == nullptr || m_ctxt->m_state != RRC_CONNECTED) {
        mw_print(RRC_PRINT_BLK, MW_MASK_ERR, "%s] m_ctxt=0x%x state=%d\n", __func__,
                 m_ctxt != nullptr ? m_ctxt->m_crnti : 0, m_ctxt != nullptr ? m_ctxt->m_state : 0);
        // The child's random access is refused: the MAC gives its context back.
        snd_rrc_mac_release_req(pdu.rnti, 0);
        return;
    }
    // A relay whose own link is being released takes no child: its random access is refused.
    if (m_ctxt->m_release_state != _rrc_no_releasing) {
        mw_print(RRC_PRINT_BLK, MW_MASK_ABN, "%s] r=0x%x releasing, M5 of r=0x%x dropped\n",
                 __func__, m_ctxt->m_crnti, pdu.rnti);
        snd_rrc_mac_release_req(pdu.rnti, 0);
        return;
    }
    // Counted once the relay is able to take children but before decoding, so the counter includes
    // requests that are refused further down.
    ++time_line()->rx_message.m5_cnt;
    RrcConnectionReq m5;
    if (!decode_air(m5, pdu, __func__))
        return;
    if (printing(RRC_MASK_MSG | MW_MASK_TST))
        m5.Show();
    // The C-RNTI inside the message must be the one the MAC reported it under, because the record,
    // the M6 wait and the release all use pdu.rnti.
    if (m5.u.m_crnti != pdu.rnti) {
        mw_print(RRC_PRINT_BLK, MW_MASK_ERR, "%s] M5 msg.r=0x%x ind.r=0x%x\n", __func__,
                 m5.u.m_crnti, pdu.rnti);
        snd_rrc_mac_release_req(pdu.rnti, 0);
        return;
    }
    // A child holds two contexts, one for each link, hence the division by two. Being a whole
    // division it drops an odd context: seven listed contexts count as three children.
    const int children = static_cast<int>(m_rrcQueue.count() / 2);
    const int pending = static_cast<int>(m_tcrntiQueue.count());
    // A limit of 0 means no limit. Otherwise finished children and waiting records are compared
    // with it separately: with a limit of 4, three of each still pass, while four of either refuse
    // the newcomer.
    if (m_num_of_relay_device != 0 &&
        (children >= m_num_of_relay_device || pending >= m_num_of_relay_device)) {
        mw_print(RRC_PRINT_BLK, MW_MASK_ERR, "%s] child=%d tc-child=%d\n", __func__, children,
                 pending);
        snd_rrc_mac_release_req(pdu.rnti, 0);
        return;
    }
    // The equipment asks again under another temporary C-RNTI: its earlier random access is
    // given back, and the gateway's M6 makes the child under the new one.
    for (RrcTcrntiContext* t = m_tcrntiQueue.first(); t != nullptr;
         t = MwQueue<RrcTcrntiContext>::next_of(t)) {
        // The walk stops right after ending the record, because t may no longer be valid for
        // next_of. A record under the same temporary C-RNTI is left for putTcrntiCtxt to deal
        // with.
        if (t->m_equipmentId == m5.m_equipmentId && t->m_tcrnti != pdu.rnti) {
            end_tcrnti_record(t, __func__);
            break;
        }
    }
    const mac_rrc_channel_report_rsp_t rep = channel_report(pdu.rnti);
    // The record is made from the M5 as received, before the lines below rewrite its type and
    // C-RNTI. Record and M6 wait are both in place before the request leaves.
    putTcrntiCtxt(pdu.rnti, rep.tpc, &m5);
    start_WF_M6(pdu.rnti);
    // From here on the message is the relayed form. It names the relay's C-RNTI in place of the
    // child's temporary one, which lets the M6 find its way back as the return C-RNTI, and carries
    // the uplink SNR measured here.
    m5.m_messageId = RRC_MSG_TYPE_RELAY_CONN_REQ;
    m5.u.m_crnti = m_ctxt->m_crnti;
    m5.m_ul_snr = rep.ul_snr;
    if (relayConnectionRequest(m_ctxt->m_crnti, m5) == 0)
        mw_print(RRC_PRINT_BLK, MW_MASK_SGN | MW_MASK_TST, "-> M5-R r=0x%x equip_id=0x%08x\n",
                 m_ctxt->m_crnti, m5.m_equipmentId);
}

void DeviceRrc::rcvRelayConnectionRequest(MwMsgBlock* mblk) {
    DevicePdu pdu{0, 0, nullptr, 0};
    if (!pdu_in(mblk, pdu, __func__))
        return;
    mw_print(RRC_PRINT_BLK, MW_MASK_SGN, "<- M5-R r=0x%x\n", pdu.rnti);
    RrcConnectionReq m5(RRC_MSG_TYPE_RELAY_CONN_REQ);
    if (!decode_air(m5, pdu, __func__))
        return;
    // A child relay sends its children's requests up its own slave link, naming itself.
    if (pdu.link != 0 || m5.u.m_crnti != pdu.rnti) {
        mw_print(RRC_PRINT_BLK, MW_MASK_ABN, "%s] msg.r=0x%x from r=0x%x l=%s, dropped\n", __func__,
                 m5.u.m_crnti, pdu.rnti, get_rrc_link(pdu.link));
        return;
    }
    // The request keeps its C-RNTI and changes links: it came in on link 0 of the child relay and
    // leaves on link 1 of the same C-RNTI. Its SNR and type are already set and are not touched.
    relayConnectionRequest(m5.u.m_crnti, m5);
}

// Shared by the relay's own children and those of deeper relays. The counter moves only for a
// request that was really sent.
int DeviceRrc::relayConnectionRequest(uint16_t rnti, RrcConnectionReq& msg) {
    const int r = relay_srb(msg, RELAY_M5_SIZE, rnti, 1, RPT_RELAY_M5, __func__);
    if (r == 0)
        ++time_line()->tx_message.m5_cnt;
    return r;
}

// ---------------------------------------------------------------------------------------------
// M6: a child's contexts, then its configuration goes down.
// ---------------------------------------------------------------------------------------------

void DeviceRrc::proc_create_relay_context(const RrcConnectionConfiguration* msg) {
    if (msg == nullptr) {
        mw_print(RRC_PRINT_BLK, MW_MASK_ABN, "%s] msg=NULL\n", __func__);
        return;
    }
    const DeviceConfig& dc = msg->m_deviceConfig;
    // The return C-RNTI tells where the child is. If it is the relay's own, the child asked here
    // directly and is known only by a waiting record, found by equipment id because the M6 brings
    // the C-RNTI that replaces the temporary one.
    if (m_ctxt != nullptr && dc.m_return_rnti == m_ctxt->m_crnti) {
        RrcTcrntiContext* rec = searchTcrntiCtxt(msg->m_equipmentId);
        if (rec == nullptr) {
            mw_print(RRC_PRINT_BLK, MW_MASK_ABN, "%s] tcrnti_ctxt=NULL _equip_id=0x%x\n", __func__,
                     msg->m_equipmentId);
            return;
        }
        rec->Show(0);
        // An M6 that gives the child the relay's own C-RNTI makes nothing, as its contexts would
        // collide with the relay's own link. The record stays as it was.
        if (dc.m_crnti == m_ctxt->m_crnti)
            return;
        // Without its slave link the child is not made at all; its record waits on.
        if (!create_slave_ctxt(dc.m_return_rnti, rec, *msg))
            return;
        // The order matters: both contexts are made from the record, so it goes last, and its wait
        // is stopped while the record still exists. The deletion takes its key from the message
        // and not from the record.
        create_master_ctxt(rec->m_tcrnti, rec, *msg);
        stop_WF_M6(rec);
        delTcrntiCtxt(msg->m_equipmentId);
        return;
    }
    // Behind a child relay of this one: its master link must be listed here.
    RrcContext* relay = GetRrcContext(dc.m_return_rnti, 0, 0, __func__, __LINE__);
    // The relay's own context is ruled out too, since a child behind this relay hangs on the link
    // of another relay below it.
    if (relay == nullptr || relay == m_ctxt) {
        mw_print(RRC_PRINT_BLK, MW_MASK_ABN, "%s] return_r=0x%x names no child relay, dropped\n",
                 __func__, dc.m_return_rnti);
        return;
    }
    // No record is passed, because the random access took place at the child relay and left
    // nothing waiting here. As above, the master link is made only if the slave link was.
    if (create_slave_ctxt(dc.m_return_rnti, nullptr, *msg))
        create_master_ctxt(dc.m_return_rnti, nullptr, *msg);
}

// Ends one link of a child and, when the same equipment has already connected again, keeps its new
// M6 alive until the old links are gone. That M6 moves from context to context with the duplicated
// flag, and the child is made from it when nothing holds its C-RNTI any more.
void DeviceRrc::release_child_context(RrcContext* ctxt) {
    // C-RNTI, link and flag are copied out because they are needed after RemoveRrcContext has
    // taken the context away.
    const uint16_t rnti = ctxt->m_crnti;
    const uint8_t link = ctxt->m_link;
    RrcConnectionConfiguration* copy = nullptr;
    // The child is made again only behind the connected link its new M6 came on; a relay being
    // released makes none.
    if (m_ctxt == nullptr || m_ctxt->m_state != RRC_CONNECTED ||
        m_ctxt->m_release_state != _rrc_no_releasing)
        drop_kept_m6(ctxt, __func__);
    const uint8_t duplicated = ctxt->m_is_equip_session_duplicated;
    // Clearing the pointer hands the configuration over to this method, so removing the context
    // does not free it. For link 0 without the duplicated flag it stays in the context and goes
    // with it.
    if ((link == 1 || duplicated) && ctxt->m_rrcConnectionConfiguration != nullptr) {
        // The copy is booked already; it leaves the context with its booking.
        copy = ctxt->m_rrcConnectionConfiguration;
        ctxt->m_rrcConnectionConfiguration = nullptr;
    }
    RemoveRrcContext(rnti, link, 1, __func__, __LINE__);
    if (copy == nullptr)
        return;
    // Looks for the other link of the same C-RNTI, which decides whether the child can be made now
    // or has to wait for that link's release.
    RrcContext* left = GetRrcContext_any(rnti, 0, __func__, __LINE__);
    mw_print(RRC_PRINT_BLK, MW_MASK_ABN | MW_MASK_TST,
             "%s] r=0x%x(M/S) exist=0x%x equip_duplicated=%d\n", __func__, rnti,
             left != nullptr ? left->m_crnti : 0, duplicated);
    if (duplicated && left != nullptr && left != m_ctxt) {
        // The other link of the C-RNTI is still being released: it keeps the M6 to make the
        // child from (what it held of its own configuration goes).
        if (left->m_rrcConnectionConfiguration != nullptr) {
            // The booking is taken out while the pointer is still valid, then the memory is freed.
            // The two steps belong together wherever a configuration is dropped here.
            d_delete(left->m_rrcConnectionConfiguration, sizeof(*copy), 0, __func__, __LINE__);
            delete left->m_rrcConnectionConfiguration;
        }
        left->m_rrcConnectionConfiguration = copy;
        // With the flag set, the release of the remaining link comes through this method again,
        // takes the copy back out and then finds no link left.
        left->m_is_equip_session_duplicated = 1;
        return;
    }
    // Reached with both links gone. The child is made again only for a duplicated session and not
    // for the relay's own C-RNTI.
    if (m_ctxt != nullptr && rnti != m_ctxt->m_crnti && left == nullptr && duplicated) {
        // The C-RNTI of the new M6 may still be another context's (one being released): that
        // one keeps the M6 and the child is made once it is gone too.
        RrcContext* holder = GetRrcContext_any(copy->m_deviceConfig.m_crnti, 0, __func__, __LINE__);
        // Suppose the old child had C-RNTI 20 and the new M6 gives 25, which another child still
        // holds. The M6 is parked in the context of 25, whose own release then brings it back
        // here.
        if (holder != nullptr && holder != m_ctxt) {
            mw_print(RRC_PRINT_BLK, MW_MASK_ABN,
                     "%s] cr=0x%x still held by equip_id=0x%x, equip_id=0x%x made after it\n",
                     __func__, holder->m_crnti, holder->m_equipmentId, copy->m_equipmentId);
            if (holder->m_rrcConnectionConfiguration != nullptr) {
                d_delete(holder->m_rrcConnectionConfiguration, sizeof(*copy), 0, __func__,
                         __LINE__);
                delete holder->m_rrcConnectionConfiguration;
            }
            holder->m_rrcConnectionConfiguration = copy;
            holder->m_is_equip_session_duplicated = 1;
            // The C-RNTI is read out first, so the second request does not depend on the holder
            // still existing after the first.
            const uint16_t cr = holder->m_crnti;
            proc_rrc_pdcp_rnti_release_req(cr, 0);
            proc_rrc_pdcp_rnti_release_req(cr, 1);
            return;
        }
        // The copy is only read while the contexts are made, so it is still owned here and is
        // freed just below.
        proc_create_relay_context(copy);
    }
    // Reached after the child was made, and also when there was none to make. The two branches
    // that passed the copy on have returned, so it is freed once.
    d_delete(copy, sizeof(*copy), 0, __func__, __LINE__);
    delete copy;
}

// Sends the stored M6 down once the child's contexts are configured, and starts the wait for its
// M7 first, so that the answer cannot come before the timer exists.
void DeviceRrc::proc_relayConnectionConfiguration(RrcContext* end_dev_ctxt) {
    if (end_dev_ctxt == nullptr || end_dev_ctxt->m_rrcConnectionConfiguration == nullptr)
        return;
    const uint16_t ret = end_dev_ctxt->m_rrcConnectionConfiguration->m_deviceConfig.m_return_rnti;
    // A return C-RNTI below 1002 belongs to a connected relay, so the M6 goes to that relay over
    // its bearer. From 1002 on it is temporary and the child itself listens on the common channel:
    // 57 takes the first way, 1005 the second.
    if (ret < RRC_FIRST_TEMP_RNTI) {
        RrcContext* parent = end_dev_ctxt->m_relay_parent_ctxt;
        if (parent == nullptr)
            return;
        // Counts the hops down, starting from 1 and adding one for each relay on the parent chain.
        // Two relays on the chain give 3. The bound of 16 ends the loop even if the chain were
        // closed into a ring.
        uint32_t dl = 1;
        for (const RrcContext* p = parent; p != nullptr && dl < 16; p = p->m_relay_parent_ctxt)
            ++dl;
        // The remaining depth counts as hops up: depth 5 with dl 3 leaves 2. The comparison keeps
        // the unsigned subtraction from wrapping when dl is the larger.
        const uint32_t ul = end_dev_ctxt->m_tier_depth > dl ? end_dev_ctxt->m_tier_depth - dl : 0;
        start_WF_M_timer(end_dev_ctxt, get_wait_for_m7_timeout(dl, ul) + 5000u, wait_for_M7);
        relayConnectionConfiguration_dcch(end_dev_ctxt, parent->m_crnti);
        return;
    }
    // A direct child is one hop down, so the hops up are its depth less one: depth 3 gives 2, and
    // depth 0 stays 0.
    const uint32_t ul = end_dev_ctxt->m_tier_depth > 0 ? end_dev_ctxt->m_tier_depth - 1u : 0u;
    start_WF_M_timer(end_dev_ctxt, get_wait_for_m7_timeout(1, ul) + 5000u, wait_for_M7);
    relayConnectionConfiguration_ccch(end_dev_ctxt, end_dev_ctxt->m_crnti);
}

namespace {

// The relay SR list of an M6 as it goes down: the last entry of more than two is not sent.
class RelaySrCut {
public:
    // Shortens only the count of the stored list, so a list of four goes down as three and a list
    // of two is untouched. The entries stay where they are.
    explicit RelaySrCut(RrcConnectionConfiguration& m6)
        : m_list(m6.m_radioResourceConfigDedicated.relay_SchedulingRequest_ConfigList),
          m_n(m_list.n) {
        if (m_n > RELAY_SR_KEPT)
            m_list.n = static_cast<uint8_t>(m_n - 1);
    }
    // Restores the count when the object leaves its scope, on error returns too. The stored M6
    // must stay whole, because it may be encoded again.
    ~RelaySrCut() { m_list.n = m_n; }
    // A copy would refer to the same list and write its count a second time, so copying is ruled
    // out.
    RelaySrCut(const RelaySrCut&) = delete;
    RelaySrCut& operator=(const RelaySrCut&) = delete;

private:
    // The reference has to be declared before the count: members are initialised in this order,
    // and m_n is read through m_list.
    RelaySchedulingRequestConfigList& m_list;
    uint8_t m_n;
};

}  // namespace

int DeviceRrc::relayConnectionConfiguration_dcch(RrcContext* ctxt, uint16_t parent_rnti) {
    // The caller has checked that the context holds a configuration; it is dereferenced here
    // without another test.
    RrcConnectionConfiguration& m6 = *ctxt->m_rrcConnectionConfiguration;
    // Must live until relay_srb has encoded the message. As a temporary it would end at once and
    // the full list would go out.
    RelaySrCut cut(m6);
    const int r = relay_srb(m6, RELAY_M6_SIZE, parent_rnti, 0, RPT_NONE, __func__);
    if (r == 0) {
        mw_print(RRC_PRINT_BLK, MW_MASK_SGN | MW_MASK_TST,
                 "-> M6(dcch) {r=0x%x equip_id=%x} r=0x%x\n", ctxt->m_crnti, m6.m_equipmentId,
                 parent_rnti);
        ++time_line()->tx_message.m6_cnt;
    }
    return r;
}

// The child has no bearer yet, so the M6 bypasses the PDCP and goes straight to the RLC on link 0
// with channel id 0. The request's fields are therefore filled by hand here instead of by
// send_srb.
int DeviceRrc::relayConnectionConfiguration_ccch(RrcContext* ctxt, uint16_t master_rnti) {
    RrcConnectionConfiguration& m6 = *ctxt->m_rrcConnectionConfiguration;
    RelaySrCut cut(m6);
    if (printing(RRC_MASK_MSG | MW_MASK_TST))
        m6.Show();
    MwMsgBlock* mblk = nullptr;
    int len = 0;
    // The encoder returns the real length in len. That length goes into pdu_leng, while
    // RELAY_M6_SIZE is only the size of the buffer.
    auto* req = rrc_pdu_request<rrc_rlc_pdu_req_t>(&mblk, m6, RELAY_M6_SIZE, 0, &len, __func__);
    if (req == nullptr)
        return -1;
    req->rnti = master_rnti;
    req->link = 0;
    req->lc_id = 0;
    req->pdu_leng = len;
    req->report_msg_type = 0x400;
    mblk->SetMsgID(RRC_RLC_PDU_REQ);
    mw_print(RRC_PRINT_BLK, MW_MASK_SGN | MW_MASK_TST,
             "-> M6(ccch) msg.r=0x%x report_msg_type=%x r=0x%x\n", m6.m_deviceConfig.m_crnti,
             req->report_msg_type, master_rnti);
    ++time_line()->tx_message.m6_cnt;
    return send_to(m_ports.rlc_task, mblk, __func__);
}

// ---------------------------------------------------------------------------------------------
// M7 and the meter register request go up.
// ---------------------------------------------------------------------------------------------

void DeviceRrc::rcvConnectionConfigurationComplete(MwMsgBlock* mblk) {
    // An M7 straight from a child is turned into its relayed form, with the uplink SNR of the
    // child's link added, and then takes the same way up as one from a deeper relay.
    DevicePdu pdu{0, 0, nullptr, 0};
    if (!pdu_in(mblk, pdu, __func__))
        return;
    mw_print(RRC_PRINT_BLK, MW_MASK_SGN, RRC_GREEN "<- M7 r=0x%x\n" RRC_RESET, pdu.rnti);
    ++time_line()->rx_message.m7_cnt;
    RrcConnectionConfigurationComplete m7;
    if (!decode_air(m7, pdu, __func__))
        return;
    const mac_rrc_channel_report_rsp_t rep = channel_report(m7.m_rnti);
    m7.m_messageId = RRC_MSG_TYPE_RELAY_CONN_CONFIGURATION_CPLT;
    m7.m_ul_snr = rep.ul_snr;
    sndRelayConnectionConfigurationComplete(pdu, m7);
}

void DeviceRrc::rcvRelayConnectionConfigurationComplete(MwMsgBlock* mblk) {
    // The SNR in a relayed M7 was measured by the relay next to the child, so it is passed on as
    // it came.
    DevicePdu pdu{0, 0, nullptr, 0};
    if (!pdu_in(mblk, pdu, __func__))
        return;
    mw_print(RRC_PRINT_BLK, MW_MASK_SGN, "<- M7-R r=0x%x\n", pdu.rnti);
    ++time_line()->rx_message.m7_cnt;
    RrcConnectionConfigurationComplete m7;
    if (!decode_air(m7, pdu, __func__))
        return;
    sndRelayConnectionConfigurationComplete(pdu, m7);
}

// Moves the child's wait from its lower link to its upper one. The M7 ends the wait on the master
// context, and the wait for the M8 runs on the slave context, because the answer comes from above.
void DeviceRrc::sndRelayConnectionConfigurationComplete(const DevicePdu& ind,
                                                        RrcConnectionConfigurationComplete& msg) {
    RrcContext* master = GetRrcContext(ind.rnti, 0, 1, __func__, __LINE__);
    if (master == nullptr)
        return;
    if (master->m_state == RRC_CONNECTED) {
        // A repeat of an M7 already answered (the child lost its M8): it goes up for the
        // gateway to answer, and nothing here waits or changes.
        mw_print(RRC_PRINT_BLK, MW_MASK_ABN, "%s] r=0x%x connected, M7 repeated\n", __func__,
                 ind.rnti);
        if (relay_srb(msg, RELAY_M7_SIZE, ind.rnti, 1, RPT_RELAY_M7, __func__) == 0)
            ++time_line()->tx_message.m7_cnt;
        return;
    }
    // The meter count and attach value are kept in both contexts, so later steps can read them
    // from whichever link they work on.
    master->m_num_of_reg_meter = msg.m_numOfMeter;
    master->m_vorel_attach = msg.m_vorel_attach;
    stop_WF_M_timer(master);
    RrcContext* slave = GetRrcContext(ind.rnti, 1, 1, __func__, __LINE__);
    if (slave == nullptr)
        return;
    slave->m_num_of_reg_meter = msg.m_numOfMeter;
    slave->m_vorel_attach = msg.m_vorel_attach;
    // The timeout grows out of the tier depth and the meter count, so the count must be stored in
    // the slave context before this call. The timer is started before the send, as the M8 must not
    // arrive without it.
    start_WF_M_timer(
        slave, get_wait_for_m7OK_m8_timeout(slave->m_tier_depth, slave->m_num_of_reg_meter) + 5000u,
        wait_for_M7OK_M8);
    if (relay_srb(msg, RELAY_M7_SIZE, ind.rnti, 1, RPT_RELAY_M7, __func__) != 0)
        return;
    mw_print(RRC_PRINT_BLK, MW_MASK_SGN | MW_MASK_TST,
             RRC_GREEN "-> M7-R r=0x%x l=%s ul_snr=%d\n" RRC_RESET, ind.rnti, get_rrc_link(1),
             msg.m_ul_snr);
    ++time_line()->tx_message.m7_cnt;
}

void DeviceRrc::rcvMeterRegisterRequest(MwMsgBlock* mblk) {
    DevicePdu pdu{0, 0, nullptr, 0};
    if (!pdu_in(mblk, pdu, __func__))
        return;
    mw_print(RRC_PRINT_BLK, MW_MASK_SGN, RRC_GREEN "<- MeterRegisterRequest r=0x%x\n" RRC_RESET,
             pdu.rnti);
    ++time_line()->rx_message.meter_regi_req_cnt;
    MeterRegisterRequest msg;
    if (!decode_air(msg, pdu, __func__))
        return;
    // The request passes unchanged from link 0 to link 1 of the same C-RNTI. No context is looked
    // up and no wait is started here.
    if (relay_srb(msg, RELAY_METER_REQ_SIZE, pdu.rnti, 1, RPT_METER_REG_REQ, __func__) != 0)
        return;
    mw_print(RRC_PRINT_BLK, MW_MASK_SGN | MW_MASK_TST,
             RRC_RED "-> MeterRegiReq-R r=0x%x\n" RRC_RESET, pdu.rnti);
    ++time_line()->tx_message.meter_regi_req_cnt;
}

// ---------------------------------------------------------------------------------------------
// M8: the relay's own tier is taken, the rest goes down.
// ---------------------------------------------------------------------------------------------

void DeviceRrc::proc_relayMeterRegisterResponse(RrcContext* end_dev_ctxt,
                                                MeterRegisterResponse* msg) {
    // Works on the child's two links in turn: the context passed in takes its SPS resources
    // against the relay's own context, the master context against its delegate. After that the
    // grant meant for this relay is cut out and the rest is sent down.
    if (end_dev_ctxt == nullptr || msg == nullptr || m_ctxt == nullptr)
        return;
    const uint16_t cr = end_dev_ctxt->m_crnti;
    // Both resource steps need the complete response, so they come before the loop below shortens
    // the tier lists.
    create_sps_resource_of_ctxt(end_dev_ctxt, m_ctxt, *msg);
    RrcContext* master = GetRrcContext(cr, 0, 1, __func__, __LINE__);
    if (master == nullptr)
        return;
    RrcContext* delegate = get_delegate_ctxt(master, 1, __func__, __LINE__);
    if (delegate == nullptr)
        return;
    create_sps_resource_of_ctxt(master, delegate, *msg);
    // The count comes from the message and is limited to the size of the meter array. The tier
    // count is limited in the same way below.
    const int succ = msg->m_numOfSuccMeter < RRC_MAX_METER ? msg->m_numOfSuccMeter : RRC_MAX_METER;
    for (int i = 0; i < succ; ++i) {
        PowerMeterInfo* pm = msg->m_powerMeter[i];
        if (pm == nullptr)
            continue;
        const int tiers = pm->numOfTier < RRC_MAX_TIER ? pm->numOfTier : RRC_MAX_TIER;
        for (int t = 0; t < tiers; ++t) {
            if (pm->tier_sps_rsc[t] == nullptr || pm->tier_sps_rsc[t]->dev_rnti != m_ctxt->m_crnti)
                continue;
            // Lowering the count can only hide the last entry, so the relay's own tier must be the
            // last one. If it stands earlier the response is not sent down at all.
            if (t != tiers - 1) {
                mw_print(RRC_PRINT_BLK, MW_MASK_ERR, "%s] meter_idx=%d tier=%d numOfTier=%d\n",
                         __func__, i, t, pm->numOfTier);
                return;
            }
            // The relay's own grant is not passed down (the record stays owned by the meter).
            pm->numOfTier = static_cast<uint8_t>(pm->numOfTier - 1);
            // One own tier is looked for in each meter. A list of three with the relay at index 2
            // goes down with a count of two, so the next relay in turn finds its own grant last,
            // at index 1.
            break;
        }
    }
    relayRrcMeterRegisterResponse(master, *msg);
}

int DeviceRrc::relayRrcMeterRegisterResponse(RrcContext* ctxt, MeterRegisterResponse& msg) {
    // Goes down link 0 of the child's C-RNTI, and is counted only when sent.
    if (relay_srb(msg, RELAY_M8_SIZE, ctxt->m_crnti, 0, RPT_METER_REG_RSP, __func__) != 0)
        return -1;
    mw_print(RRC_PRINT_BLK, MW_MASK_SGN, RRC_RED "-> MeterRegRsp-R r=0x%x\n" RRC_RESET,
             ctxt->m_crnti);
    ++time_line()->tx_message.m8_cnt;
    return 0;
}

// ---------------------------------------------------------------------------------------------
// A child's re-establishment, releases and SPS results.
// ---------------------------------------------------------------------------------------------

void DeviceRrc::rcvReestablishComplete(MwMsgBlock* mblk) {
    DevicePdu pdu{0, 0, nullptr, 0};
    if (!pdu_in(mblk, pdu, __func__))
        return;
    mw_print(RRC_PRINT_BLK, MW_MASK_SGN, "<- ReestablishComplete r=0x%x\n", pdu.rnti);
    ++time_line()->rx_message.re_est_cnt;
    RrcReestablsihmentComplete msg;
    if (!decode_air(msg, pdu, __func__))
        return;
    // The child is found by the C-RNTI inside the message and not by the one the PDU came under.
    RrcContext* ctxt = GetRrcContext(msg.m_crnti, 0, 1, __func__, __LINE__);
    if (ctxt == nullptr)
        return;
    // Clearing the flag here means that an RLC completion arriving later for the same link is
    // dropped instead of starting the chain again.
    ctxt->m_is_reestablish_ind = 0;
    stop_T330(ctxt);
    // Joins the chain that rcv_rlc_rrc_reestablish_cplt starts for link 0: PDCP first, then RLC,
    // then both resumed in the same order.
    proc_rrc_pdcp_reestablish_req(msg.m_crnti, 0);
}

void DeviceRrc::rcvDeviceReleaseCommand(MwMsgBlock* mblk) {
    DevicePdu pdu{0, 0, nullptr, 0};
    if (!pdu_in(mblk, pdu, __func__))
        return;
    mw_print(RRC_PRINT_BLK, MW_MASK_ABN | MW_MASK_SGN,
             RRC_RED "<- DeviceReleaseCommand r=0x%x\n" RRC_RESET, pdu.rnti);
    RrcDeviceReleaseCommand msg;
    if (!decode_air(msg, pdu, __func__))
        return;
    if (printing(RRC_MASK_MSG | MW_MASK_TST))
        msg.Show();
    // The command is about a child. Taken for the relay's own C-RNTI it would tear down the link
    // it came over.
    if (m_ctxt != nullptr && msg.m_child_crnti == m_ctxt->m_crnti) {
        mw_print(RRC_PRINT_BLK, MW_MASK_ABN, "%s] child=0x%x is the relay itself, dropped\n",
                 __func__, msg.m_child_crnti);
        return;
    }
    RrcContext* relay = GetRrcContext(msg.m_relay_crnti, 0, 1, __func__, __LINE__);
    if (relay == nullptr)
        return;
    // The relay named in the command is the one the child hangs on. If it is this relay, the child
    // is released here on both links; otherwise the command is sent further down to the relay
    // named.
    if (relay == m_ctxt) {
        RrcContext* child = GetRrcContext(msg.m_child_crnti, 0, 1, __func__, __LINE__);
        if (child == nullptr)
            return;
        // Kept in a local so the second release does not read a context that the first may have
        // led away. Each request starts at the PDCP, and its answer goes on to the RLC.
        const uint16_t cr = child->m_crnti;
        proc_rrc_pdcp_rnti_release_req(cr, 0);
        proc_rrc_pdcp_rnti_release_req(cr, 1);
        return;
    }
    relayDeviceReleaseCommand(relay, msg);
}

int DeviceRrc::relayDeviceReleaseCommand(RrcContext* relay_ctxt, RrcDeviceReleaseCommand& msg) {
    // A running T331 marks a command still outstanding at that relay. There is one timer and one
    // m_release_dev_rnti per context, so a second command has to wait until the first has ended.
    if (relay_ctxt->m_T331 != nullptr) {
        mw_print(RRC_PRINT_BLK, MW_MASK_ABN, "T331=%p is already running\n",
                 static_cast<void*>(relay_ctxt->m_T331));
        return -1;
    }
    if (relay_srb(msg, RELAY_RELEASE_CMD_SIZE, relay_ctxt->m_crnti, 0, RPT_DEV_RELEASE_CMD,
                  __func__) != 0)
        return -1;
    // Noted for timeout_T331, which releases this device itself if the timer runs out. Both lines
    // come after the send, so a failed one leaves the relay free for another command.
    relay_ctxt->m_release_dev_rnti = msg.m_child_crnti;
    start_T331(relay_ctxt);
    mw_print(RRC_PRINT_BLK, MW_MASK_ABN | MW_MASK_SGN,
             RRC_RED "-> DeviceReleaseCommand-R dev=0x%x r=0x%x l=%s \n" RRC_RESET,
             msg.m_child_crnti, relay_ctxt->m_crnti, get_rrc_link(0));
    return 0;
}

void DeviceRrc::rcvDeviceReleaseRequired(MwMsgBlock* mblk) {
    DevicePdu pdu{0, 0, nullptr, 0};
    if (!pdu_in(mblk, pdu, __func__))
        return;
    mw_print(RRC_PRINT_BLK, MW_MASK_SGN, "<- DeviceReleaseRequired r=0x%x\n", pdu.rnti);
    RrcDeviceReleaseRequired msg;
    if (!decode_air(msg, pdu, __func__))
        return;
    if (printing(RRC_MASK_MSG | MW_MASK_TST))
        msg.Show();
    // It goes up the link of the child relay that sent it, and of no other.
    if (pdu.link != 0 || msg.m_relay_crnti != pdu.rnti) {
        mw_print(RRC_PRINT_BLK, MW_MASK_ABN, "%s] relay=0x%x from r=0x%x l=%s, dropped\n", __func__,
                 msg.m_relay_crnti, pdu.rnti, get_rrc_link(pdu.link));
        return;
    }
    // The same C-RNTI, now on link 1: the message that came up from the child relay leaves towards
    // the parent unchanged.
    RrcContext* ctxt = GetRrcContext(msg.m_relay_crnti, 1, 1, __func__, __LINE__);
    if (ctxt == nullptr)
        return;
    relayDeviceReleaseRequired(ctxt, msg);
}

int DeviceRrc::relayDeviceReleaseRequired(RrcContext* ctxt, RrcDeviceReleaseRequired& msg) {
    if (ctxt == nullptr)
        return -1;
    if (relay_srb(msg, RELAY_RELEASE_CMD_SIZE, ctxt->m_crnti, 1, RPT_DEV_RELEASE_REQUIRED,
                  __func__) != 0)
        return -1;
    mw_print(RRC_PRINT_BLK, MW_MASK_SGN, "-> DeviceReleaseRequired-R r=0x%x l=%s dev=0x%x\n",
             ctxt->m_crnti, get_rrc_link(1), msg.m_child_crnti);
    return 0;
}

// Goes down link 0 of the given context with no report type, and neither a timer nor a stored
// value depends on its delivery.
int DeviceRrc::relayDeviceSpsResultInfo(RrcContext* ctxt, RrcDeviceSpsResultInformation& msg) {
    if (ctxt == nullptr)
        return -1;
    if (relay_srb(msg, RELAY_SPS_RESULT_SIZE, ctxt->m_crnti, 0, RPT_NONE, __func__) != 0)
        return -1;
    mw_print(RRC_PRINT_BLK, MW_MASK_ABN | MW_MASK_SGN, "-> Relay DSPS Result r=0x%x\n",
             ctxt->m_crnti);
    return 0;
}

// ---------------------------------------------------------------------------------------------
// Relay-link carriers of the parent.
// ---------------------------------------------------------------------------------------------

bool DeviceRrc::rlr_at_tier0(uint16_t rnti, const char* func) const {
    // Only a relay at tier depth 0 may ask for carriers or give them back. Returning true also
    // proves that m_ctxt is not null, which sndRrcRelayLinkRscEnd relies on when it reads the
    // relay's C-RNTI.
    if (m_ctxt == nullptr)
        return false;
    if (m_ctxt->m_tier_depth != 0) {
        mw_print(RRC_PRINT_BLK, MW_MASK_ABN, "%s] r=0x%x tier=%d\n", func, rnti,
                 m_ctxt->m_tier_depth);
        return false;
    }
    return true;
}

// Goes up on link 1 of the child's own C-RNTI, which is also the target named in the message.
int DeviceRrc::sndRrcRelayLinkRscReq(uint16_t rnti, uint8_t is_dl) {
    if (!rlr_at_tier0(rnti, __func__))
        return -1;
    RelayLinkRscReq msg;
    msg.m_trid = 0;
    msg.m_dl = is_dl;
    msg.m_target_rnti = rnti;
    if (relay_srb(msg, RELAY_RLR_REQ_SIZE, rnti, 1, RPT_RLR_REQ, __func__) != 0)
        return -1;
    mw_print(RRC_PRINT_BLK, RRC_MASK_RLR | MW_MASK_SGN,
             RRC_YELLOW "-> RLR Req {target=0x%x dl=%d} r=0x%x\n" RRC_RESET, rnti, is_dl, rnti);
    return 0;
}

// Sent on the relay's own C-RNTI, unlike the request, so a carrier can still be given back after
// the child's contexts have gone. The sequence names the loan that ends.
int DeviceRrc::sndRrcRelayLinkRscEnd(uint16_t rnti, uint8_t is_dl, uint32_t alloc_seq) {
    if (!rlr_at_tier0(rnti, __func__))
        return -1;
    RelayLinkRscEnd msg;
    msg.m_trid = 0;
    msg.m_dl = is_dl;
    msg.m_target_rnti = rnti;
    msg.m_alloc_seq = alloc_seq;
    if (relay_srb(msg, RELAY_RLR_END_SIZE, m_ctxt->m_crnti, 1, RPT_NONE, __func__) != 0)
        return -1;
    mw_print(RRC_PRINT_BLK, RRC_MASK_RLR | MW_MASK_SGN,
             RRC_YELLOW "-> RLR End{t-r=0x%x dl=%d seq=%d} r=0x%x\n" RRC_RESET, rnti, is_dl,
             alloc_seq, m_ctxt->m_crnti);
    return 0;
}

void DeviceRrc::rcvRelayLinkRscCmd(MwMsgBlock* mblk) {
    DevicePdu pdu{0, 0, nullptr, 0};
    if (!pdu_in(mblk, pdu, __func__))
        return;
    RelayLinkRscCmd msg;
    if (!decode_air(msg, pdu, __func__))
        return;
    if (printing(RRC_MASK_MSG))
        msg.Show();
    mw_print(RRC_PRINT_BLK, RRC_MASK_RLR | MW_MASK_SGN,
             RRC_YELLOW
             "<- RLR Cmd{relay=0x%x target=0x%x dl=%d car=%d hfn=%d fr=%d num=%d seq=%d} "
             "r=0x%x\n" RRC_RESET,
             msg.m_relay_rnti, msg.m_target_rnti, msg.m_dl, msg.m_car, msg.m_start_hfn,
             msg.m_start_sfn, msg.m_num_of_frame, msg.m_alloc_seq, pdu.rnti);
    // The table is printed before the checks and again after the loan is entered, so the log shows
    // what the command changed.
    m_RLR.show_rlr();
    // The parent lends carriers to a connected relay down the relay's own link; the children a
    // relay without one still lists are on their way out.
    if (m_ctxt == nullptr || m_ctxt->m_state != RRC_CONNECTED || pdu.rnti != m_ctxt->m_crnti) {
        mw_print(RRC_PRINT_BLK, MW_MASK_ABN, "%s] r=0x%x not the connected own link, dropped\n",
                 __func__, pdu.rnti);
        return;
    }
    if (msg.m_target_rnti == m_ctxt->m_crnti) {
        mw_print(RRC_PRINT_BLK, MW_MASK_ABN, "%s] target=0x%x is the relay itself, dropped\n",
                 __func__, msg.m_target_rnti);
        return;
    }
    RrcContext* target = GetRrcContext(msg.m_target_rnti, 0, 1, __func__, __LINE__);
    if (target == nullptr)
        return;
    if (target->m_release_state != _rrc_no_releasing) {
        mw_print(RRC_PRINT_BLK, MW_MASK_ABN, "%s] target=0x%x being released, dropped\n", __func__,
                 msg.m_target_rnti);
        return;
    }
    // A carrier the table does not hold is not recorded, so the MAC must not use it either.
    if (msg.m_car >= RLR_MAX_CARRIERS) {
        mw_print(RRC_PRINT_BLK, MW_MASK_ERR, "%s] r=0x%x car=%d above %d, dropped\n", __func__,
                 msg.m_target_rnti, msg.m_car, RLR_MAX_CARRIERS - 1);
        return;
    }
    // Only a carrier the table takes is the MAC's to use: one it does not hold, or one lent
    // already (a repeat, or a window the parent ended before this one), is not.
    const RelayLinkResourceItem& car = m_RLR.m_rlr_car[msg.m_car];
    if (!car.m_valid || car.m_allocated) {
        mw_print(RRC_PRINT_BLK, RRC_MASK_RLR | MW_MASK_ABN,
                 "%s] r=0x%x car=%d valid=%d lent to r=0x%x seq=%u, dropped\n", __func__,
                 msg.m_target_rnti, msg.m_car, car.m_valid, car.m_allocated ? car.m_rnti : 0,
                 car.m_allocated ? car.m_alloc_seq : 0);
        return;
    }
    // The command answers the request, so its entry is cleared. Left in place, it would count as
    // pending and make rcv_mac_rrc_rlr_sr_req refuse the child's next request.
    if (m_rlr_req.is_exist(msg.m_target_rnti)) {
        mw_print(RRC_PRINT_BLK, MW_MASK_ABN,
                 RRC_RED "%s] rlr_req[r=0x%x exist so clear]\n" RRC_RESET, __func__,
                 msg.m_target_rnti);
        m_rlr_req.clear_rnti(msg.m_target_rnti);
    }
    // The loan is entered in the table before the MAC is told to use it. The sequence goes in with
    // it, because free_rlr returns it for the message that ends the loan.
    m_RLR.cmd_rlr(msg.m_target_rnti, msg.m_car, msg.m_start_hfn, msg.m_start_sfn,
                  msg.m_num_of_frame, target->m_equipmentId, msg.m_alloc_seq);
    m_RLR.show_rlr();
    snd_rrc_mac_rlr_set_req(msg);
}

void DeviceRrc::rcv_mac_rrc_rlr_sr_req(MwMsgBlock* mblk) {
    const auto* req = rrc_record_in<mac_rrc_relay_sr_req_t>(mblk, __func__);
    if (req == nullptr)
        return;
    mw_print(RRC_PRINT_BLK, RRC_MASK_RLR | MW_MASK_PRI, "<- MAC_RRC_RLR_SR_REQ r=0x%x dl=%d\n",
             req->rnti, req->dl);
    // A carrier is asked for a child this relay lists, and only where it may ask at all.
    RrcContext* child = GetRrcContext_any(req->rnti, 0, __func__, __LINE__);
    if (child == nullptr || child == m_ctxt || child->m_release_state != _rrc_no_releasing) {
        mw_print(RRC_PRINT_BLK, RRC_MASK_RLR | MW_MASK_ABN,
                 "%s] r=0x%x is no child, or one being released: refused\n", __func__, req->rnti);
        return;
    }
    if (!rlr_at_tier0(req->rnti, __func__))
        return;
    const int cars = m_RLR.remained_car_num();
    const bool lent = m_RLR.is_exist_rlr(req->rnti);
    const int items = m_rlr_req.remained_rlr_req_item();
    const bool pending = m_rlr_req.is_exist(req->rnti);
    // Four conditions must hold together: a free carrier, none lent to this child, a free request
    // entry and none pending for it. Two free carriers and one free entry still give a refusal if
    // the child's earlier request is unanswered.
    const bool ok = cars > 0 && !lent && items > 0 && !pending;
    mw_print(RRC_PRINT_BLK,
             ok ? (RRC_MASK_RLR | MW_MASK_PRI) : (RRC_MASK_RLR | MW_MASK_PRI | MW_MASK_ABN),
             "%s] r=0x%x rlr[possible=%d match=%d] rlr_req[possible=%d match=%d]\n", __func__,
             req->rnti, cars, lent, items, pending);
    if (!ok)
        return;
    // Entered before sending, with the current frame as its start. The division by 1000 drops the
    // rest, so a timeout of 12500 is stored as 12.
    m_rlr_req.put(req->rnti, static_cast<uint16_t>(m_hfn), static_cast<uint16_t>(m_frame),
                  static_cast<uint16_t>(get_ul_retx_timeout() / 1000u));
    m_rlr_req.show();
    // A request that never went up waits for no carrier.
    if (sndRrcRelayLinkRscReq(req->rnti, req->dl) != 0)
        m_rlr_req.clear_rnti(req->rnti);
}

void DeviceRrc::rcv_mac_rrc_rlr_end_req(MwMsgBlock* mblk) {
    const auto* req = rrc_record_in<mac_rrc_rlr_end_req_t>(mblk, __func__);
    if (req == nullptr)
        return;
    mw_print(RRC_PRINT_BLK, RRC_MASK_RLR | MW_MASK_PRI, "<- MAC_RRC_RLR_END_REQ r=0x%x dl=%d\n",
             req->rnti, req->is_dl);
    // A missing slave context is logged and nothing more: the carrier must still be freed here and
    // reported to the parent.
    if (GetRrcContext(req->rnti, 1, 0, __func__, __LINE__) == nullptr)
        mw_print(RRC_PRINT_BLK, MW_MASK_ABN, "%s] r=0x%x not exist but snd RLR-END\n", __func__,
                 req->rnti);
    // The table entry is freed first, because the sequence number that the end message carries
    // comes from it.
    const uint32_t seq =
        m_RLR.free_rlr(req->rnti, static_cast<uint16_t>(m_hfn), static_cast<uint16_t>(m_frame));
    sndRrcRelayLinkRscEnd(req->rnti, req->is_dl, seq);
}

// ---------------------------------------------------------------------------------------------
// The release of a child's link, with its T330, and the T331 of a relayed release command.
// ---------------------------------------------------------------------------------------------

int DeviceRrc::sndRrcConnectionRelease(RrcContext* ctxt, uint8_t cause, uint8_t t330_cause) {
    if (ctxt == nullptr)
        return -1;
    // A running T330 means that a release for re-establishment is already waiting for the child,
    // so no second one is sent.
    if (cause == 1 && ctxt->m_T330 != nullptr) {
        mw_print(RRC_PRINT_BLK, MW_MASK_ABN,
                 "\033[1;35m%s] r=0x%x T330=%p to=%d %s is already running\n" RRC_RESET, __func__,
                 ctxt->m_crnti, static_cast<void*>(ctxt->m_T330), ctxt->m_timeout_T330,
                 RrcTimeText(ctxt->m_T330_start_time).text);
        return -1;
    }
    // Only cause 1 is sent from here; another cause returns -1 without a message or a timer.
    if (cause != 1)
        return -1;
    RrcConnectionRelease msg;
    msg.m_tr_id = 0;
    msg.m_waitTime = 5;
    msg.m_cause = cause;
    if (relay_srb(msg, RELAY_RELEASE_SIZE, ctxt->m_crnti, 0, RPT_RELEASE_REEST, __func__) != 0)
        return -1;
    // Set after a successful send and read again by timeout_T330 for its log. The timer then runs
    // until the child re-establishes or its link is released.
    ctxt->m_t330_cause = t330_cause;
    start_T330(ctxt);
    mw_print(RRC_PRINT_BLK, MW_MASK_SGN, "-> ConnectionRelease r=0x%x l=%s\n", ctxt->m_crnti,
             get_rrc_link(0));
    return 0;
}

// A running timer is stopped before the new one is stored, since overwriting the handle would lose
// the old timer.
void DeviceRrc::start_T330(RrcContext* ctxt) {
    if (ctxt->m_T330 != nullptr)
        stop_T330(ctxt);
    // The braces name the three fields of the context that belong to the timer. The 2 is the
    // number of parameters that follow, C-RNTI and link, which expired_ctxt reads back as val[0]
    // and val[1] in that order.
    start_own_timer({&ctxt->m_T330, &ctxt->m_T330_start_time, &ctxt->m_timeout_T330},
                    RRC_TIMER_T330,
                    rrc_t330_timeout(get_poll_const_info(), _mib.m_pre_trans_max, _mib.m_op_mode),
                    2, ctxt->m_crnti, ctxt->m_link, 0, __func__);
    mw_print(RRC_PRINT_BLK, RRC_MASK_RES | MW_MASK_ABN | MW_MASK_TMR,
             "%s] r=0x%x T330=0x%x to=%d %s\n", __func__, ctxt->m_crnti,
             rrc_handle_of(ctxt->m_T330), ctxt->m_timeout_T330,
             RrcTimeText(ctxt->m_T330_start_time).text);
}

// Does nothing for a null context or a timer that is not running, so callers need not check first.
void DeviceRrc::stop_T330(RrcContext* ctxt) {
    if (ctxt == nullptr || ctxt->m_T330 == nullptr)
        return;
    mw_print(RRC_PRINT_BLK, MW_MASK_TMR, "%s] T330=0x%x r=0x%x to=%d %s\n", __func__,
             rrc_handle_of(ctxt->m_T330), ctxt->m_crnti, ctxt->m_timeout_T330,
             RrcTimeText(ctxt->m_T330_start_time).text);
    rrc_release_timer(ctxt->m_T330);
}

void DeviceRrc::start_T331(RrcContext* ctxt) {
    if (ctxt->m_T331 != nullptr)
        stop_T331(ctxt);
    // Carries the same two parameters in the same order as T330, which is what lets one
    // expired_ctxt serve both timers.
    start_own_timer({&ctxt->m_T331, &ctxt->m_T331_start_time, &ctxt->m_timeout_T331},
                    RRC_TIMER_T331, rrc_t331_timeout(get_poll_const_info()), 2, ctxt->m_crnti,
                    ctxt->m_link, 0, __func__);
    mw_print(RRC_PRINT_BLK, MW_MASK_TST | MW_MASK_TMR, "%s] T331=0x%x r=0x%x l=%s %s timeout=%d\n",
             __func__, rrc_handle_of(ctxt->m_T331), ctxt->m_crnti, get_rrc_link(ctxt->m_link),
             RrcTimeText(ctxt->m_T331_start_time).text, ctxt->m_timeout_T331);
}

void DeviceRrc::stop_T331(RrcContext* ctxt) {
    if (ctxt == nullptr || ctxt->m_T331 == nullptr)
        return;
    mw_print(RRC_PRINT_BLK, MW_MASK_TMR, "%s] T331=0x%x r=0x%x %s timeout=%d\n", __func__,
             rrc_handle_of(ctxt->m_T331), ctxt->m_crnti, RrcTimeText(ctxt->m_T331_start_time).text,
             ctxt->m_timeout_T331);
    rrc_release_timer(ctxt->m_T331);
    // The stored timeout is cleared with the timer, as timeout_T331 also does when it runs out.
    ctxt->m_timeout_T331 = 0;
}

// Finds the context an expired timer belongs to. The handle is given as a pointer to member, so
// T330 and T331 share the checks, and a null result tells the caller to do nothing.
RrcContext* DeviceRrc::expired_ctxt(MwMsgBlock* mblk, MwTimerData* RrcContext::*handle,
                                    const char* name, const char* func) {
    const MwTimerData* td = rrc_timer_record(mblk);
    // Both parameters must be there before val[0] and val[1] are read.
    if (td == nullptr || td->GetParam().num < 2) {
        mw_print(RRC_PRINT_BLK, MW_MASK_ERR, "%s] no timer record\n", func);
        return nullptr;
    }
    const uint16_t rnti = static_cast<uint16_t>(td->GetParam().val[0]);
    const uint8_t link = static_cast<uint8_t>(td->GetParam().val[1]);
    RrcContext* ctxt = GetRrcContext(rnti, link, 1, func, __LINE__);
    if (ctxt == nullptr)
        return nullptr;
    // An expiry can already be queued when its timer is stopped or started anew. The context then
    // holds null or another handle, and the late message is dropped instead of ending the newer
    // wait.
    if (ctxt->*handle != td) {
        mw_print(RRC_PRINT_BLK, MW_MASK_ERR, "%s] r=0x%x %s=0x%x tmr=0x%x\n", func, rnti, name,
                 rrc_handle_of(ctxt->*handle), rrc_handle_of(td));
        return nullptr;
    }
    // The timer has run out, so its handle is just cleared. Left set, it would make later code
    // take T330 or T331 as still running.
    ctxt->*handle = nullptr;
    return ctxt;
}

void DeviceRrc::timeout_T330(MwMsgBlock* mblk) {
    RrcContext* ctxt = expired_ctxt(mblk, &RrcContext::m_T330, "T330", __func__);
    if (ctxt == nullptr)
        return;
    mw_print(RRC_PRINT_BLK, RRC_MASK_RES | MW_MASK_ABN | MW_MASK_TMR,
             "%s] r=0x%x to=%d %s cause=%s\n", __func__, ctxt->m_crnti, ctxt->m_timeout_T330,
             RrcTimeText(ctxt->m_T330_start_time).text,
             get_rrc_reest_t330_cause_type(ctxt->m_t330_cause));
    // The child did not come back in time, so its link 0 is released, starting at the PDCP.
    proc_rrc_pdcp_rnti_release_req(ctxt->m_crnti, 0);
}

void DeviceRrc::timeout_T331(MwMsgBlock* mblk) {
    RrcContext* ctxt = expired_ctxt(mblk, &RrcContext::m_T331, "T331", __func__);
    if (ctxt == nullptr)
        return;
    ctxt->m_timeout_T331 = 0;
    mw_print(RRC_PRINT_BLK, MW_MASK_TMR, "%s] r=0x%x %s\n", __func__, ctxt->m_crnti,
             RrcTimeText(ctxt->m_T331_start_time).text);
    // The relay below did not finish the commanded release in time, so this relay releases the
    // noted device itself on link 0. A value of 0 means that no device was noted, and is only
    // logged.
    if (ctxt->m_release_dev_rnti != 0)
        proc_rrc_pdcp_rnti_release_req(ctxt->m_release_dev_rnti, 0);
    else
        mw_print(RRC_PRINT_BLK, MW_MASK_ABN | MW_MASK_PRI, "%s] r=0x%x l=%s rel_dev_rnti=0\n",
                 __func__, ctxt->m_crnti, get_rrc_link(ctxt->m_link));
}

// Here the relay itself reports one of its children, on its own link 1 and under its own C-RNTI. A
// relay above accepts the message because m_relay_crnti equals the C-RNTI it arrives under.
int DeviceRrc::sndDeviceReleaseRequired(RrcContext* child_ctxt, uint8_t cause) {
    if (m_ctxt == nullptr || child_ctxt == nullptr)
        return -1;
    RrcDeviceReleaseRequired msg;
    msg.m_trid = 0;
    msg.m_relay_crnti = m_ctxt->m_crnti;
    msg.m_child_crnti = child_ctxt->m_crnti;
    msg.m_cause = cause;
    if (relay_srb(msg, RELAY_RELEASE_CMD_SIZE, m_ctxt->m_crnti, 1, RPT_DEV_RELEASE_REQUIRED,
                  __func__) != 0)
        return -1;
    mw_print(RRC_PRINT_BLK, MW_MASK_SGN, "-> DeviceReleaseRequired r=0x%x l=%s dev=0x%x\n",
             m_ctxt->m_crnti, get_rrc_link(1), child_ctxt->m_crnti);
    return 0;
}

// For a child that has only its waiting record. Both links of the temporary C-RNTI are released
// directly at the RLC, without the PDCP step of a finished child, and the record is deleted last.
void DeviceRrc::proc_rrc_rlc_rnti_release_req__tcrnti(uint16_t tcrnti) {
    snd_rrc_rlc_rnti_release_req(tcrnti, 0);
    snd_rrc_rlc_rnti_release_req(tcrnti, 1);
    delTcrntiCtxt_with_tcrnti(tcrnti);
}
