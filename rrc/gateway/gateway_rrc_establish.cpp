// Connection establishment on the gateway: the connection request (direct or relayed), the
// device's context and configuration copy, the MAC configuration step with the device's CQI
// and SR resources, the connection configuration on the common or the relay's dedicated
// channel, the configuration complete and the re-establishment complete.
//
// A context is supervised from its creation until it is connected: the WF_M7 timer runs from
// the connection request, is restarted when M6 and M7 go and come, and stops once the device
// is connected, so a chain that stops half-way (a lost response, a failure that only logs, a
// relayed device without relay resources) releases the device and its resources.
#include <new>

#include "gateway_rrc.h"
#include "gateway_system_db.h"
#include "mac_msg.h"
#include "mw_alloc.h"
#include "mw_mutex.h"
#include "rrc_code_tables.h"
#include "rrc_downlink.h"
#include "rrc_print.h"
#include "rrc_text.h"

namespace {

constexpr int32_t RRC_M6_MAX = 628;
constexpr int32_t SGN_TST = MW_MASK_SGN | MW_MASK_TST;
const char* const M6_OVER = RRC_DL_RED "%s] M6 size=%d max=%d\n" RRC_DL_RESET;

}  // namespace

void GatewayRrc::channel_report(uint16_t rnti, mac_rrc_channel_report_rsp_t* rsp) const {
    memset(rsp, 0, sizeof(*rsp));
    rsp->rnti = rnti;
    rsp->result = 1;
    if (m_ports.channel_report == nullptr)
        return;
    rrc_mac_channel_report_req_t req{rnti, 0};
    m_ports.channel_report(&req, rsp);
}

bool GatewayRrc::is_releasing(const RrcContext* ctxt, const char* func) {
    if (ctxt == nullptr || ctxt->m_release_state != _rrc_releasing)
        return false;
    mw_print(RRC_PRINT_BLK, MW_MASK_ABN, "%s] r=0x%x releasing, dropped\n", func, ctxt->m_crnti);
    return true;
}

// ---------------------------------------------------------------------------------------------
// M5.
// ---------------------------------------------------------------------------------------------

void GatewayRrc::rcvConnectionRequest(const RrcPdu& pdu) {
    ++time_line()->rx_message.m5_cnt;
    ++time_line()->total_rx_message.m5_cnt;
    RrcConnectionReq req(pdu.data[0]);
    if (!rrc_decode_uplink(req, pdu, __func__))
        return;
    const bool relayed = req.m_messageId == RRC_MSG_TYPE_RELAY_CONN_REQ;
    mw_mix_print(RRC_PRINT_BLK, MW_MASK_SGN,
                 relayed ? "<- M5-R r=0x%x equip=0x%x" : "<- M5 r=0x%x equip=0x%x", pdu.data,
                 pdu.len, pdu.rnti, req.m_equipmentId);
    if (printing(RRC_MASK_MSG | MW_MASK_TST))
        req.Show();
    if (!relayed && pdu.rnti != req.u.m_crnti) {
        mw_print(RRC_PRINT_BLK, MW_MASK_ERR, "%s] msg.r=0x%x ind.r=0x%x\n", __func__, req.u.m_crnti,
                 pdu.rnti);
        // A device the RRC knows goes with its entities in every layer; otherwise only the
        // MAC knows it.
        if (GetRrcContext(pdu.rnti, 0, __FILE__, __LINE__) != nullptr)
            proc_rrc_pdcp_rnti_release_req(pdu.rnti, 0);
        else
            ask_release(rrc_release_mac, pdu.rnti, 0);
        return;
    }
    // A relayed request comes from the relay it names or through the relays that carry it,
    // and not through one that is going: the device would be left behind no relay.
    const RrcContext* relay = nullptr;
    if (relayed) {
        relay = GetRrcContext(req.u.m_relay_node_rnti, 0, 1, __FILE__, __LINE__);
        if (relay == nullptr || !from_its_path(relay, pdu.rnti, __func__) ||
            is_releasing(relay, __func__))
            return;
    }
    RrcContext* old = IsRrcContext(req.m_equipmentId);
    if (old == nullptr) {
        const int reboot = m_m6_dev_reboot_request && req.m_vorel_attach == 1 &&
                                   m_deviceHistory.isExist(req.m_equipmentId) == 0
                               ? 1
                               : 0;
        proc_rcvConnectionRequest(req, reboot);
        return;
    }
    mw_print(RRC_PRINT_BLK, MW_MASK_ABN, "%s] Device ctxt exist equip=0x%x\n", __func__,
             req.m_equipmentId);
    // A direct request on a C-RNTI a context holds comes by the MAC context the holder has
    // (the MAC hands out no C-RNTI a context holds): the device's own context still being set
    // up answers the repeat itself; a holder being released ends that MAC context, so the
    // request is dropped (its device asks again, on another C-RNTI); any other holder is
    // released and the request dropped as well.
    const RrcContext* holder =
        relayed ? nullptr : GetRrcContext(req.u.m_crnti, 0, __FILE__, __LINE__);
    if (holder != nullptr) {
        const bool releasing = holder->m_release_state == _rrc_releasing;
        const bool setting_up = holder == old && old->m_state != RRC_CONNECTED && !releasing;
        // Its M6 went and was lost: it is sent again, and the device has its time for the M7.
        if (setting_up && old->m_m6_sent && old->m_rrcConnectionConfiguration != nullptr &&
            old->m_tier_depth == 0) {
            mw_print(RRC_PRINT_BLK, MW_MASK_ABN,
                     "%s] equip=0x%x r=0x%x asks again after its M6, M6 sent again\n", __func__,
                     req.m_equipmentId, req.u.m_crnti);
            start_WF_M7_timer(old->m_crnti);
            sndConnectionConfiguration_ccch(old);
            return;
        }
        mw_print(RRC_PRINT_BLK, MW_MASK_ABN, "%s] equip=0x%x r=0x%x is held by equip=0x%x, %s\n",
                 __func__, req.m_equipmentId, req.u.m_crnti, holder->m_equipmentId,
                 setting_up  ? "answered by its set-up, dropped"
                 : releasing ? "being released, dropped"
                             : "released, dropped");
        if (!setting_up && !releasing)
            proc_rrc_pdcp_rnti_release_req(holder->m_crnti, 0);
        return;
    }
    // A request kept already gives way to this newer one: a direct one's C-RNTI, which the MAC
    // holds for that random access and no context will take now, goes back to the MAC.
    if (old->m_is_rrc_conn_request && old->m_rrcConnRequest.m_messageId == RRC_MSG_TYPE_CONN_REQ) {
        const uint16_t replaced = old->m_rrcConnRequest.u.m_crnti;
        if (relayed || replaced != req.u.m_crnti) {
            mw_print(RRC_PRINT_BLK, MW_MASK_ABN,
                     "%s] equip=0x%x r=0x%x replaced by a newer request, given back\n", __func__,
                     req.m_equipmentId, replaced);
            ask_release(rrc_release_mac, replaced, 0);
        }
    }
    old->m_is_rrc_conn_request = 1;
    old->m_rrcConnRequest = req;
    old->m_rrcConnRequest_relay_made = relay != nullptr ? relay->m_made : 0;
    if (old->m_tier_depth == 0)
        proc_rrc_pdcp_rnti_release_req(old->m_crnti, 0);
    else
        sndDeviceReleaseCommand(old, 2);
}

void GatewayRrc::refuse_held_rnti(const RrcConnectionReq& req, uint16_t rnti, bool relayed) {
    mw_print(RRC_PRINT_BLK, MW_MASK_ERR, "%s] r=0x%x exist\n", "proc_rcvConnectionRequest", rnti);
    RrcContext* held = GetRrcContext(rnti, 0, __FILE__, __LINE__);
    if (held == nullptr) {
        // No context holds it (the C-RNTI names no slot, or memory failed): the MAC's context
        // of the C-RNTI goes back.
        snd_rrc_mac_release_req(rnti, 0);
        return;
    }
    if (held->m_release_state == _rrc_releasing) {
        // Still held until its release ends: the new random access gets no context on it.
        mw_print(RRC_PRINT_BLK, MW_MASK_ABN,
                 "%s] r=0x%x held by equip=0x%x until its release, equip=0x%x dropped\n", __func__,
                 rnti, held->m_equipmentId, req.m_equipmentId);
        if (relayed)
            snd_rrc_mac_release_req(rnti, 0);
        return;
    }
    // The MAC handed out a C-RNTI the RRC still holds for a device it has not been asked to
    // release: that device is gone from the MAC. Everything on the C-RNTI is released, the new
    // random access with it (the device asks again).
    mw_print(RRC_PRINT_BLK, MW_MASK_ABN,
             "%s] r=0x%x of equip=0x%x handed out again: released, equip=0x%x dropped\n", __func__,
             rnti, held->m_equipmentId, req.m_equipmentId);
    proc_rrc_pdcp_rnti_release_req(rnti, held->m_link);
}

void GatewayRrc::proc_rcvConnectionRequest(const RrcConnectionReq& req, int reboot) {
    RrcContext* ctxt = nullptr;
    RrcContext* relay = nullptr;
    mac_rrc_channel_report_rsp_t report;
    memset(&report, 0, sizeof(report));
    if (req.m_messageId == RRC_MSG_TYPE_CONN_REQ) {
        ctxt = AllocRrcContext(req.u.m_crnti, req.m_equipmentId);
        if (ctxt == nullptr) {
            refuse_held_rnti(req, req.u.m_crnti, false);
            return;
        }
        ctxt->m_dlSnr = req.m_dl_snr;
        channel_report(ctxt->m_crnti, &report);
        if (report.result != 0)
            // Unknown to the MAC past its fourth step: no measurement, the defaults stay.
            mw_print(RRC_PRINT_BLK, MW_MASK_ABN, "%s] r=0x%x no channel report\n", __func__,
                     ctxt->m_crnti);
        else {
            ctxt->m_ulSnr = report.ul_snr;
            ctxt->m_rxSignalPower = report.rxSignalPower;
        }
    } else if (req.m_messageId == RRC_MSG_TYPE_RELAY_CONN_REQ) {
        relay = GetRrcContext(req.u.m_relay_node_rnti, 0, 1, __FILE__, __LINE__);
        if (relay == nullptr || is_releasing(relay, __func__))
            return;
        // No deeper than the system's tiers (and the relay SR list) reach.
        const int max_tier = gatewaySystemDB.m_max_tier_depth < RRC_MAX_RELAY_SR
                                 ? gatewaySystemDB.m_max_tier_depth
                                 : RRC_MAX_RELAY_SR;
        if (relay->m_tier_depth + 1 > max_tier) {
            mw_print(RRC_PRINT_BLK, MW_MASK_ABN, "%s] relay=0x%x tier=%d max=%d, dropped\n",
                     __func__, relay->m_crnti, relay->m_tier_depth + 1, max_tier);
            return;
        }
        const uint16_t delegate = get_delegate_rnti(relay);
        const int rnti =
            m_ports.assign_context != nullptr ? m_ports.assign_context(1, 0, delegate) : -1;
        if (rnti < 0) {
            mw_print(RRC_PRINT_BLK, MW_MASK_ABN, "%s] mac_ctxt=NULL\n", __func__);
            return;
        }
        mw_print(RRC_PRINT_BLK, MW_MASK_TST, "%s] MAC::AssignContext() mac_ctxt.r=0x%x\n", __func__,
                 rnti);
        ctxt = AllocRrcContext(static_cast<uint16_t>(rnti), req.m_equipmentId);
        if (ctxt == nullptr) {
            // The MAC context just assigned goes back.
            refuse_held_rnti(req, static_cast<uint16_t>(rnti), true);
            return;
        }
        ctxt->m_dlSnr = req.m_dl_snr;
        ctxt->m_ulSnr = req.m_ul_snr;
        ctxt->m_tier_depth = static_cast<uint8_t>(relay->m_tier_depth + 1);
        ctxt->m_relay_parent_ctxt = relay;
    } else {
        return;
    }
    ctxt->m_state = RRC_IDLE;
    // The service the device asked for in its M5 is the one its registration names to DDC.
    ctxt->m_svc_type = req.m_serviceType;

    RrcConnectionConfiguration* m6 =
        m_default_m6 != nullptr ? new (std::nothrow) RrcConnectionConfiguration(*m_default_m6)
                                : nullptr;
    if (__chk_new_null(m6, __func__) != 0) {
        // Nothing below the RRC knows the device yet: the context goes at once.
        RemoveRrcContext(ctxt->m_crnti, 0, __FILE__, __LINE__);
        return;
    }
    d_new(m6, sizeof(RrcConnectionConfiguration), 0, __func__, __LINE__);
    m6->m_tr_id = 0;
    m6->m_equipmentId = ctxt->m_equipmentId;
    DeviceConfig& dc = m6->m_deviceConfig;
    dc.m_return_rnti = req.u.m_crnti;
    dc.m_crnti = ctxt->m_crnti;
    dc.m_groupId = 0;
    dc.m_tier_depth = ctxt->m_tier_depth & 0xF;
    if (relay == nullptr)
        dc.m_tpc = report.tpc & 0xF;
    dc.m_reboot_request = reboot & 1;
    ctxt->m_rrcConnectionConfiguration = m6;
    // Supervised from here until connected.
    start_WF_M7_timer(ctxt->m_crnti);
    snd_rrc_rlc_config_req(ctxt->m_crnti, 0, 0, ctxt);
}

// ---------------------------------------------------------------------------------------------
// The MAC configuration step.
// ---------------------------------------------------------------------------------------------

int GatewayRrc::proc_rrc_mac_dedicated_config_req(uint16_t rnti, uint8_t link) {
    mw_print(RRC_PRINT_BLK, MW_MASK_PRI, "%s] r=0x%x link=%s\n", __func__, rnti,
             get_rrc_link(link));
    RrcContext* ctxt = GetRrcContext(rnti, link, 1, __FILE__, __LINE__);
    if (ctxt == nullptr || ctxt->m_rrcConnectionConfiguration == nullptr || m_default_m6 == nullptr)
        return -1;
    RadioResourceConfigDedicated& rr =
        ctxt->m_rrcConnectionConfiguration->m_radioResourceConfigDedicated;
    rr.m.cqi_ConfigPresent = 0;
    rr.m.schedulingRequest_ConfigPresent = 0;
    rr.m.relay_SchedulingRequest_ConfigList_Present = 0;
    rr.m.measurement_ConfigPresent = 0;
    const RadioResourceConfigDedicated& tpl = m_default_m6->m_radioResourceConfigDedicated;
    const uint8_t cqi_period = tpl.cqi_Config.cqi_period;
    const uint8_t sr_period = tpl.schedulingRequest_Config.sr_period;
    const uint8_t harq = rrc_code(tbl_maxARQ_tx, tpl.mac_MainConfig.u.explicitValue.maxHARQ_Tx);
    const uint8_t n320 = rrc_code(tbl_n320, tpl.timerConstant.n320);
    const uint8_t n312 = rrc_code(tbl_n312, tpl.timerConstant.n312);
    GatewayResourceMap& map = m_gatewayResourceMap;
    CqiConfig& cqi = rr.cqi_Config;
    auto fill_cqi = [&](const CqiResource& r) {
        rr.m.cqi_ConfigPresent = 1;
        cqi.is_report = 1;
        cqi.fr = r.m_frame;
        cqi.sf = r.m_sf;
        cqi.slot = r.m_slot;
        cqi.carrier = r.m_carrier;
        cqi.location = r.m_location;
        cqi.cqi_period = cqi_period;
    };

    if (ctxt->m_tier_depth == 0) {
        const CqiResource* c = nullptr;
        const SrResource* s = nullptr;
        int shift = 0;
        {
            // The MAC's polls read the map's SR and CQI entries under the PHY mutex.
            MwOptionalLockGuard poll(m_ports.phy_mutex);
            c = map.alloc_cqi_resource(ctxt->m_crnti, ctxt->m_equipmentId);
            if (c != nullptr)
                s = map.alloc_sr_resource(ctxt->m_crnti, ctxt->m_equipmentId, ctxt->m_rxSignalPower,
                                          &shift, c->m_slot);
        }
        if (c != nullptr)
            fill_cqi(*c);
        if (c == nullptr || s == nullptr) {
            // Said once a device (its repeats would say it again every attach): the map's own
            // lines say which resource ran out.
            if (m_refused_told.size() < kMaxRefusedTold &&
                m_refused_told.insert(ctxt->m_equipmentId).second)
                mw_print(RRC_PRINT_BLK, MW_MASK_ABN,
                         "e=0x%x r=0x%x refused: the resource map serves %u devices at once and "
                         "has no %s resource left; it is refused until a device leaves (said once "
                         "for each device)\n",
                         ctxt->m_equipmentId, ctxt->m_crnti, map.m_maxDevNum,
                         c == nullptr ? "CQI" : "SR");
            // A CQI resource found stays the device's until its release.
            snd_rrc_mac_dedicated_config_req(ctxt, nullptr, nullptr, nullptr, harq, n320, n312, 0,
                                             0, 0);
            return -1;
        }
        m_refused_told.erase(ctxt->m_equipmentId);
        SchedulingRequestConfig& sr = rr.schedulingRequest_Config;
        rr.m.schedulingRequest_ConfigPresent = 1;
        sr.sr_period = sr_period;
        sr.sf = s->m_sf;
        sr.slot = s->m_slot;
        sr.carrier = s->m_carrier;
        sr.location = s->m_location;
        sr.is_odd_frame = s->m_is_odd_frame;
        sr.shift = static_cast<uint8_t>(shift);
        snd_rrc_mac_dedicated_config_req(ctxt, &cqi, &sr, nullptr, harq, n320, n312, 0, 0, 0);
        return 0;
    }

    const CqiResource* c = nullptr;
    {
        MwOptionalLockGuard poll(m_ports.phy_mutex);
        c = map.alloc_cqi_relay_resource(*ctxt);
    }
    if (c == nullptr)
        return -1;
    fill_cqi(*c);
    RelaySchedulingRequestConfigList& list = rr.relay_SchedulingRequest_ConfigList;
    rr.m.relay_SchedulingRequest_ConfigList_Present = 1;
    list.n = ctxt->m_tier_depth;
    RrcContext* hop = ctxt;
    for (int i = 0; i < ctxt->m_tier_depth && i < RRC_MAX_RELAY_SR; ++i) {
        if (hop == nullptr) {
            mw_print(RRC_PRINT_BLK, MW_MASK_ABN | MW_MASK_PRI,
                     "%s] i=%d ctxt->r=0x%x parent=NULL\n", __func__, i, ctxt->m_crnti);
            return -1;
        }
        RelaySchedulingRequestConfig& elem = list.elem[i];
        elem.dev_rnti = hop->m_crnti;
        if (allocate_sr_resource__for_relay_device(ctxt, &elem, hop, hop->m_rxSignalPower,
                                                   c->m_slot, sr_period) == 0) {
            mw_print(RRC_PRINT_BLK, MW_MASK_PRI, "%s:%d] assign_relay_sr_resource err\n", __func__,
                     __LINE__);
            return -1;
        }
        if (hop->m_tier_depth > 0 && hop->m_relay_parent_ctxt == nullptr) {
            mw_print(RRC_PRINT_BLK, MW_MASK_ABN | MW_MASK_PRI,
                     "%s] i=%d ctxt->r=0x%x parent=NULL\n", __func__, i, hop->m_crnti);
            return -1;
        }
        hop = hop->m_relay_parent_ctxt;
    }
    snd_rrc_mac_dedicated_config_req(ctxt, nullptr, nullptr, nullptr, harq, 255, 255, 0, 0, 0);
    return 0;
}

// ---------------------------------------------------------------------------------------------
// M6.
// ---------------------------------------------------------------------------------------------

namespace {

void drop_configuration(RrcContext* ctxt) {
    if (ctxt->m_rrcConnectionConfiguration == nullptr)
        return;
    d_delete(ctxt->m_rrcConnectionConfiguration, sizeof(RrcConnectionConfiguration), 0, __func__,
             __LINE__);
    delete ctxt->m_rrcConnectionConfiguration;
    ctxt->m_rrcConnectionConfiguration = nullptr;
}

}  // namespace

void GatewayRrc::sndConnectionConfiguration_ccch(RrcContext* ctxt) {
    RrcConnectionConfiguration* m6 = ctxt->m_rrcConnectionConfiguration;
    if (m6 == nullptr) {
        mw_print(RRC_PRINT_BLK, MW_MASK_ERR, "%s] r=0x%x no connection configuration\n", __func__,
                 ctxt->m_crnti);
        return;
    }
    MwMsgBlock* mblk = rrc_ccch_pdu(*m6, RRC_M6_MAX, get_delegate_rnti(ctxt),
                                    T_RRC_rrcConnectionConfiguration, M6_OVER, __func__);
    if (mblk == nullptr)
        return;
    if (printing(RRC_MASK_MSG | MW_MASK_TST))
        m6->Show();
    mw_mix_print(RRC_PRINT_BLK, SGN_TST, "-> M6(ccch) r=0x%x lcid=%d", mblk->rd_ptr(),
                 mblk->Length(), ctxt->m_crnti, 0);
    ++time_line()->tx_message.m6_cnt;
    ++time_line()->total_tx_message.m6_cnt;
    send_to(m_ports.rlc_task, mblk, __func__);
    ctxt->m_m6_sent = 1;
}

void GatewayRrc::sndConnectionConfiguration_dcch(RrcContext* ctxt) {
    RrcConnectionConfiguration* m6 = ctxt->m_rrcConnectionConfiguration;
    if (m6 == nullptr || ctxt->m_relay_parent_ctxt == nullptr) {
        mw_print(RRC_PRINT_BLK, MW_MASK_ERR, "%s] r=0x%x no configuration or parent\n", __func__,
                 ctxt->m_crnti);
        return;
    }
    RadioResourceConfigDedicated& rr = m6->m_radioResourceConfigDedicated;
    rr.srb_ToAddModList.elem.rlc_Config.u.am.t_StatusProhibit = 0;
    rr.drb_ToAddModList.elem[0].rlc_Config.u.am.t_StatusProhibit = 0;
    MwMsgBlock* mblk = rrc_dcch_pdu(*m6, RRC_M6_MAX, ctxt->m_relay_parent_ctxt->m_crnti,
                                    T_RRC_rrcConnectionConfiguration, M6_OVER, __func__);
    if (mblk == nullptr)
        return;
    if (printing(RRC_MASK_MSG | MW_MASK_TST))
        m6->Show();
    mw_mix_print(RRC_PRINT_BLK, SGN_TST, "-> M6(dcch) r=0x%x rbid=%d", mblk->rd_ptr(),
                 mblk->Length(), ctxt->m_crnti, 1);
    ++time_line()->tx_message.m6_cnt;
    ++time_line()->total_tx_message.m6_cnt;
    send_to(m_ports.pdcp_task, mblk, __func__);
    ctxt->m_m6_sent = 1;
}

// ---------------------------------------------------------------------------------------------
// M7 and the re-establishment complete.
// ---------------------------------------------------------------------------------------------

void GatewayRrc::rcvConnectionConfigurationComplete(const RrcPdu& pdu) {
    ++time_line()->rx_message.m7_cnt;
    ++time_line()->total_rx_message.m7_cnt;
    RrcConnectionConfigurationComplete m7;
    m7.m_messageId = pdu.data[0];
    if (!rrc_decode_uplink(m7, pdu, __func__))
        return;
    if (printing(RRC_MASK_MSG | MW_MASK_TST))
        m7.Show();
    mw_mix_print(RRC_PRINT_BLK, SGN_TST, "<- M7 rnti=%x", pdu.data, pdu.len, m7.m_rnti);
    RrcContext* ctxt = GetRrcContext(m7.m_rnti, 1, __FILE__, __LINE__);
    if (ctxt == nullptr || is_releasing(ctxt, __func__) || !from_its_path(ctxt, pdu.rnti, __func__))
        return;
    // The device has its configuration: the copy kept for a repeat of M6 goes.
    if (ctxt->m_m6_sent)
        drop_configuration(ctxt);
    // Meters still being added stay supervised: the timer then runs on for them.
    if (!registration_in_progress(ctxt))
        stop_WF_M7_timer(ctxt);
    m_deviceHistory.putDevice(ctxt->m_equipmentId);
    ctxt->m_vorel_attach = m7.m_vorel_attach;
    release_sps_re_attach_items(ctxt->m_equipmentId);
    const uint8_t n = m7.m_numOfMeter;
    if (n == 0) {
        if (ctxt->m_state == RRC_CONNECTED)
            return;
        // Meters an earlier M7 left being added stay counted.
        uint8_t meters = 0;
        for (int lc = RRC_FIRST_METER_LCID; lc < RRC_MAX_RADIO_BEARER; ++lc)
            meters = static_cast<uint8_t>(meters + (ctxt->m_radioBearer[lc] != nullptr ? 1 : 0));
        ctxt->m_num_of_total_meter = meters;
        set_state_fl(ctxt, RRC_CONNECTED, __func__);
        snd_rrc_ddc_reg_ind(ctxt->m_crnti);
        if (printing(MW_MASK_ABN)) {
            const char* line = "================================================\n";
            mw_print(RRC_PRINT_BLK, MW_MASK_ABN, "%s", line);
            mw_print(RRC_PRINT_BLK, MW_MASK_ABN,
                     ctxt->m_vorel_attach == 1
                         ? "       Device Reattach Complete r=0x%x equip=0x%x\n"
                         : "       Device Register Complete r=0x%x equip=0x%x\n",
                     ctxt->m_crnti, ctxt->m_equipmentId);
            mw_print(RRC_PRINT_BLK, MW_MASK_ABN, "%s", line);
        }
        // The console's reboot test ends the run when this registration reaches its count.
        check_test_gw_reboot();
        return;
    }
    // The registration is supervised until the device is connected.
    if (ctxt->m_state != RRC_CONNECTED)
        start_WF_M7_timer(ctxt->m_crnti);
    if (m7.m_messageId == RRC_MSG_TYPE_RELAY_CONN_CONFIGURATION_CPLT) {
        ctxt->m_ulSnr = m7.m_ul_snr;
    } else {
        mac_rrc_channel_report_rsp_t report;
        channel_report(ctxt->m_crnti, &report);
        if (report.result == 0)
            ctxt->m_ulSnr = report.ul_snr;
    }
    int trig = m7.m_vorel_attach == 1 ? m7.m_sps_trig_sfn : -1;
    if (trig > gatewaySystemDB.m_num_fr)
        trig = -1;
    // A repeated M7 (the device lost its M8) lists meters the device has: they keep their
    // slots and bearers and are listed in the M8 again; only the others are allocated.
    bool had_meters = false;
    for (int lc = RRC_FIRST_METER_LCID; lc < RRC_MAX_RADIO_BEARER; ++lc)
        had_meters = had_meters || ctxt->m_radioBearer[lc] != nullptr;
    MeterList fresh[RRC_MAX_METER];
    uint8_t again = 0;
    const uint8_t n_fresh = sort_out_meters(ctxt, n, m7.m_meter, fresh, &again, __func__);
    if (n_fresh == 0) {
        // The M8 of a registration in progress answers the repeat.
        if (again > 0 && !registration_in_progress(ctxt))
            proc_makeMeterRegisterResponse(ctxt);
        return;
    }
    register_meters(ctxt, n_fresh, fresh, trig, !had_meters);
}

void GatewayRrc::rcvReestablishComplete(const RrcPdu& pdu) {
    mw_mix_print(RRC_PRINT_BLK, MW_MASK_SGN, "<- RRCReestablsishmentComplete r=0x%x", pdu.data,
                 pdu.len, pdu.rnti);
    ++time_line()->rx_message.re_est_cnt;
    ++time_line()->total_rx_message.re_est_cnt;
    RrcReestablsihmentComplete msg;
    if (!rrc_decode_uplink(msg, pdu, __func__))
        return;
    RrcContext* ctxt = GetRrcContext(msg.m_crnti, 1, __FILE__, __LINE__);
    if (ctxt == nullptr || is_releasing(ctxt, __func__) || !from_its_path(ctxt, pdu.rnti, __func__))
        return;
    ctxt->m_is_reestablish_ind = 0;
    stop_T330(ctxt);
    proc_rrc_pdcp_reestablish_req(ctxt->m_crnti, 0);
}
