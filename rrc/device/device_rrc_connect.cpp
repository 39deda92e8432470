// The device role's own connection: the PDU indications by air message type, the configuration
// chain its connection configuration (M6) starts (RLC and PDCP per channel, meter information,
// the MAC dedicated configuration), the configuration complete (M7) and the meter register
// request, the meter register response (M8) with its SPS slots and the meters added one by one,
// the establishment confirmation, and the gateway's reject, release and SPS results.
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <new>

#include "ddc_msg.h"
#include "device_rrc.h"
#include "mac_msg.h"
#include "mw_alloc.h"
#include "mw_msg_block.h"
#include "pdcp_msg.h"
#include "rlc_msg.h"
#include "rrc_code_tables.h"
#include "rrc_msg.h"
#include "rrc_print.h"
#include "rrc_request.h"
#include "rrc_text.h"
#include "rrc_timer_handle.h"

// Terminal colour sequences, joined to the format strings as adjacent literals. A message that
// opens with a colour has to end with RRC_RESET, or the output after it stays coloured.
#define RRC_RED "\033[1;31m"
#define RRC_GREEN "\033[1;32m"
#define RRC_YELLOW "\033[1;33m"
#define RRC_RESET "\033[0m"

namespace {

template <typename T, size_t N>
constexpr size_t count_of(const T (&)[N]) {
    return N;
}

// Data buffers of the messages the device sends on its signalling bearer.
constexpr int32_t RRC_M7_DATA_SIZE = 268;
constexpr int32_t RRC_METER_REG_DATA_SIZE = 268;
// send_srb adds this base to a report type on the way out, while the confirmation handler compares
// the bare type: RPT_M7 leaves as 0x400 + 2 = 0x402 and is matched as 2.
constexpr uint16_t RRC_REPORT_BASE = 0x400;
// The range a registered meter's ids must lie in: its logical channel slot and its EPS bearer.
constexpr uint8_t DEV_FIRST_METER_LCID = 5;
constexpr uint8_t DEV_LAST_METER_LCID = 34;
// Both ranges hold 30 values (5 to 34 and 3 to 32). The bearer id also picks a bit of the SPS
// result word, id 3 being bit 0 and id 32 bit 29, so moving this range moves that mapping too.
constexpr uint8_t DEV_FIRST_METER_EBID = 3;
constexpr uint8_t DEV_LAST_METER_EBID = 32;
// C-RNTIs above this one are temporary.
constexpr uint16_t RRC_LAST_CRNTI = 1001;
// The meters of an M7 or a meter register request are numbered from this id.
constexpr uint32_t RRC_FIRST_METER_ID = 10;

// Report types of the messages whose delivery RLC confirms.
constexpr uint8_t RPT_M7 = 2;
constexpr uint8_t RPT_METER_REG_REQ = 4;
constexpr uint8_t RPT_METER_REG_RSP = 5;
constexpr uint8_t RPT_RELEASE_REEST = 11;
constexpr uint8_t RPT_RELAY_M7 = 15;
constexpr uint8_t RPT_DEV_RELEASE_CMD = 17;
constexpr uint8_t RPT_RLR_REQ = 18;

// A decoded air message booked in the dynamic account while it lives; freed (with what it owns)
// on every way out of the handler that holds it.
template <typename M>
class Decoded {
public:
    // The nothrow form turns a failed allocation into a null, which decode() reports, instead of
    // an exception. The size is booked only for an object that exists.
    Decoded() : m_msg(new (std::nothrow) M()) {
        if (m_msg != nullptr)
            d_new(m_msg, sizeof(M), 0, __func__, __LINE__);
    }
    ~Decoded() {
        // The booking is taken back with the same size and while the pointer is still valid. A
        // failed allocation booked nothing, so it skips both steps.
        if (m_msg != nullptr) {
            d_delete(m_msg, sizeof(M), 0, __func__, __LINE__);
            delete m_msg;
        }
    }
    // Two holders of one message would free it and take back its booking twice, so copying is
    // ruled out.
    Decoded(const Decoded&) = delete;
    Decoded& operator=(const Decoded&) = delete;
    // The message decoded from pdu, or null ("new null" or a refused PDU, logged with func).
    M* decode(const DeviceRrc::DevicePdu& pdu, const char* func) {
        if (m_msg == nullptr) {
            mw_print(RRC_PRINT_BLK, MW_MASK_ERR, "%s] new null\n", func);
            return nullptr;
        }
        // The holder keeps ownership of what it returns, so a handler may use the pointer only
        // while its holder is in scope. After a refused PDU the object stays allocated until the
        // destructor runs.
        return DeviceRrc::decode_air(*m_msg, pdu, func) ? m_msg : nullptr;
    }

private:
    M* m_msg;
};

}  // namespace

// ---------------------------------------------------------------------------------------------
// The air message of a PDU indication.
// ---------------------------------------------------------------------------------------------

bool DeviceRrc::pdu_in(MwMsgBlock* mblk, DevicePdu& pdu, const char* func) {
    // Both indications' records start with the C-RNTI and the link.
    const bool common = mblk->GetMsgID() == RLC_RRC_PDU_IND;
    // One of the two records is read, chosen by the message id; an id other than RLC_RRC_PDU_IND
    // is taken as a PDCP indication. Both pointers null therefore means that the record could not
    // be read.
    const auto* rlc = common ? rrc_record_in<rlc_rrc_pdu_ind_t>(mblk, func) : nullptr;
    const auto* pdcp = common ? nullptr : rrc_record_in<pdcp_rrc_pdu_ind_t>(mblk, func);
    if (rlc == nullptr && pdcp == nullptr)
        return false;
    // Filled in before the length check, so that the log of an empty indication can name its
    // C-RNTI. A false return can thus leave pdu partly set.
    pdu.rnti = common ? rlc->rnti : pdcp->rnti;
    pdu.link = common ? rlc->link : pdcp->link;
    if (mblk->rd_ptr() == nullptr || mblk->Length() < 1) {
        mw_print(RRC_PRINT_BLK, MW_MASK_ERR, "%s] r=0x%x no message, dropped\n", func, pdu.rnti);
        return false;
    }
    // This points into the block and copies nothing, so pdu must not outlive mblk.
    pdu.data = mblk->rd_ptr();
    pdu.len = static_cast<int>(mblk->Length());
    return true;
}

// ---------------------------------------------------------------------------------------------
// The configuration chain of a context: RLC and PDCP per channel, meter information, the MAC.
// ---------------------------------------------------------------------------------------------

void DeviceRrc::rcv_pdcp_rrc_meter_info_rsp(MwMsgBlock* mblk) {
    const auto* rsp = rrc_record_in<pdcp_rrc_meter_info_rsp_t>(mblk, __func__);
    if (rsp == nullptr)
        return;
    mw_print(RRC_PRINT_BLK, MW_MASK_PRI, "<- PDCP_RRC_METER_INFO_RSP r=0x%x l=%s\n", rsp->rnti,
             get_rrc_link(rsp->link));
    // This answer is one link of the chain: success passes the same C-RNTI and link on to the RLC,
    // and a failure ends the chain by removing the context.
    if (rsp->result != 0) {
        mw_print(RRC_PRINT_BLK, MW_MASK_ABN, "%s] fail r=0x%x\n", __func__, rsp->rnti);
        RemoveRrcContext(rsp->rnti, rsp->link, 1, __func__, __LINE__);
        return;
    }
    snd_rrc_rlc_meter_info_req(rsp->rnti, rsp->link);
}

void DeviceRrc::dedicated_config_step(uint16_t rnti, uint8_t link, const char*) {
    // The step drops the result, so a missing context or M6 shows up only in the log of the called
    // method.
    proc_rrc_mac_dedicated_config_req(rnti, link);
}

int DeviceRrc::proc_rrc_mac_dedicated_config_req(uint16_t rnti, uint8_t link) {
    // The place of the context decides which scheduling request and CQI settings the MAC gets:
    // tier 0 uses those of the M6 itself, link 1 the relay entry of this device, link 0 the relay
    // entry of the delegate. The result is -1 when the context, its M6 or the delegate is missing.
    // It is 0 also when the relay list has no entry, so 0 does not prove that a request went out.
    RrcContext* ctxt = GetRrcContext(rnti, link, 1, __func__, __LINE__);
    if (ctxt == nullptr || ctxt->m_rrcConnectionConfiguration == nullptr) {
        mw_print(RRC_PRINT_BLK, MW_MASK_ABN, "%s] ctxt or M6 null r=0x%x l=%s\n", __func__, rnti,
                 get_rrc_link(link));
        return -1;
    }
    // A reference into the copy the context holds, not a copy of its own: a change made through rr
    // stays in that M6 until the MAC's answer frees it.
    RadioResourceConfigDedicated& rr =
        ctxt->m_rrcConnectionConfiguration->m_radioResourceConfigDedicated;
    const RelaySchedulingRequestConfigList& srl = rr.relay_SchedulingRequest_ConfigList;
    mw_print(RRC_PRINT_BLK, MW_MASK_TST, "%s] r=0x%x l=%s tier_depth=%d\n", __func__, rnti,
             get_rrc_link(link), ctxt->m_tier_depth);
    // The HARQ limit comes from the context's M6, but tpc, n310 and n311 come from what this
    // device took from its own M6. A child's context therefore gets the relay's values for these
    // three.
    const uint8_t harq = rrc_code(tbl_maxARQ_tx, rr.mac_MainConfig.u.explicitValue.maxHARQ_Tx);
    const uint8_t tpc = m_rrcConnectionConfiguration.m_deviceConfig.m_tpc;
    const uint8_t n310 = rrc_code(tbl_n310, m_n310);
    const uint8_t n311 = rrc_code(tbl_n311, m_n311);
    // The relay SR entry of dev_rnti, logged; null when the list has none.
    auto sr_entry = [&](uint16_t dev_rnti, const char* who) -> const RelaySchedulingRequestConfig* {
        // The count comes from the air message, so it is cut to the array size before it bounds
        // the loop.
        const int n = srl.n < RRC_MAX_RELAY_SR ? srl.n : RRC_MAX_RELAY_SR;
        for (int i = 0; i < n; ++i) {
            if (srl.elem[i].dev_rnti != dev_rnti)
                continue;
            // A match that is not the last entry is logged and still used; the position does not
            // change the choice.
            if (i != n - 1)
                mw_print(RRC_PRINT_BLK, MW_MASK_ERR,
                         "%s] r=0x%x l=%s sr_info is not last info[i=%d n=%d]\n", __func__, rnti,
                         get_rrc_link(link), i, n);
            mw_print(RRC_PRINT_BLK, MW_MASK_TST, "%s] [%d] %s->m_cr=0x%x dev_rnti=%d\n", __func__,
                     i, who, dev_rnti, srl.elem[i].dev_rnti);
            return &srl.elem[i];
        }
        mw_print(RRC_PRINT_BLK, MW_MASK_ABN,
                 "%s] r=0x%x l=%s not exist in relay_SchedulingRequest\n", __func__, rnti,
                 get_rrc_link(link));
        return nullptr;
    };
    if (ctxt->m_tier_depth == 0) {
        // Test mode 3 overwrites the period in the held M6, which has to happen before the request
        // below takes the address of cqi_Config.
        if (is_sync_test == 3) {
            rr.cqi_Config.cqi_period = 7;
            mw_print(RRC_PRINT_BLK, MW_MASK_ABN, RRC_RED "%s] is_sync_test=%d\n" RRC_RESET,
                     __func__, is_sync_test);
        }
        snd_rrc_mac_dedicated_config_req(ctxt, &rr.cqi_Config, &rr.schedulingRequest_Config,
                                         nullptr, harq, rrc_code(tbl_n320, m_n320),
                                         rrc_code(tbl_n312, m_n312), tpc, n310, n311);
        return 0;
    }
    if (link == 1) {
        // Without an own context the device counts as tier 0 here. A link 1 context then goes out
        // with no CQI or scheduling request settings and with 255 for both n320 and n312.
        const uint8_t own_tier = m_ctxt != nullptr ? m_ctxt->m_tier_depth : 0;
        if (own_tier == 0) {
            snd_rrc_mac_dedicated_config_req(ctxt, nullptr, nullptr, nullptr, harq, 255, 255, tpc,
                                             n310, n311);
            return 0;
        }
        // On a deeper device the entry is looked up under this device's C-RNTI even when ctxt
        // belongs to a child. Only the uplink half is passed on, and the CQI settings go along
        // only for the own context.
        const uint16_t own_rnti = m_ctxt != nullptr ? m_ctxt->m_crnti : 0;
        const RelaySchedulingRequestConfig* e = sr_entry(own_rnti, "m_ctxt");
        if (e == nullptr)
            return 0;
        snd_rrc_mac_dedicated_config_req(ctxt, ctxt == m_ctxt ? &rr.cqi_Config : nullptr, &e->ul,
                                         nullptr, harq, 255, rrc_code(tbl_n312, m_n312), tpc, n310,
                                         n311);
        return 0;
    }
    // Link 0 takes its entry from the delegate and passes on both halves, uplink and downlink. The
    // CQI settings go along only when the context is its own delegate, so a context represented by
    // another one brings none.
    RrcContext* delegate = get_delegate_ctxt(ctxt, 1, __func__, __LINE__);
    if (delegate == nullptr)
        return -1;
    const RelaySchedulingRequestConfig* e = sr_entry(delegate->m_crnti, "child_ctxt");
    if (e == nullptr)
        return 0;
    snd_rrc_mac_dedicated_config_req(ctxt, delegate == ctxt ? &rr.cqi_Config : nullptr, &e->ul,
                                     &e->dl, harq, rrc_code(tbl_n320, m_n320), 0, tpc, n310, n311);
    return 0;
}

void DeviceRrc::rcv_mac_rrc_dedicated_config_rsp(MwMsgBlock* mblk) {
    const auto* rsp = rrc_record_in<mac_rrc_dedicated_config_rsp_t>(mblk, __func__);
    if (rsp == nullptr)
        return;
    mw_print(RRC_PRINT_BLK, MW_MASK_PRI | MW_MASK_TST,
             "<- MAC_RRC_DEDICATED_CONFIG_RSP r=0x%x l=%s\n", rsp->rnti, get_rrc_link(rsp->link));
    // The release works from the C-RNTI and link of the answer, so it is asked for even when the
    // context can no longer be found.
    if (rsp->result != 0) {
        mw_print(RRC_PRINT_BLK, MW_MASK_ABN, "%s] ret=fail\n", __func__);
        proc_rrc_pdcp_rnti_release_req(rsp->rnti, rsp->link);
        return;
    }
    RrcContext* ctxt = GetRrcContext(rsp->rnti, rsp->link, 1, __func__, __LINE__);
    if (ctxt == nullptr)
        return;
    // This runs while the context still holds its M6, which is freed just below. C-RNTI 1001 still
    // passes the test; 1002 counts as temporary and is left out.
    if (ctxt->m_link == 0 && ctxt->m_crnti <= RRC_LAST_CRNTI)
        proc_relayConnectionConfiguration(ctxt);
    // The MAC has its settings, so the context's copy ends here. The null matters:
    // proc_rrc_mac_dedicated_config_req tests it and returns -1 instead of reading freed memory.
    if (ctxt->m_rrcConnectionConfiguration != nullptr) {
        d_delete(ctxt->m_rrcConnectionConfiguration, sizeof(RrcConnectionConfiguration), 0,
                 __func__, __LINE__);
        delete ctxt->m_rrcConnectionConfiguration;
        ctxt->m_rrcConnectionConfiguration = nullptr;
    }
    // A child's context is finished at this point; the M7 below is this device's own.
    if (ctxt != m_ctxt)
        return;
    // The wait starts before the M7 is sent, because rcvMeterRegisterResponse drops an M8 for an
    // unconnected device that has no wait_for_M7OK_M8 running. The time depends on the tier and
    // the number of pending meters, with 5000 added on top.
    start_WF_M_timer(
        m_ctxt,
        get_wait_for_m7OK_m8_timeout(m_ctxt->m_tier_depth, m_ctxt->m_num_of_reg_meter) + 5000u,
        wait_for_M7OK_M8);
    sndRrcConnectionConfigComplete(m_ctxt);
}

// ---------------------------------------------------------------------------------------------
// M6: the own connection configuration, or a child's passing through.
// ---------------------------------------------------------------------------------------------

void DeviceRrc::rcvConnectionConfiguration(MwMsgBlock* mblk) {
    DevicePdu pdu{0, 0, nullptr, 0};
    if (!pdu_in(mblk, pdu, __func__))
        return;
    mw_print(RRC_PRINT_BLK, MW_MASK_SGN, "<- M6 r=0x%x len=%d\n", pdu.rnti, pdu.len);
    // Counted on arrival, so an M6 that is dropped further down is in the count as well.
    ++time_line()->rx_message.m6_cnt;
    if (m_ctxt == nullptr) {
        mw_print(RRC_PRINT_BLK, MW_MASK_ERR, "%s] ctxt null r=0x%x\n", __func__, pdu.rnti);
        return;
    }
    RrcConnectionConfiguration m6;
    if (!decode_air(m6, pdu, __func__))
        return;
    if (printing(RRC_MASK_MSG | MW_MASK_TST))
        m6.Show();
    const DeviceConfig& dc = m6.m_deviceConfig;
    mw_print(RRC_PRINT_BLK, MW_MASK_PRI | MW_MASK_TST,
             "%s] m_ctxt.r=0x%x msg{return_rnti=%x cr=0x%x}\n", __func__, m_ctxt->m_crnti,
             dc.m_return_rnti, dc.m_crnti);
    // Neither its own M6 nor a child's is taken by a device whose link is being released.
    if (m_ctxt->m_release_state != _rrc_no_releasing) {
        mw_print(RRC_PRINT_BLK, MW_MASK_ABN, "%s] r=0x%x releasing, M6 dropped\n", __func__,
                 m_ctxt->m_crnti);
        return;
    }
    // Once the device is connected, an M6 is taken to be for a child. This has to come before the
    // equipment check, which a child's M6 would fail.
    if (m_ctxt->m_state == RRC_CONNECTED) {
        child_connection_configuration(m6);
        return;
    }
    if (m6.m_equipmentId != m_ctxt->m_equipmentId) {
        mw_print(RRC_PRINT_BLK, MW_MASK_ABN,
                 RRC_RED "%s] equip_id diff ctxt=0x%x in_msg=0x%x\n" RRC_RESET, __func__,
                 m_ctxt->m_equipmentId, m6.m_equipmentId);
        return;
    }
    // reboot() ends the process, so for such an M6 nothing below is reached.
    if (dc.m_reboot_request) {
        reboot("reboot by GW");
    }
    // Without T300 no connection attempt is waiting for an M6, so the message is dropped before it
    // changes any state.
    if (m_timer_T300 == nullptr) {
        mw_print(RRC_PRINT_BLK, MW_MASK_ABN, "%s] T300=NULL\n", __func__);
        return;
    }
    // The M6 answers the M5 of this random access, whose C-RNTI it returns.
    if (dc.m_return_rnti != m_ctxt->m_crnti && dc.m_crnti != m_ctxt->m_crnti) {
        mw_print(RRC_PRINT_BLK, MW_MASK_ABN,
                 "%s] r=0x%x msg{return_rnti=0x%x}: not ours, dropped\n", __func__, m_ctxt->m_crnti,
                 dc.m_return_rnti);
        return;
    }
    stop_T300(__func__, __LINE__);
    // This copy belongs to the device and is kept: it later supplies tpc for the MAC requests,
    // those of children included. The copy given to the context further down lives only until the
    // MAC has answered.
    m_rrcConnectionConfiguration = m6;
    set_sps_period(static_cast<uint32_t>(rrc_code(tbl_sps_period, dc.m_sps_period)), __func__);
    // The M6 may return the C-RNTI of the random access and assign another. With 0x7D0 held, 0x7D0
    // returned and 0x12 assigned, the MAC is told of the pair 0x7D0, 0x12 and the context then
    // takes 0x12. The request comes first because it still needs the old value. If the context
    // already has the assigned C-RNTI, nothing changes.
    if (m_ctxt->m_crnti == dc.m_return_rnti && m_ctxt->m_crnti != dc.m_crnti) {
        mw_print(RRC_PRINT_BLK, MW_MASK_ABN, "%s] cr=0x%x -> 0x%x\n", __func__, m_ctxt->m_crnti,
                 dc.m_crnti);
        snd_rrc_mac_ctxt_info_req(m_ctxt->m_crnti, dc.m_crnti);
        m_ctxt->m_crnti = dc.m_crnti;
    }
    const TimerConstantValue& tc = m6.m_radioResourceConfigDedicated.timerConstant;
    m_num_of_relay_device = dc.m_num_of_relay_device;
    // The timer and counter fields are stored as the codes of the message. They are turned into
    // values by rrc_code where they are used, for example m_t302 in rcvConnectionRelease.
    m_t302 = tc.t302;
    m_t310 = tc.t310;
    m_n310 = tc.n310;
    m_n311 = tc.n311;
    m_n312 = tc.n312;
    m_n320 = tc.n320;
    m_relay_tx_pwr = tc.pRelayOut;
    // The field counts in steps of 2 from an offset of 50: 50 gives 0 and 20 gives (20 - 50) * 2 =
    // -60. Values up to 113 fit the signed byte, since 113 gives 126.
    m_relay_rx_pwr = static_cast<int8_t>((static_cast<int>(tc.pRelayIn) - 50) * 2);
    // The MAC step reads the M6 from the context, so the chain does not begin without this copy.
    if (!give_m6_copy(m_ctxt, m6))
        return;
    // RRC_IDLE marks a first attach that is still under way. The confirmation handlers test for it
    // to tell an attach from meters added to a running connection. State, tier and link are set
    // before the RLC request, which is given the context.
    m_ctxt->m_state = RRC_IDLE;
    m_ctxt->m_tier_depth = dc.m_tier_depth;
    m_ctxt->m_link = 1;
    m_ctxt->m_relay_parent_ctxt = nullptr;
    m_ctxt->m_rrnti = dc.m_rrnti;
    const RrcPollConst pc = get_poll_const_info();
    snd_rrc_ddc_m6_ind(dc.m_tier_depth, static_cast<uint16_t>(pc.pollRetx),
                       static_cast<uint16_t>(pc.maxRetx), static_cast<uint8_t>(pc.n312));
    snd_rrc_rlc_config_req(m_ctxt->m_crnti, 1, 0, m_ctxt);
}

void DeviceRrc::child_connection_configuration(const RrcConnectionConfiguration& m6) {
    const uint16_t new_cr = m6.m_deviceConfig.m_crnti;
    // A child with the relay's own C-RNTI or equipment id could not be told from the relay in the
    // search and the releases below, so it is refused first.
    if (new_cr == m_ctxt->m_crnti || m6.m_equipmentId == m_ctxt->m_equipmentId) {
        mw_print(RRC_PRINT_BLK, MW_MASK_ABN,
                 "%s] M6 names the relay itself (cr=0x%x equip_id=0x%x) as a child, dropped\n",
                 __func__, new_cr, m6.m_equipmentId);
        return;
    }
    // known is a link 1 context of the same equipment and takes precedence; clash is consulted
    // only when no equipment matches. The loop runs to the end of the queue, so a clash first
    // found on link 0 still gives way to one on link 1.
    RrcContext* known = nullptr;
    RrcContext* clash = nullptr;
    for (RrcContext* c = m_rrcQueue.first(); c != nullptr; c = MwQueue<RrcContext>::next_of(c)) {
        if (c->m_link == 1 && c->m_equipmentId == m6.m_equipmentId)
            known = c;
        // The C-RNTI the gateway gives again, still held (by another equipment, or by this one's
        // contexts of an earlier connection still being released): those go first (the slave
        // link's, when there is one, keeps the new M6).
        if (c->m_crnti == new_cr && (clash == nullptr || c->m_link == 1))
            clash = c;
    }
    if (known == nullptr && clash != nullptr) {
        mw_print(RRC_PRINT_BLK, MW_MASK_ABN,
                 "%s] cr=0x%x still held by equip_id=0x%x, released before equip_id=0x%x\n",
                 __func__, new_cr, clash->m_equipmentId, m6.m_equipmentId);
        known = clash;
    }
    // With neither the equipment nor the C-RNTI in use, the child can be created at once.
    // Otherwise the old contexts have to go first.
    if (known == nullptr) {
        proc_create_relay_context(&m6);
        return;
    }
    // The mark and the M6 copy are put on the old context before its release is asked for, so that
    // both are in place when the release completes.
    known->m_is_equip_session_duplicated = 1;
    mw_print(RRC_PRINT_BLK, MW_MASK_ABN, "%s] device already exist equip_id=0x%x\n", __func__,
             m6.m_equipmentId);
    // The releases go to the C-RNTI held now, which can differ from the new one: a child known as
    // 0x20 that is assigned 0x25 is released as 0x20, on link 0 and then on link 1.
    const uint16_t cr = known->m_crnti;
    // The copy the release completion creates the child again from; a second M6 before that
    // replaces the one held (give_m6_copy frees it).
    give_m6_copy(known, m6);
    proc_rrc_pdcp_rnti_release_req(cr, 0);
    proc_rrc_pdcp_rnti_release_req(cr, 1);
}

// ---------------------------------------------------------------------------------------------
// M7 and the meter register request.
// ---------------------------------------------------------------------------------------------

namespace {

// Meters 10, 11, ... of type 0 for count meters, at most the 30 a message carries.
template <typename M>
void number_meters(M& msg, int count, const char* func) {
    // The cut keeps the loop inside the m_meter array. A count of 3 gives ids 10, 11 and 12; a
    // count of 35 is cut to 30 and gives 10 to 39; a count of 0 gives a message without meters.
    if (count > RRC_MAX_METER) {
        mw_print(RRC_PRINT_BLK, MW_MASK_ABN, "%s] meter_num=%d cut to %d\n", func, count,
                 RRC_MAX_METER);
        count = RRC_MAX_METER;
    }
    msg.m_numOfMeter = static_cast<uint8_t>(count);
    for (int i = 0; i < count; ++i) {
        msg.m_meter[i].meterId = RRC_FIRST_METER_ID + static_cast<uint32_t>(i);
        msg.m_meter[i].meterType = 0;
    }
}

}  // namespace

int DeviceRrc::send_srb(uint16_t rnti, uint8_t link, MwMsgBlock* mblk, uint16_t report_type) {
    // The parameter area is cast without a check, so the block has to come from
    // rrc_srb_pdu_request with rrc_pdcp_pdu_req_t, as it does in both senders below.
    auto* req = static_cast<rrc_pdcp_pdu_req_t*>(mblk->GetParam());
    req->rnti = rnti;
    req->link = link;
    // Asks for a delivery report under this type, which later comes back to rcv_rlc_rrc_report_cnf
    // and moves the connection on.
    req->report_msg_type = static_cast<uint16_t>(RRC_REPORT_BASE + report_type);
    mblk->SetMsgID(RRC_PDCP_PDU_REQ);
    return send_to(m_ports.pdcp_task, mblk, __func__);
}

int DeviceRrc::sndRrcConnectionConfigComplete(RrcContext* ctxt) {
    if (ctxt == nullptr)
        return -1;
    RrcConnectionConfigurationComplete m7;
    m7.m_tr_id = 0;
    m7.m_rnti = ctxt->m_crnti;
    m7.m_vorel_attach = ctxt->m_vorel_attach ? 1 : 0;
    m7.m_relay_master = 0;
    // The trigger frame is signed here and unsigned on the air: a stored -1 is sent as 65535.
    m7.m_sps_trig_sfn = static_cast<uint16_t>(m_sps_trig_sfn);
    // With divided registration the M7 names no meters. They follow in a meter register request,
    // sent once the delivery of the M7 is confirmed.
    number_meters(m7, m_divide_meter_register ? 0 : ctxt->m_num_of_reg_meter, __func__);
    if (printing(RRC_MASK_MSG | MW_MASK_TST))
        m7.Show();
    MwMsgBlock* mblk = nullptr;
    auto* req = rrc_srb_pdu_request<rrc_pdcp_pdu_req_t>(&mblk, m7, RRC_M7_DATA_SIZE, __func__);
    // The pointer serves as the success test; the filled block itself travels in mblk. On null
    // nothing is sent or counted.
    if (req == nullptr) {
        mw_print(RRC_PRINT_BLK, MW_MASK_ERR, RRC_RED "%s] M7 size=%d max=%d\n" RRC_RESET, __func__,
                 -1, RRC_M7_DATA_SIZE);
        return -1;
    }
    mw_print(RRC_PRINT_BLK, MW_MASK_SGN | MW_MASK_TST,
             RRC_GREEN "-> M7(RrcConnectionConfigurationComplete) r=0x%x meter_num=%d\n" RRC_RESET,
             ctxt->m_crnti, m7.m_numOfMeter);
    ++time_line()->tx_message.m7_cnt;
    return send_srb(ctxt->m_crnti, 1, mblk, RPT_M7);
}

int DeviceRrc::sndMeterRegisterRequest() {
    if (m_ctxt == nullptr)
        return -1;
    // With the table of meters full, a further request is refused before a message is built.
    if (m_ctxt->m_num_of_total_meter == RRC_MAX_METER) {
        mw_print(RRC_PRINT_BLK, MW_MASK_ABN, RRC_RED "%s] total_meter=%d\n" RRC_RESET, __func__,
                 m_ctxt->m_num_of_total_meter);
        return -1;
    }
    MeterRegisterRequest msg;
    msg.m_tr_id = 0;
    msg.m_endDevTierDepth = m_ctxt->m_tier_depth;
    msg.m_crnti = m_ctxt->m_crnti;
    // The request names the pending meters, not the registered ones. The pending count drops to 0
    // when the last of them has been added, in rcv_rlc_rrc_meter_add_rsp.
    number_meters(msg, m_ctxt->m_num_of_reg_meter, __func__);
    MwMsgBlock* mblk = nullptr;
    auto* req =
        rrc_srb_pdu_request<rrc_pdcp_pdu_req_t>(&mblk, msg, RRC_METER_REG_DATA_SIZE, __func__);
    if (req == nullptr) {
        mw_print(RRC_PRINT_BLK, MW_MASK_ERR, RRC_RED "%s] MeterRegi size=%d max=%d\n" RRC_RESET,
                 __func__, -1, RRC_METER_REG_DATA_SIZE);
        return -1;
    }
    mw_print(RRC_PRINT_BLK, MW_MASK_SGN | MW_MASK_TST,
             "-> MeterRegi r=0x%x l=%s equip_id=%08x meter_num=%d\n", m_ctxt->m_crnti,
             get_rrc_link(1), m_ctxt->m_equipmentId, msg.m_numOfMeter);
    ++time_line()->tx_message.meter_regi_req_cnt;
    return send_srb(m_ctxt->m_crnti, 1, mblk, RPT_METER_REG_REQ);
}

// ---------------------------------------------------------------------------------------------
// The RLC's delivery confirmations.
// ---------------------------------------------------------------------------------------------

void DeviceRrc::register_complete() {
    // In RRC_IDLE this ends the first attach: the state changes before the DDC and the MAC are
    // told. In another state the meters joined a running connection, and a registration
    // confirmation to the DDC is enough. The caller must have made sure that m_ctxt is not null.
    if (m_ctxt->m_state == RRC_IDLE) {
        set_state_fl(m_ctxt, RRC_CONNECTED, __func__);
        proc_rrc_ddc_est_cnf();
        proc_rrc_mac_relay_master_req();
        register_banner(m_ctxt);
        return;
    }
    snd_rrc_ddc_reg_cnf(m_ctxt->m_crnti, 0);
}

void DeviceRrc::rcv_rlc_rrc_report_cnf(MwMsgBlock* mblk) {
    const auto* cnf = rrc_record_in<rlc_rrc_report_cnf_t>(mblk, __func__);
    if (cnf == nullptr)
        return;
    mw_print(
        RRC_PRINT_BLK,
        cnf->result != 0 ? (MW_MASK_PRI | MW_MASK_TST | MW_MASK_ABN) : (MW_MASK_PRI | MW_MASK_TST),
        "<- RLC_RRC_REPORT_CNF r=0x%x l=%s msg_type=%s ret=%d\n", cnf->rnti,
        get_rrc_link(cnf->link), get_rrc_report_msg_type(cnf->msg_type), cnf->result);
    // A failed delivery is logged and changes nothing here. A wait started for the message goes
    // on, so it is left to the timer to end it.
    if (cnf->result != 0 || cnf->msg_type <= 1)
        return;
    switch (cnf->msg_type) {
        case RPT_M7: {
            RrcContext* ctxt = GetRrcContext(cnf->rnti, cnf->link, 1, __func__, __LINE__);
            if (ctxt == nullptr || ctxt != m_ctxt)
                return;
            // With meters pending, the delivered M7 is only half the way: the wait goes on until
            // the M8. With divided registration this is the moment the meters are asked for.
            if (ctxt->m_num_of_reg_meter != 0) {
                if (m_divide_meter_register)
                    sndMeterRegisterRequest();
                return;
            }
            // Without meters no M8 is due, so the delivery of the M7 itself completes the attach
            // and ends the wait.
            stop_WF_M_timer(ctxt);
            if (ctxt->m_state == RRC_IDLE) {
                set_state_fl(ctxt, RRC_CONNECTED, __func__);
                proc_rrc_ddc_est_cnf();
            }
            // Test mode 1 starts T310 right after the attach. Mode 2 ends the process in reboot(),
            // so the relay request and the banner below are not reached in that mode.
            if (is_sync_test == 1)
                start_T310(ctxt->m_crnti);
            if (is_sync_test == 2) {
                reboot("reboot for test");
            }
            proc_rrc_mac_relay_master_req();
            register_banner(ctxt);
            return;
        }
        case RPT_RELAY_M7: {
            RrcContext* ctxt = GetRrcContext(cnf->rnti, cnf->link, 1, __func__, __LINE__);
            // A child with pending meters is not finished by its M7; it becomes connected in
            // rcv_rlc_rrc_meter_add_rsp. One that is connected already is left alone, so a
            // repeated report does not announce it to the DDC again.
            if (ctxt == nullptr || ctxt->m_state == RRC_CONNECTED || ctxt->m_num_of_reg_meter != 0)
                return;
            set_state_fl(ctxt, RRC_CONNECTED, __func__);
            stop_WF_M_timer(ctxt);
            // The child has a context for each link under one C-RNTI. Both have to become
            // connected, but a missing link 0 context does not hold up the indication.
            RrcContext* master = GetRrcContext(cnf->rnti, 0, 1, __func__, __LINE__);
            if (master != nullptr)
                set_state_fl(master, RRC_CONNECTED, __func__);
            snd_rrc_ddc_end_device_ind(ctxt->m_crnti, ctxt->m_equipmentId, 1, ctxt->m_vorel_attach);
            return;
        }
        case RPT_RELEASE_REEST:
            // The suspend waits for this report, so the message is delivered before the bearer
            // that carried it is suspended.
            proc_rrc_pdcp_suspend_req(cnf->rnti, 0);
            return;
        case RPT_DEV_RELEASE_CMD: {
            RrcContext* ctxt = GetRrcContext(cnf->rnti, 0, 1, __func__, __LINE__);
            if (ctxt == nullptr)
                return;
            // The command has arrived, so the timer that guarded it stops, whether or not a device
            // to release is noted.
            stop_T331(ctxt);
            if (ctxt->m_release_dev_rnti == 0) {
                mw_print(RRC_PRINT_BLK, MW_MASK_ABN | MW_MASK_PRI,
                         "%s] r=0x%x type=%s rel_dev_rnti=0\n", __func__, cnf->rnti,
                         get_rrc_report_msg_type(cnf->msg_type));
                return;
            }
            // The report names the device that received the command, while the device to release
            // was noted in its context. That one is released on both links; 0 means that none was
            // noted.
            const uint16_t dev = ctxt->m_release_dev_rnti;
            proc_rrc_pdcp_rnti_release_req(dev, 0);
            proc_rrc_pdcp_rnti_release_req(dev, 1);
            return;
        }
        case RPT_RLR_REQ:
            m_rlr_req.clear_rnti(cnf->rnti);
            return;
        case RPT_METER_REG_RSP:
            return;
        default:
            mw_print(RRC_PRINT_BLK, MW_MASK_TST, "%s] r=0x%x msg_type=%d\n", __func__, cnf->rnti,
                     cnf->msg_type);
            return;
    }
}

// ---------------------------------------------------------------------------------------------
// M8: the meter register response, its SPS slots and the meters added one by one.
// ---------------------------------------------------------------------------------------------

void DeviceRrc::rcvMeterRegisterResponse(MwMsgBlock* mblk) {
    DevicePdu pdu{0, 0, nullptr, 0};
    if (!pdu_in(mblk, pdu, __func__))
        return;
    mw_print(RRC_PRINT_BLK, MW_MASK_SGN, "<- MeterRegisterResponse r=0x%x pdu_leng=%d\n", pdu.rnti,
             pdu.len);
    ++time_line()->rx_message.m8_cnt;
    // The holder frees the message on each return below, so m8 must not be kept beyond this call.
    Decoded<MeterRegisterResponse> holder;
    MeterRegisterResponse* m8 = holder.decode(pdu, __func__);
    if (m8 == nullptr)
        return;
    if (printing(RRC_MASK_MSG | MW_MASK_TST))
        m8->Show();
    // The context is found by the end device named in the message, not by the C-RNTI of the
    // indication: an M8 for a child also passes through this relay.
    RrcContext* ctxt = GetRrcContext(m8->m_end_dev_rnti, 1, 1, __func__, __LINE__);
    if (ctxt == nullptr)
        return;
    // A copy dropped as repeated leaves the context as it was.
    if (ctxt == m_ctxt && own_m8_repeated(*m8, __func__))
        return;
    // An attach awaits its M8 only once its M7 is out: one before (an M8 of a former link on
    // the same C-RNTI) or after the wait ended is not for it.
    if (ctxt == m_ctxt && m_ctxt->m_state != RRC_CONNECTED &&
        (m_ctxt->m_timer_WF_M8 == nullptr || m_ctxt->m_wait_for_message != wait_for_M7OK_M8)) {
        mw_print(RRC_PRINT_BLK, MW_MASK_ABN, "%s] r=0x%x awaits no M8, dropped\n", __func__,
                 m_ctxt->m_crnti);
        return;
    }
    // Only the lowest bit is kept: an m_result of 3 gives 1 and an m_result of 2 gives 0.
    ctxt->m_M8_result = m8->m_result & 1;
    mw_print(RRC_PRINT_BLK, MW_MASK_PRI, "m_M8_result=%d m_result=%d\n", ctxt->m_M8_result,
             m8->m_result);
    // A child's M8 is handed on whatever its result. Its wait stops only on result bit 0, so after
    // a failure the timer of an unconnected child keeps running.
    if (ctxt != m_ctxt) {
        if (ctxt->m_state != RRC_CONNECTED && ctxt->m_M8_result == 0)
            stop_WF_M_timer(ctxt);
        proc_relayMeterRegisterResponse(ctxt, m8);
        return;
    }
    // For the own attach the awaited message has come, so the wait ends whatever the M8 says.
    if (m_ctxt->m_state != RRC_CONNECTED)
        stop_WF_M_timer(m_ctxt);
    // The gateway must have accepted as many meters as are pending. With 3 pending and 2 accepted,
    // no bearer is made and the connection goes to its release through the timer.
    if (m_ctxt->m_num_of_reg_meter != m8->m_numOfSuccMeter) {
        mw_print(RRC_PRINT_BLK, MW_MASK_ABN, "%s] reg_meter=%d succ_meter=%d\n", __func__,
                 m_ctxt->m_num_of_reg_meter, m8->m_numOfSuccMeter);
        start_conn_rel_timer(conn_rel_proc__est_cnf_fail, 15);
        return;
    }
    m_sps_trig_sfn = static_cast<int16_t>(m8->m_sps_trig_sfn);
    // Notes when the M8 arrived, with the hyperframe number reduced to 0 to 3 and the frame number
    // to 0 to 16383.
    m_recv_M8 = {static_cast<uint16_t>(m_hfn % 4), static_cast<uint16_t>(m_frame % 16384)};
    // The own context is passed twice: it receives the bearers, and its C-RNTI picks the grants.
    // With at least one bearer made, the chain of meter additions is under way and
    // register_complete() ends it, so this handler returns.
    const int made = create_sps_resource_of_ctxt(m_ctxt, m_ctxt, *m8);
    // The range can be read only after the slots have been stored in the bearers.
    if (!m_ctxt->m_vorel_attach)
        m_ctxt->GetLinkSPSDuration(m_sps_start, m_sps_end);
    if (made > 0)
        return;
    mw_print(RRC_PRINT_BLK, MW_MASK_ABN, "%s] add meter_num=0\n", __func__);
    // No bearer was made, so no meter response will come to finish the registration. It is
    // finished here instead, by the same split as in register_complete(): an attach is confirmed
    // as established, a running connection as registered.
    m_ctxt->m_num_of_reg_meter = 0;
    if (m_ctxt->m_state == RRC_IDLE) {
        set_state_fl(m_ctxt, RRC_CONNECTED, __func__);
        proc_rrc_ddc_est_cnf();
        proc_rrc_mac_relay_master_req();
    } else {
        snd_rrc_ddc_reg_cnf(pdu.rnti, 0);
    }
}

bool DeviceRrc::own_m8_repeated(const MeterRegisterResponse& m8, const char* func) const {
    if (m_ctxt->m_state == RRC_CONNECTED && m_ctxt->m_num_of_reg_meter == 0) {
        mw_print(RRC_PRINT_BLK, MW_MASK_ABN, "%s] r=0x%x connected, no meter awaited: dropped\n",
                 func, m_ctxt->m_crnti);
        return true;
    }
    // The count is from the air, so it is cut to the size of the meter array. An M8 without
    // accepted meters is not treated as repeated and goes through the normal path.
    const int succ = m8.m_numOfSuccMeter < RRC_MAX_METER ? m8.m_numOfSuccMeter : RRC_MAX_METER;
    if (succ == 0)
        return false;
    for (int i = 0; i < succ; ++i) {
        // One meter without a bearer is enough to make the M8 new. With 10 and 11 known, an M8 for
        // 10 and 11 is dropped, while one for 10 and 12 is taken, and create_sps_resource_of_ctxt
        // then skips 10.
        const PowerMeterInfo* pm = m8.m_powerMeter[i];
        if (pm == nullptr || m_ctxt->GetRadioBearer(_opt_meter_id, pm->meterId) == nullptr)
            return false;
    }
    mw_print(RRC_PRINT_BLK, MW_MASK_ABN,
             "%s] r=0x%x every meter of the M8 known: repeated, dropped\n", func, m_ctxt->m_crnti);
    return true;
}

bool DeviceRrc::meter_fits(const PowerMeterInfo* pm, uint16_t dev_rnti, const char* func) const {
    if (pm == nullptr)
        return false;
    // The logical channel picks the bearer slot and the bearer id a bit of the SPS results, so
    // both are checked before a bearer exists. A refused meter thus leaves nothing to undo.
    if (pm->lcId < DEV_FIRST_METER_LCID || pm->lcId > DEV_LAST_METER_LCID ||
        pm->ebId < DEV_FIRST_METER_EBID || pm->ebId > DEV_LAST_METER_EBID) {
        mw_print(RRC_PRINT_BLK, MW_MASK_ERR, "%s] meter=%u lcid=%d ebid=%d out of range, failed\n",
                 func, pm->meterId, pm->lcId, pm->ebId);
        return false;
    }
    const int tiers = pm->numOfTier < RRC_MAX_TIER ? pm->numOfTier : RRC_MAX_TIER;
    for (int t = 0; t < tiers; ++t) {
        const LinkRscInfo* g = pm->tier_sps_rsc[t];
        // Only the grant of dev_rnti is checked, because it is the one whose slot groups are
        // copied into the bearer. Its group count bounds that copy loop, which makes no check of
        // its own.
        if (g != nullptr && g->dev_rnti == dev_rnti && g->numOfSlotGroup > RRC_MAX_SLOT_GROUP) {
            mw_print(RRC_PRINT_BLK, MW_MASK_ERR, "%s] meter=%u numGroup=%d above %d, failed\n",
                     func, pm->meterId, g->numOfSlotGroup, RRC_MAX_SLOT_GROUP);
            return false;
        }
    }
    return true;
}

int DeviceRrc::create_sps_resource_of_ctxt(RrcContext* ctxt, RrcContext* dev_ctxt,
                                           const MeterRegisterResponse& msg) {
    if (ctxt == nullptr || dev_ctxt == nullptr)
        return 0;
    // ctxt receives the bearers and dev_ctxt names the hop whose grant is picked from the tiers of
    // each meter. The return value counts the bearers made; meters already known are in neither
    // that count nor the refused one.
    const uint16_t dev_rnti = dev_ctxt->m_crnti;
    mw_print(RRC_PRINT_BLK, RRC_MASK_SPS, "%s] r=0x%x l=%s tier=%d dev_rnti=0x%03x\n", __func__,
             ctxt->m_crnti, get_rrc_link(ctxt->m_link), ctxt->m_tier_depth, dev_rnti);
    auto fail_meter = [&](uint32_t meter_id) {
        // The count goes up only when an entry was obtained, so m_numOfFailMeter does not run
        // ahead of the list.
        Meter_RegistrationFailed* fm = ctxt->AddFailMeter();
        if (fm == nullptr)
            return;
        fm->m_meterID = meter_id;
        ++ctxt->m_numOfFailMeter;
    };
    const int succ = msg.m_numOfSuccMeter < RRC_MAX_METER ? msg.m_numOfSuccMeter : RRC_MAX_METER;
    int made = 0;
    int refused = 0;
    bool first_group = true;
    for (int i = 0; i < succ; ++i) {
        const PowerMeterInfo* pm = msg.m_powerMeter[i];
        // A known meter is skipped before the checks, so its bearer keeps its slots and state.
        if (pm != nullptr && ctxt->GetRadioBearer(_opt_meter_id, pm->meterId) != nullptr) {
            mw_print(RRC_PRINT_BLK, MW_MASK_ABN, "%s] r=0x%x meter_id=%d already exist\n", __func__,
                     ctxt->m_crnti, pm->meterId);
            continue;
        }
        // A meter whose ids or grant do not fit the tables fails before anything is made.
        if (!meter_fits(pm, dev_rnti, __func__)) {
            fail_meter(pm != nullptr ? pm->meterId : 0);
            ++refused;
            continue;
        }
        // From here a failure is down to the table and not to the message. It is booked in the
        // same way: the meter is listed as failed and taken off the pending count below.
        RadioBearer* rb = ctxt->AddRadioBearer(pm->lcId, __func__, __LINE__);
        if (rb == nullptr) {
            fail_meter(pm->meterId);
            ++refused;
            continue;
        }
        ++made;
        // _normal with an add state of 0 is what add_next_meter looks for, so this puts the bearer
        // in line for the PDCP and RLC.
        rb->m_state = _normal;
        rb->m_meterID = pm->meterId;
        rb->m_ebid = pm->ebId;
        rb->m_rbid = pm->rbId;
        rb->m_lcid = pm->lcId;
        mw_print(RRC_PRINT_BLK, MW_MASK_NOR,
                 "%s] meter=%d ID=%x ebid=%d rbid=%d lcid=%d num_tier=%d\n", __func__, i,
                 pm->meterId, pm->ebId, pm->rbId, pm->lcId, pm->numOfTier);
        const int tiers = pm->numOfTier < RRC_MAX_TIER ? pm->numOfTier : RRC_MAX_TIER;
        // The tiers are searched for the first grant of dev_rnti, and the break ends the search
        // there. A meter without one still counts as made, with no slots stored by this loop.
        for (int t = 0; t < tiers; ++t) {
            const LinkRscInfo* g = pm->tier_sps_rsc[t];
            if (g == nullptr || g->dev_rnti != dev_rnti)
                continue;
            rb->m_sps_mcs = g->sps_mcs;
            rb->m_numOfSlotGroup = g->numOfSlotGroup;
            mw_print(RRC_PRINT_BLK, MW_MASK_NOR, "%s] msg=%d numGroup=%d\n", __func__, i,
                     g->numOfSlotGroup);
            for (int k = 0; k < g->numOfSlotGroup; ++k) {
                const ResourceBlockInfo& r = g->resourceBlock[k];
                rb->m_rsc_block[k] = {r.frame, r.sum_sf_slot_ca, r.num_Of_Slot};
                rb->m_total_num_slot = static_cast<uint8_t>(rb->m_total_num_slot + r.num_Of_Slot);
                // Takes the frame of the first slot group stored in this call. It follows the
                // order of the message and is not the lowest frame.
                if (first_group) {
                    ctxt->m_first_sps_frame = r.frame;
                    first_group = false;
                }
                // The field packs three values: the subframe from bit 4 up, the slot in bit 3 and
                // the last value in bits 0 to 2. For example 0x2B is subframe 2, slot 1 and 3.
                const int sf = r.sum_sf_slot_ca >> 4;
                // This check and the one after it only log; the slot group has been stored already
                // and stays.
                if (r.frame >= _sps_period)
                    mw_print(RRC_PRINT_BLK, MW_MASK_ERR,
                             RRC_RED "%s] sps_period=%d frame=%d\n" RRC_RESET, __func__,
                             _sps_period, r.frame);
                if (dev_ctxt->m_tier_depth != 0 && sf >= 5 && sf <= 7)
                    mw_print(RRC_PRINT_BLK, MW_MASK_ERR, RRC_RED "%s] tier=%d sf=%d\n" RRC_RESET,
                             __func__, dev_ctxt->m_tier_depth, sf);
                mw_print(RRC_PRINT_BLK, MW_MASK_NOR, "%s] (%4d/%2d/%d/%d) num=%d\n", __func__,
                         r.frame, sf, (r.sum_sf_slot_ca >> 3) & 1, r.sum_sf_slot_ca & 7,
                         r.num_Of_Slot);
            }
            break;
        }
    }
    // The meters the gateway itself refused join the same list as those refused here. They do not
    // lower the pending count.
    const int fails = msg.m_numOfFailMeter < RRC_MAX_METER ? msg.m_numOfFailMeter : RRC_MAX_METER;
    for (int i = 0; i < fails; ++i)
        fail_meter(msg.m_fail_meter[i].meterId);
    // The meters refused here are reported failed; the chain waits only for those made.
    if (refused > 0)
        ctxt->m_num_of_reg_meter = static_cast<uint8_t>(
            ctxt->m_num_of_reg_meter > refused ? ctxt->m_num_of_reg_meter - refused : 0);
    // Started after the pending count has been lowered, because the responses are measured against
    // it. With 5 pending and 2 refused it is 3; left at 5, the chain would wait for two meters
    // that were never requested.
    if (made > 0)
        add_next_meter(ctxt);
    return made;
}

bool DeviceRrc::add_next_meter(RrcContext* ctxt) {
    // Meters are added one at a time: this asks for the first bearer in line, and the response
    // handler calls again for the next. A bearer confirmed by the RLC carries _rlc_config and is
    // passed over. False means that none is left.
    for (RadioBearer* rb : ctxt->m_radioBearer) {
        if (rb != nullptr && rb->m_state == _normal && rb->m_addState == 0) {
            snd_rrc_pdcp_meter_add_req(ctxt, rb->m_lcid);
            return true;
        }
    }
    return false;
}

void DeviceRrc::rcv_rlc_rrc_meter_add_rsp(MwMsgBlock* mblk) {
    const auto* rsp = rrc_record_in<rlc_rrc_meter_add_rsp_t>(mblk, __func__);
    if (rsp == nullptr)
        return;
    mw_print(RRC_PRINT_BLK, MW_MASK_PRI, "<- RLC_RRC_METER_ADD_RSP r=0x%x l=%s lcid=%d\n",
             rsp->rnti, get_rrc_link(rsp->link), rsp->lc_id);
    // A failed addition stops the chain here: the bearer is not marked and no further one is asked
    // for.
    if (rsp->result != 0) {
        mw_print(RRC_PRINT_BLK, MW_MASK_ERR, RRC_RED "%s] ret=fail\n" RRC_RESET, __func__);
        return;
    }
    RrcContext* ctxt = GetRrcContext(rsp->rnti, rsp->link, 1, __func__, __LINE__);
    if (ctxt == nullptr)
        return;
    RadioBearer* added = bearer_of(ctxt, rsp->lc_id, __func__);
    if (added == nullptr)
        return;
    added->m_addState = _rlc_config;
    // Counted afresh from the bearers at each response, so a response repeated for the same bearer
    // does not count twice. With 3 pending, the first two give 1 and 2 and ask for the next meter;
    // the third gives 3 and goes on to the completion.
    int cnt = 0;
    for (const RadioBearer* rb : ctxt->m_radioBearer)
        if (rb != nullptr && rb->m_state == _normal && rb->m_addState == _rlc_config)
            ++cnt;
    mw_print(RRC_PRINT_BLK, MW_MASK_NOR, "%s] r=0x%x l=%s cnt=%d m_num_of_reg_meter=%d\n", __func__,
             ctxt->m_crnti, get_rrc_link(ctxt->m_link), cnt, ctxt->m_num_of_reg_meter);
    if (cnt < ctxt->m_num_of_reg_meter) {
        add_next_meter(ctxt);
        return;
    }
    // Read before the state changes below. A connected device adds to its total, 4 registered and
    // 2 new giving 6; a first attach sets the total to the pending count. That is also why the
    // pending count is cleared only afterwards.
    const bool connected = ctxt->m_state == RRC_CONNECTED;
    ctxt->m_num_of_total_meter =
        static_cast<uint8_t>(connected ? ctxt->m_num_of_total_meter + ctxt->m_num_of_reg_meter
                                       : ctxt->m_num_of_reg_meter);
    ctxt->m_num_of_reg_meter = 0;
    for (RadioBearer* rb : ctxt->m_radioBearer) {
        if (rb != nullptr && rb->m_state == _normal && rb->m_addState == _rlc_config) {
            // Leaving _normal takes the bearer out of the count above, so a later registration
            // starts counting from 0.
            rb->m_state = _completely_register;
            rb->m_addState = 0;
        }
    }
    if (ctxt == m_ctxt) {
        register_complete();
        return;
    }
    set_state_fl(ctxt, RRC_CONNECTED, __func__);
    // Registered, the child waits for no message any more (a repeated M7 may have started a wait
    // while its meters were being added).
    if (ctxt->m_timer_WF_M8 != nullptr)
        stop_WF_M_timer(ctxt);
    // Both contexts of a child can come through here. The DDC is told for link 0 alone, so the
    // device is announced once.
    if (ctxt->m_link == 0)
        snd_rrc_ddc_end_device_ind(ctxt->m_crnti, ctxt->m_equipmentId, 1, ctxt->m_vorel_attach);
}

void DeviceRrc::proc_rrc_ddc_est_cnf() {
    if (m_ctxt == nullptr)
        return;
    // The period is made signed because the frames and the trigger can be negative. Both
    // remainders need a period other than 0.
    const int P = static_cast<int>(_sps_period);
    // Read once, so that the logs and the wait are worked out from the same frame.
    const int frame = m_frame;
    const int cur = frame % P;
    const int trig = m_sps_trig_sfn % P;
    int16_t start = -1;
    int16_t end = -1;
    m_ctxt->GetLinkSPSDuration(start, end);
    mw_print(RRC_PRINT_BLK, MW_MASK_ABN,
             RRC_GREEN "%s] vorel_attach=%d cur_sfn=%d(%d) trig=%d(%d)(%d~%d)\n" RRC_RESET,
             __func__, m_ctxt->m_vorel_attach, frame, cur, m_sps_trig_sfn, trig, start, end);
    // A start still at -1 means that the bearers gave no slot range. There is then nothing to line
    // up with, and the confirmation goes out with a wait of 0.
    if (m_ctxt->m_vorel_attach || start == -1) {
        snd_rrc_ddc_est_cnf(m_ctxt->m_crnti, 0, 0, 0);
        return;
    }
    // The target is 10 frames before the first slot, wrapped into the period. With a period of
    // 1000 and start 4 it is (1000 + 4 - 10) % 1000 = 994. From frame 990 the wait is 4; from
    // frame 996 the target has passed, and the wait is 1000 + 994 - 996 = 998.
    const int want = (P + start - 10) % P;
    const int timeout = want >= cur ? want - cur : P + want - cur;
    mw_print(RRC_PRINT_BLK, MW_MASK_ABN,
             RRC_RED "%s] cur_sfn=%d(%d) trig=%d(%d) want=%d(%d~%d) timeout=%d\n" RRC_RESET,
             __func__, frame, cur, m_sps_trig_sfn, trig, want, start, end, timeout);
    snd_rrc_ddc_est_cnf(m_ctxt->m_crnti, static_cast<uint32_t>(timeout), 0, 0);
}

// ---------------------------------------------------------------------------------------------
// The gateway's reject, release and SPS results.
// ---------------------------------------------------------------------------------------------

void DeviceRrc::rcvMeterRegisterReject(MwMsgBlock* mblk) {
    DevicePdu pdu{0, 0, nullptr, 0};
    if (!pdu_in(mblk, pdu, __func__))
        return;
    mw_print(RRC_PRINT_BLK, MW_MASK_SGN, "<- MeterRegisterReject r=0x%x\n", pdu.rnti);
    Decoded<MeterRegisterReject> holder;
    MeterRegisterReject* rej = holder.decode(pdu, __func__);
    if (rej == nullptr)
        return;
    if (printing(RRC_MASK_MSG))
        rej->Show();
    // The content of the reject serves only the log, but it has to decode before link 1 of the
    // indicated C-RNTI is released.
    proc_rrc_pdcp_rnti_release_req(pdu.rnti, 1);
}

bool DeviceRrc::own_pdu(const DevicePdu& pdu, const char* func) const {
    // The reject and release handlers call this before they touch m_ctxt; its null test is what
    // allows them to use the pointer without one.
    if (m_ctxt == nullptr) {
        mw_print(RRC_PRINT_BLK, MW_MASK_ERR, "%s] ctxt null r=0x%x", func, pdu.rnti);
        return false;
    }
    if (m_ctxt->m_crnti != pdu.rnti) {
        mw_print(RRC_PRINT_BLK, MW_MASK_ABN, "%s] m_ctxt.rnti=0x%x ind.r=0x%x\n", func,
                 m_ctxt->m_crnti, pdu.rnti);
        return false;
    }
    return true;
}

void DeviceRrc::rcvConnectionReject(MwMsgBlock* mblk) {
    DevicePdu pdu{0, 0, nullptr, 0};
    if (!pdu_in(mblk, pdu, __func__))
        return;
    mw_print(RRC_PRINT_BLK, MW_MASK_ABN | MW_MASK_SGN, "<- RrcConnectionReject r=0x%x\n", pdu.rnti);
    if (!own_pdu(pdu, __func__))
        return;
    Decoded<RrcConnectionReject> holder;
    RrcConnectionReject* rej = holder.decode(pdu, __func__);
    if (rej == nullptr)
        return;
    if (printing(RRC_MASK_MSG))
        rej->Show();
    ++time_line()->total_reest.conn_reject_cnt;
    // Without T300 no attempt is open, so a late reject is counted and changes nothing more.
    if (m_timer_T300 == nullptr) {
        mw_print(RRC_PRINT_BLK, MW_MASK_ABN, "%s] T300=NULL\n", __func__);
        return;
    }
    stop_T300(__func__, __LINE__);
    // Stored before the MAC is asked to release, so the value is in place when that release
    // completes.
    m_ctxt->m_est_cnf__report_type = 15;
    snd_rrc_mac_release_req(m_ctxt->m_crnti, 1);
}

void DeviceRrc::rcvConnectionRelease(MwMsgBlock* mblk) {
    DevicePdu pdu{0, 0, nullptr, 0};
    if (!pdu_in(mblk, pdu, __func__))
        return;
    mw_print(RRC_PRINT_BLK, MW_MASK_ABN | MW_MASK_SGN, "<- RrcConnectionRelease r=0x%x\n",
             pdu.rnti);
    if (!own_pdu(pdu, __func__))
        return;
    RrcConnectionRelease rel;
    if (!decode_air(rel, pdu, __func__))
        return;
    if (printing(RRC_MASK_MSG))
        rel.Show();
    ++time_line()->total_reest.conn_release_cnt;
    switch (rel.m_cause) {
        case 1:
            // A device already suspended ignores a further suspend, so neither the timer nor the
            // request is started twice.
            if (m_ctxt->m_suspendState == _rrc_suspend)
                return;
            // The wait comes from the t302 code of the last own M6; the wait time in the release
            // is only logged. A value of 0 suspends at once, otherwise T302 is started unless it
            // is already running.
            m_T302_timeout = rrc_code(tbl_t302_timeout, m_t302);
            if (m_T302_timeout == 0) {
                mw_print(RRC_PRINT_BLK, MW_MASK_ABN, "%s] waitTime=%d\n", __func__, rel.m_waitTime);
                proc_rrc_pdcp_suspend_req(m_ctxt->m_crnti, 1);
            } else if (m_timer_T302 != nullptr) {
                mw_print(RRC_PRINT_BLK, MW_MASK_ABN, "%s] T302=0x%x to=%d is running\n", __func__,
                         rrc_handle_of(m_timer_T302), m_T302_timeout);
            } else {
                start_T302(m_ctxt->m_crnti);
            }
            return;
        case 2:
            // The full release goes through the release timer with a time of 0. Causes other than
            // 1 and 2 are counted and have no further effect.
            start_conn_rel_timer(conn_rel_proc__stop_ind, 0);
            return;
        default:
            return;
    }
}

void DeviceRrc::rcvDeviceSpsResultInformation(MwMsgBlock* mblk) {
    DevicePdu pdu{0, 0, nullptr, 0};
    if (!pdu_in(mblk, pdu, __func__))
        return;
    RrcDeviceSpsResultInformation msg;
    if (!decode_air(msg, pdu, __func__))
        return;
    mw_print(RRC_PRINT_BLK, RRC_MASK_SPS,
             "%s<- DSPS_Result r=0x%x sps_sn=%d result=0x%08x\n" RRC_RESET,
             msg.m_result != 0 ? RRC_RED : RRC_GREEN, msg.m_crnti, msg.m_sps_sn, msg.m_result);
    if (m_ctxt == nullptr || m_ctxt->m_state != RRC_CONNECTED) {
        mw_print(RRC_PRINT_BLK, MW_MASK_ERR, "%s] r=0x%x not connected \n", __func__, pdu.rnti);
        return;
    }
    // Results for another C-RNTI are passed on to a connected child through its link 0 context,
    // and dropped when there is none.
    if (msg.m_crnti != m_ctxt->m_crnti) {
        RrcContext* child = GetRrcContext(msg.m_crnti, 0, 1, __func__, __LINE__);
        if (child != nullptr && child->m_state == RRC_CONNECTED)
            relayDeviceSpsResultInfo(child, msg);
        return;
    }
    int16_t start = -1;
    int16_t end = -1;
    m_ctxt->GetLinkSPSDuration(start, end);
    const int P = static_cast<int>(_sps_period);
    const int est = m_ddc_est_cnf.frame % P;
    const int now = m_frame % P;
    // The double remainder brings a negative end into the period: with a period of 1000, an end
    // still at -1 becomes 999.
    const int e = ((end % P) + P) % P;
    mw_print(RRC_PRINT_BLK, MW_MASK_ABN, RRC_YELLOW "%s] sfn=%d est=%d sps(%d~%d)\n" RRC_RESET,
             __func__, now, est, start, end);
    // The span from the establishment frame to the end of the slots can wrap around the period.
    // From 100 to 200, frame 150 is inside. From 990 to 20 the second form applies: 995 and 5 are
    // inside, 500 is not. Results that arrive inside the span are dropped.
    const bool inside = est <= e ? (now >= est && now <= e) : (now >= est || now <= e);
    if (inside) {
        mw_print(RRC_PRINT_BLK, MW_MASK_ABN, RRC_RED "%s] sfn=%d est=%d sps(%d~%d)\n" RRC_RESET,
                 __func__, now, est, start, end);
        return;
    }
    for (const RadioBearer* rb : m_ctxt->m_radioBearer) {
        // Only bearers with a meter's id pass, which also keeps the shift below between 0 and 29.
        if (rb == nullptr || rb->m_ebid < DEV_FIRST_METER_EBID || rb->m_ebid > DEV_LAST_METER_EBID)
            continue;
        // A new block for each bearer, since send_to is given the block. This name hides the
        // indication's block inside the loop. If a block cannot be had, the bearers still to come
        // get no result either.
        MwMsgBlock* mblk = nullptr;
        auto* res = rrc_new_request<rrc_pdcp_sps_tx_result_t>(&mblk, __func__);
        if (res == nullptr)
            return;
        res->rnti = msg.m_crnti;
        res->eb_id = rb->m_ebid;
        res->sps_sn = msg.m_sps_sn;
        // A set bit means failure, and bit 0 belongs to bearer id 3. A result of 0x5 reports ids 3
        // and 5 as failed and id 4 as successful.
        res->result = ((msg.m_result >> (rb->m_ebid - DEV_FIRST_METER_EBID)) & 1u) ? 1 : 0;
        if (msg.m_result == 1)
            ++time_line()->rx_message.info_fail_cnt;
        else
            ++time_line()->rx_message.info_succ_cnt;
        mblk->SetMsgID(RRC_PDCP_SPS_TX_RESULT);
        mw_print(RRC_PRINT_BLK, RRC_MASK_SPS | MW_MASK_ABN | MW_MASK_PRI,
                 "-> RRC_PDCP_SPS_TX_RESULT r=0x%x ebid=%d sn=%d ret=%s\n", res->rnti, res->eb_id,
                 res->sps_sn, res->result ? "fail" : "succ");
        send_to(m_ports.pdcp_task, mblk, __func__);
    }
}

// ---------------------------------------------------------------------------------------------
// Requests and indications of the connection.
// ---------------------------------------------------------------------------------------------

void DeviceRrc::reboot(const char* why) {
    // The radio is stopped first, so it does not keep running through the two half-second pauses.
    if (m_ports.phy_stop != nullptr)
        m_ports.phy_stop();
    usleep(500000);
    mw_print(RRC_PRINT_BLK, MW_MASK_ERR, RRC_RED "%s\n" RRC_RESET, why);
    usleep(500000);
    fflush(stdout);  // not stdin: the console thread holds its lock while it waits for a line
    fflush(stderr);
    // _exit() runs no exit handlers and flushes no stdio buffers, hence the explicit flushes
    // above. It does not return, and callers rely on that.
    _exit(1);
}

void DeviceRrc::register_banner(const RrcContext* ctxt) {
    mw_print(RRC_PRINT_BLK, RRC_MASK_PRO,
             RRC_GREEN "=====    Device Register Complete r=0x%x equip=0x%08x  =====\n" RRC_RESET,
             ctxt->m_crnti, ctxt->m_equipmentId);
}
