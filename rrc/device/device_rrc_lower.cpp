// The device role's dispatchers of what its MAC, RLC, PDCP and DDC send (every id of each table
// is routed to its handler, the chain steps both roles share among them), its own RLC
// requests and the RLC, PDCP and DDC answers that continue its suspension, re-establishment and
// release chains.
#include "device_rrc.h"
#include "mw_msg_block.h"
#include "rlc_msg.h"
#include "rlc_types.h"
#include "rrc_messages.h"
#include "rrc_msg.h"
#include "rrc_print.h"
#include "rrc_request.h"
#include "rrc_route.h"
#include "rrc_text.h"

namespace {

// The array is taken by reference, so N is deduced from the table itself and a plain pointer does
// not compile. The count handed to the routing therefore follows when a row is added:
// s_ddc_routes, with two rows, gives 2.
template <typename T, size_t N>
constexpr size_t count_of(const T (&)[N]) {
    return N;
}

}  // namespace

// A row joins the block's message id, the name text and the member that takes the block. A new MAC
// message needs its row here as well as its handler; without one its id falls to the unknown mask
// and format that proc_rcv_mac_rrc hands over.
const DeviceRrc::Route DeviceRrc::s_mac_routes[] = {
    {MAC_RRC_COMMON_CONFIG_RSP, "MAC_RRC_COMMON_CONFIG_RSP",
     &DeviceRrc::rcv_mac_rrc_common_config_rsp},
    {MAC_RRC_DEDICATED_CONFIG_RSP, "MAC_RRC_DEDICATED_CONFIG_RSP",
     &DeviceRrc::rcv_mac_rrc_dedicated_config_rsp},
    {MAC_RRC_SYNC_CNF, "MAC_RRC_SYNC_CNF", &DeviceRrc::rcv_mac_rrc_sync_cnf},
    {MAC_RRC_RACH_CNF, "MAC_RRC_RACH_CNF", &DeviceRrc::rcv_mac_rrc_rach_cnf},
    {MAC_RRC_RELEASE_RSP, "MAC_RRC_RELEASE_RSP", &DeviceRrc::rcv_mac_rrc_release_rsp},
    {MAC_RRC_FRAME_INFO_IND, "MAC_RRC_FRAME_INFO_IND", &DeviceRrc::rcv_mac_rrc_frame_info_ind},
    {MAC_RRC_SUSPEND_RSP, "MAC_RRC_SUSPEND_RSP", &DeviceRrc::rcv_mac_rrc_suspend_rsp},
    {MAC_RRC_RESUME_RSP, "MAC_RRC_RESUME_RSP", &DeviceRrc::rcv_mac_rrc_resume_rsp},
    {MAC_RRC_REPORT_IND, "MAC_RRC_REPORT_IND", &DeviceRrc::rcv_mac_rrc_report_ind},
    {MAC_RRC_REESTABLISH_CNF, "MAC_RRC_REESTABLISH_CNF", &DeviceRrc::rcv_mac_rrc_reestablish_cnf},
    {MAC_RRC_REESTABLISH_IND, "MAC_RRC_REESTABLISH_IND", &DeviceRrc::rcv_mac_rrc_reestablish_ind},
    {MAC_RRC_RELAY_MASTER_RSP, "MAC_RRC_RELAY_MASTER_RSP",
     &DeviceRrc::rcv_mac_rrc_relay_master_rsp},
    {MAC_RRC_RSYNC_CNF, "MAC_RRC_RSYNC_CNF", &DeviceRrc::rcv_mac_rrc_rsync_cnf},
    {MAC_RRC_SIB_CNF, "MAC_RRC_SIB_CNF", &DeviceRrc::rcv_mac_rrc_sib_cnf},
    {MAC_RRC_RLR_END_REQ, "MAC_RRC_RLR_END_REQ", &DeviceRrc::rcv_mac_rrc_rlr_end_req},
    {MAC_RRC_RLR_SR_REQ, "MAC_RRC_RLR_SR_REQ", &DeviceRrc::rcv_mac_rrc_rlr_sr_req},
};

// Two rows look alike but sit at different places of the re-establishment:
// RLC_RRC_REESTABLISH_CPLT starts it by asking the PDCP, while RLC_RRC_REESTABLISH_RSP answers the
// RLC step in its middle and leads on to the PDCP resume. Swapping their handlers would break the
// chain.
const DeviceRrc::Route DeviceRrc::s_rlc_routes[] = {
    {RLC_RRC_CONFIG_RSP, "RLC_RRC_CONFIG_RSP", &DeviceRrc::rcv_rlc_rrc_config_rsp},
    {RLC_RRC_RELEASE_RSP, "RLC_RRC_RELEASE_RSP", &DeviceRrc::rcv_rlc_rrc_release_rsp},
    {RLC_RRC_RNTI_RELEASE_RSP, "RLC_RRC_RNTI_RELEASE_RSP",
     &DeviceRrc::rcv_rlc_rrc_rnti_release_rsp},
    {RLC_RRC_METER_INFO_RSP, "RLC_RRC_METER_INFO_RSP", &DeviceRrc::rcv_rlc_rrc_meter_info_rsp},
    {RLC_RRC_METER_ADD_RSP, "RLC_RRC_METER_ADD_RSP", &DeviceRrc::rcv_rlc_rrc_meter_add_rsp},
    {RLC_RRC_REPORT_CNF, "RLC_RRC_REPORT_CNF", &DeviceRrc::rcv_rlc_rrc_report_cnf},
    {RLC_RRC_REPORT_IND, "RLC_RRC_REPORT_IND", &DeviceRrc::rcv_rlc_rrc_report_ind},
    {RLC_RRC_PDU_IND, "RLC_RRC_PDU_IND", &DeviceRrc::rcv_rlc_rrc_pdu_ind},
    {RLC_RRC_PARAM_RSP, "RLC_RRC_PARAM_RSP", &DeviceRrc::rcv_rlc_rrc_param_rsp},
    {RLC_RRC_SUSPEND_RSP, "RLC_RRC_SUSPEND_RSP", &DeviceRrc::rcv_rlc_rrc_suspend_rsp},
    {RLC_RRC_REESTABLISH_RSP, "RLC_RRC_REESTABLISH_RSP", &DeviceRrc::rcv_rlc_rrc_reestablish_rsp},
    {RLC_RRC_RESUME_RSP, "RLC_RRC_RESUME_RSP", &DeviceRrc::rcv_rlc_rrc_resume_rsp},
    {RLC_RRC_REESTABLISH_CPLT, "RLC_RRC_REESTABLISH_CPLT",
     &DeviceRrc::rcv_rlc_rrc_reestablish_cplt},
};

// The suspend, re-establish, resume and release answers advance chains that alternate between PDCP
// and RLC. Re-establish, resume and RNTI release are each followed by the RLC request of the same
// kind for the same C-RNTI and link.
const DeviceRrc::Route DeviceRrc::s_pdcp_routes[] = {
    {PDCP_RRC_CONFIG_RSP, "PDCP_RRC_CONFIG_RSP", &DeviceRrc::rcv_pdcp_rrc_config_rsp},
    {PDCP_RRC_RNTI_RELEASE_RSP, "PDCP_RRC_RNTI_RELEASE_RSP",
     &DeviceRrc::rcv_pdcp_rrc_rnti_release_rsp},
    {PDCP_RRC_METER_INFO_RSP, "PDCP_RRC_METER_INFO_RSP", &DeviceRrc::rcv_pdcp_rrc_meter_info_rsp},
    {PDCP_RRC_METER_ADD_RSP, "PDCP_RRC_METER_ADD_RSP", &DeviceRrc::rcv_pdcp_rrc_meter_add_rsp},
    {PDCP_RRC_REPORT_IND, "PDCP_RRC_REPORT_IND", &DeviceRrc::RecvPdcpReportInd},
    {PDCP_RRC_PDU_IND, "PDCP_RRC_PDU_IND", &DeviceRrc::rcv_pdcp_rrc_pdu_ind},
    {PDCP_RRC_SUSPEND_RSP, "PDCP_RRC_SUSPEND_RSP", &DeviceRrc::rcv_pdcp_rrc_suspend_rsp},
    {PDCP_RRC_REESTABLISH_RSP, "PDCP_RRC_REESTABLISH_RSP", &DeviceRrc::rcv_pdcp_rrc_reest_rsp},
    {PDCP_RRC_RESUME_RSP, "PDCP_RRC_RESUME_RSP", &DeviceRrc::RecvPdcpResumeRsp},
};

const DeviceRrc::Route DeviceRrc::s_ddc_routes[] = {
    {DDC_RRC_EST_REQ, "DDC_RRC_EST_REQ", &DeviceRrc::rcv_ddc_rrc_est_req},
    {DDC_RRC_SPS_RX_NOTIFY, "DDC_RRC_SPS_RX_NOTIFY", &DeviceRrc::rcv_ddc_rrc_sps_rx_notify},
};

// The air messages of the common channel and of the signalling bearer, by their type; their
// procedures are the connection's and the relaying's.
const DeviceRrc::Route DeviceRrc::s_common_pdu_routes[] = {
    {RRC_MSG_TYPE_CONN_REQ, "RrcConnectionRequest", &DeviceRrc::rcvConnectionRequest},
    {RRC_MSG_TYPE_CONN_CONFIGURATION, "RrcConnectionConfiguration",
     &DeviceRrc::rcvConnectionConfiguration},
    {RRC_MSG_TYPE_REEST_COMPLETE, "RrcReestablishmentComplete", &DeviceRrc::rcvReestablishComplete},
    {RRC_MSG_TYPE_CONN_REJECT, "RrcConnectionReject", &DeviceRrc::rcvConnectionReject},
};

// The connection configuration stands here and in the common table with one handler, because an M6
// may come over the common channel or over the signalling bearer. A child's first request is in
// the common table as a plain M5, whereas the relayed form of it is listed here.
const DeviceRrc::Route DeviceRrc::s_dedicated_pdu_routes[] = {
    {RRC_MSG_TYPE_CONN_CONFIGURATION, "RrcConnectionConfiguration",
     &DeviceRrc::rcvConnectionConfiguration},
    {RRC_MSG_TYPE_CONN_CONFIGURATION_CPLT, "RrcConnectionConfigurationComplete",
     &DeviceRrc::rcvConnectionConfigurationComplete},
    {RRC_MSG_TYPE_METER_REGISTER_REQ, "MeterRegisterRequest", &DeviceRrc::rcvMeterRegisterRequest},
    {RRC_MSG_TYPE_METER_REGISTER_RSP, "MeterRegisterResponse",
     &DeviceRrc::rcvMeterRegisterResponse},
    {RRC_MSG_TYPE_METER_REGISTER_REJECT, "MeterRegisterReject", &DeviceRrc::rcvMeterRegisterReject},
    {RRC_MSG_TYPE_DEV_RELEASE_REQUIRED, "DeviceReleaseRequired",
     &DeviceRrc::rcvDeviceReleaseRequired},
    {RRC_MSG_TYPE_DEV_RELEASE_COMMAND, "DeviceReleaseCommand", &DeviceRrc::rcvDeviceReleaseCommand},
    {RRC_MSG_TYPE_CONN_RELEASE, "RrcConnectionRelease", &DeviceRrc::rcvConnectionRelease},
    {RRC_MSG_TYPE__RELAY_LINK_RSC_CMD, "RelayLinkRscCmd", &DeviceRrc::rcvRelayLinkRscCmd},
    {RRC_MSG_TYPE_DEVICE_SPS_RESULT, "DeviceSpsResultInformation",
     &DeviceRrc::rcvDeviceSpsResultInformation},
    {RRC_MSG_TYPE_RELAY_CONN_REQ, "RelayConnectionRequest", &DeviceRrc::rcvRelayConnectionRequest},
    {RRC_MSG_TYPE_RELAY_CONN_CONFIGURATION_CPLT, "RelayConnectionConfigurationComplete",
     &DeviceRrc::rcvRelayConnectionConfigurationComplete},
};

// The four dispatchers below share this step and differ in table, log mask and log format. The
// caller passes its own __func__ as where, so the log names the dispatcher and not this helper.
void DeviceRrc::route(const Route* table, size_t count, MwMsgBlock* mblk, int32_t unknown_mask,
                      const char* unknown_format, const char* where) {
    rrc_route(this, table, count, mblk, unknown_mask, unknown_format, where);
}

void DeviceRrc::proc_rcv_mac_rrc(MwMsgBlock* mblk) {
    route(s_mac_routes, count_of(s_mac_routes), mblk, MW_MASK_ABN, "%s] msgid=0x%x\n", __func__);
}

// An id without a row is logged under MW_MASK_ERR here, while the MAC, PDCP and DDC dispatchers
// pass MW_MASK_ABN.
void DeviceRrc::proc_rcv_rlc_rrc(MwMsgBlock* mblk) {
    route(s_rlc_routes, count_of(s_rlc_routes), mblk, MW_MASK_ERR, "%s] msg_id=0x%x\n", __func__);
}

void DeviceRrc::proc_rcv_pdcp_rrc(MwMsgBlock* mblk) {
    route(s_pdcp_routes, count_of(s_pdcp_routes), mblk, MW_MASK_ABN, "%s] msg_id=0x%x\n", __func__);
}

void DeviceRrc::proc_rcv_ddc_rrc(MwMsgBlock* mblk) {
    route(s_ddc_routes, count_of(s_ddc_routes), mblk, MW_MASK_ABN, "%s] unknown msg_id=0x%x\n",
          __func__);
}

// ---------------------------------------------------------------------------------------------
// The RLC and PDCP requests only the device role makes.
// ---------------------------------------------------------------------------------------------

int DeviceRrc::snd_rrc_rlc_meter_info_req(uint16_t rnti, uint8_t link) {
    // The context is looked up before a block is asked for, so a C-RNTI and link without a context
    // return -1 with no block to account for.
    RrcContext* ctxt = GetRrcContext(rnti, link, 1, __func__, __LINE__);
    if (ctxt == nullptr)
        return -1;
    MwMsgBlock* mblk = nullptr;
    auto* req = rrc_link_request<rrc_rlc_meter_info_req_t>(&mblk, rnti, link,
                                                           RRC_RLC_METER_INFO_REQ, __func__);
    if (req == nullptr)
        return -1;
    // The transmit side of the SPS channel: the configuration's RLC type as it is, when it names
    // one of the three that carry it.
    const int t = ctxt->m_rrcConnectionConfiguration != nullptr
                      ? ctxt->m_rrcConnectionConfiguration->m_radioResourceConfigDedicated
                            .sps_Config.rlc_Config.t
                      : 0;
    // Types 1 to 3 go to the RLC unchanged and everything else becomes 2. A configured 3 stays 3,
    // while 4, or the 0 that stands for a context without a configuration, is sent as 2.
    req->rlc_config__ex.t = (t >= 1 && t <= 3) ? static_cast<uint32_t>(t) : 2u;
    mw_print(RRC_PRINT_BLK, MW_MASK_PRI | MW_MASK_TST, "-> RRC_RLC_METER_INFO_REQ r=0x%x l=%s\n",
             rnti, get_rrc_link(link));
    return send_to(m_ports.rlc_task, mblk, __func__);
}

int DeviceRrc::snd_rrc_rlc_param_req(uint16_t rnti) {
    // The parameters belong to the upward link, so link 1 is fixed here for the lookup, the
    // request and the log. rcv_rlc_rrc_param_rsp relies on this and assumes link 1 for the answer.
    RrcContext* ctxt = GetRrcContext(rnti, 1, 1, __func__, __LINE__);
    if (ctxt == nullptr)
        return -1;
    MwMsgBlock* mblk = nullptr;
    auto* req = rrc_link_request<rrc_rlc_param_req_t>(&mblk, rnti, 1, RRC_RLC_PARAM_REQ, __func__);
    if (req == nullptr)
        return -1;
    // Both BSR timers come from the stored MAC main configuration and are narrowed to one byte.
    // Without a stored configuration the request still goes out, its timer fields as
    // rrc_link_request left them.
    if (ctxt->m_rrcConnectionConfiguration != nullptr) {
        const MacMainConfig& mc = ctxt->m_rrcConnectionConfiguration->m_radioResourceConfigDedicated
                                      .mac_MainConfig.u.explicitValue;
        req->retxBSR_timer = static_cast<uint8_t>(mc.retxBSR_Timer);
        req->periodicBSR_timer = static_cast<uint8_t>(mc.periodicBSR_Timer);
    }
    mw_print(RRC_PRINT_BLK, MW_MASK_PRI | MW_MASK_TST, "-> RRC_RLC_PARAM_REQ r=0x%x l=%s\n", rnti,
             get_rrc_link(1));
    return send_to(m_ports.rlc_task, mblk, __func__);
}

// ---------------------------------------------------------------------------------------------
// RLC, PDCP and DDC answers of the device role.
// ---------------------------------------------------------------------------------------------

void DeviceRrc::rcv_rlc_rrc_meter_info_rsp(MwMsgBlock* mblk) {
    const auto* rsp = rrc_record_in<rlc_rrc_link_rsp_t>(mblk, __func__);
    if (rsp == nullptr)
        return;
    mw_print(RRC_PRINT_BLK, MW_MASK_PRI | MW_MASK_TST, "<- RLC_RRC_METER_INFO_RSP r=0x%x l=%s\n",
             rsp->rnti, get_rrc_link(rsp->link));
    // There is no retry: a refused meter setup takes the context of that C-RNTI and link away, and
    // the configuration chain ends here.
    if (rsp->result != rlc_rrc_result_success) {
        mw_print(RRC_PRINT_BLK, MW_MASK_ABN, "%s] Fail r=0x%x l=%d\n", __func__, rsp->rnti,
                 rsp->link);
        RemoveRrcContext(rsp->rnti, rsp->link, 1, __func__, __LINE__);
        return;
    }
    // Link 1 has one more RLC exchange to make. Its parameter request goes out now, and
    // rcv_rlc_rrc_param_rsp takes the shared configuration step once the answer is in. Link 0 has
    // no such exchange and takes the step at once.
    if (rsp->link == 1)
        snd_rrc_rlc_param_req(rsp->rnti);
    else
        dedicated_config_step(rsp->rnti, rsp->link, __func__);
}

void DeviceRrc::rcv_rlc_rrc_param_rsp(MwMsgBlock* mblk) {
    const auto* rsp = rrc_record_in<rlc_rrc_param_rsp_t>(mblk, __func__);
    if (rsp == nullptr)
        return;
    mw_print(RRC_PRINT_BLK, MW_MASK_PRI | MW_MASK_TST, "<- RLC_RRC_PARAM_RSP r=0x%x l=%s\n",
             rsp->rnti, get_rrc_link(1));
    // Failure ends the configuration as it does for the meter setup, with the context of link 1
    // removed and dedicated_config_step not reached.
    if (rsp->result != rlc_rrc_result_success) {
        mw_print(RRC_PRINT_BLK, MW_MASK_ABN, "%s] Fail\n", __func__);
        RemoveRrcContext(rsp->rnti, 1, 1, __func__, __LINE__);
        return;
    }
    dedicated_config_step(rsp->rnti, 1, __func__);
}

void DeviceRrc::rcv_rlc_rrc_reestablish_rsp(MwMsgBlock* mblk) {
    // Third step of the re-establishment. The order is PDCP re-establish, RLC re-establish, PDCP
    // resume, RLC resume, and each answer handler sends the next request, so the C-RNTI and link
    // in the answer are the state that carries the chain forward.
    const auto* rsp = rrc_record_in<rlc_rrc_link_rsp_t>(mblk, __func__);
    if (rsp == nullptr)
        return;
    mw_print(RRC_PRINT_BLK, RRC_MASK_RES | MW_MASK_TST, "<- RLC_RRC_REEST_RSP r=0x%x l=%s\n",
             rsp->rnti, get_rrc_link(rsp->link));
    // A link whose RLC could not be re-established is given up: its context goes and the PDCP is
    // not resumed.
    if (rsp->result != rlc_rrc_result_success) {
        mw_print(RRC_PRINT_BLK, MW_MASK_ERR, "%s] fail r=0x%x\n", __func__, rsp->rnti);
        RemoveRrcContext(rsp->rnti, rsp->link, 1, __func__, __LINE__);
        return;
    }
    snd_rrc_pdcp_resume_req(rsp->rnti, rsp->link);
}

void DeviceRrc::rcv_rlc_rrc_reestablish_cplt(MwMsgBlock* mblk) {
    // The completion is what starts the chain that rcv_rlc_rrc_reestablish_rsp later continues. It
    // counts for a context whose m_is_reestablish_ind is set, and is otherwise logged and dropped.
    const auto* ind = rrc_record_in<rlc_rrc_reestablish_cplt_t>(mblk, __func__);
    if (ind == nullptr)
        return;
    RrcContext* ctxt = GetRrcContext(ind->rnti, ind->link, 1, __func__, __LINE__);
    if (ctxt == nullptr)
        return;
    // Taken before the flag is cleared, since it picks the log mask, which gains MW_MASK_ABN for
    // an unexpected completion, and decides below whether to go on.
    const bool outstanding = ctxt->m_is_reestablish_ind != 0;
    mw_print(RRC_PRINT_BLK,
             outstanding ? (RRC_MASK_RES | MW_MASK_PRI | MW_MASK_TST)
                         : (RRC_MASK_RES | MW_MASK_PRI | MW_MASK_TST | MW_MASK_ABN),
             " <- RLC_RRC_REESTABLISH_CPLT r=0x%x l=%s reest_ind=%d\n", ind->rnti,
             get_rrc_link(ind->link), ctxt->m_is_reestablish_ind);
    if (!outstanding)
        return;
    // Clearing the flag before the chain starts makes a repeated completion find 0 and stop above,
    // so one re-establishment is not begun twice.
    ctxt->m_is_reestablish_ind = 0;
    // The guard timer depends on the direction. Link 1 uses the device's single T301, stopped if
    // it runs; link 0 uses the T330 kept in the child's context, and stop_T330 itself accepts a
    // context without one.
    if (ind->link == 1 && m_timer_T301 != nullptr)
        stop_T301(__func__, __LINE__);
    else if (ind->link == 0)
        stop_T330(ctxt);
    proc_rrc_pdcp_reestablish_req(ind->rnti, ind->link);
}

void DeviceRrc::RecvPdcpResumeRsp(MwMsgBlock* mblk) {
    const auto* rsp = rrc_record_in<pdcp_rrc_link_rsp_t>(mblk, __func__);
    if (rsp == nullptr)
        return;
    mw_print(RRC_PRINT_BLK, RRC_MASK_RES | MW_MASK_TST, "<- PDCP_RRC_RESUME_RSP(rnti=0x%03x)\n",
             rsp->rnti);
    // A failed resume is logged and ends the chain before the RLC resume. The context stays in
    // place, unlike after a failed RLC re-establishment.
    if (rsp->result != 0) {
        mw_print(RRC_PRINT_BLK, MW_MASK_ERR, "\033[1;31mRecv PDCP Resume Fail\n\033[0m");
        return;
    }
    // Last request of the chain: the RLC is resumed after the PDCP has confirmed its own resume.
    snd_rrc_rlc_resume_req(rsp->rnti, rsp->link);
}

void DeviceRrc::rcv_pdcp_rrc_reest_rsp(MwMsgBlock* mblk) {
    const auto* rsp = rrc_record_in<pdcp_rrc_link_rsp_t>(mblk, __func__);
    if (rsp == nullptr)
        return;
    mw_print(RRC_PRINT_BLK, RRC_MASK_RES | MW_MASK_TST,
             "<- PDCP_RRC_REEST_RSP r=0x%x l=%s ret=%s\n", rsp->rnti, get_rrc_link(rsp->link),
             get_rrc_result(rsp->result));
    // The RLC is re-established after the PDCP has confirmed. With another result the chain stops
    // here, and the line above has already logged the result text.
    if (rsp->result == 0)
        snd_rrc_rlc_reestablish_req(rsp->rnti, rsp->link);
}

void DeviceRrc::rcv_pdcp_rrc_rnti_release_rsp(MwMsgBlock* mblk) {
    const auto* rsp = rrc_record_in<pdcp_rrc_link_rsp_t>(mblk, __func__);
    if (rsp == nullptr)
        return;
    mw_print(RRC_PRINT_BLK, MW_MASK_PRI | MW_MASK_TST, "<- PDCP_RRC_RNTI_RELEASE_RSP r=0x%x l=%s\n",
             rsp->rnti, get_rrc_link(rsp->link));
    // A failure is logged without a return. The release has to go on to the RLC, which would
    // otherwise keep its side of the C-RNTI.
    if (rsp->result != 0)
        mw_print(RRC_PRINT_BLK, MW_MASK_ABN, "%s] fail r=0x%x\n", __func__, rsp->rnti);
    snd_rrc_rlc_rnti_release_req(rsp->rnti, rsp->link);
}

// The report changes no state, so the block is left unnamed and unread.
void DeviceRrc::RecvPdcpReportInd(MwMsgBlock*) {
    mw_print(RRC_PRINT_BLK, MW_MASK_PRI, "<- PDCP_RRC_REPORT_IND\n");
}

void DeviceRrc::rcv_ddc_rrc_sps_rx_notify(MwMsgBlock* mblk) {
    const auto* ind = rrc_record_in<ddc_rrc_sps_rx_notify_t>(mblk, __func__);
    if (ind == nullptr)
        return;
    mw_print(RRC_PRINT_BLK, RRC_MASK_SPS, "<- DDC_RRC_SPS_RX_NOTIFY r=0x%x ebid=%d sps_sn=%d\n",
             ind->rnti, ind->eb_id, ind->sps_sn);
    // SPS reception is counted on the context of link 0 of the reported C-RNTI, whatever bearer
    // the notification names. A C-RNTI without that context is logged above and not counted.
    RrcContext* ctxt = GetRrcContext(ind->rnti, 0, 1, __func__, __LINE__);
    // The counter is one byte and is cast back after the addition, so the step after 255 gives 0.
    if (ctxt != nullptr)
        ctxt->m_sps_rcv_cnt_for_sps_period =
            static_cast<uint8_t>(ctxt->m_sps_rcv_cnt_for_sps_period + 1);
}

// The air messages only the relay's parent sends, down the relay's own link 1.
static bool parent_only(int type) {
    // A type missing from this list passes from either link. That is needed for what children send
    // up, such as M5, M7 and meter register requests. A new message that comes down from the
    // parent has to be added here to be held to link 1.
    switch (type) {
        case RRC_MSG_TYPE_CONN_CONFIGURATION:
        case RRC_MSG_TYPE_CONN_REJECT:
        case RRC_MSG_TYPE_METER_REGISTER_RSP:
        case RRC_MSG_TYPE_METER_REGISTER_REJECT:
        case RRC_MSG_TYPE_DEV_RELEASE_COMMAND:
        case RRC_MSG_TYPE_CONN_RELEASE:
        case RRC_MSG_TYPE__RELAY_LINK_RSC_CMD:
        case RRC_MSG_TYPE_DEVICE_SPS_RESULT:
            return true;
        default:
            return false;
    }
}

// Whether a parent's message came from elsewhere (logged): it is dropped.
static bool off_parent_link(int type, uint16_t rnti, uint8_t link, const char* func) {
    // True means that the caller must drop the message. A connection release on link 0 gives true,
    // the same message on link 1 gives false, and a meter register request gives false on both.
    if (!parent_only(type) || link == 1)
        return false;
    mw_print(RRC_PRINT_BLK, MW_MASK_ABN,
             "%s] r=0x%x l=%s msgid=0x%x only from the parent, dropped\n", func, rnti,
             get_rrc_link(link), type);
    return true;
}

// The air-message type, the first byte of the block's data; -1 (logged) for a block without one.
static int pdu_type_of(MwMsgBlock* mblk, const char* func) {
    // The pointer is tested before the length, and both before the first byte is read. The result
    // is an int so that -1 stays apart from the byte values 0 to 255.
    if (mblk->rd_ptr() == nullptr || mblk->Length() < 1) {
        mw_print(RRC_PRINT_BLK, MW_MASK_ERR, "%s] no message type, dropped\n", func);
        return -1;
    }
    // The byte is read without moving the read pointer, so the handler that decodes the message
    // still finds the type at its start.
    return mblk->rd_ptr()[0];
}

// The type is read first because the log, the parent-link rule and the routing all use it. A block
// that cannot give one goes no further.
void DeviceRrc::rcv_rlc_rrc_pdu_ind(MwMsgBlock* mblk) {
    const auto* ind = rrc_record_in<rlc_rrc_pdu_ind_t>(mblk, __func__);
    if (ind == nullptr)
        return;
    const int type = pdu_type_of(mblk, __func__);
    if (type < 0)
        return;
    // The length announced in the record is printed beside the block's real length, so a
    // difference between them shows in the log.
    mw_mix_print(RRC_PRINT_BLK, MW_MASK_PRI, "%s] r=%d l=%s msgid=0x%x leng=%d(%d)", mblk->rd_ptr(),
                 mblk->Length(), __func__, ind->rnti, get_rrc_link(ind->link), type, ind->pdu_leng,
                 mblk->Length());
    // A PDU with lc_type 0 is dropped after it has been logged. The test stands first, so such a
    // PDU does not also cause the log line about the parent's link.
    if (ind->lc_type == 0 || off_parent_link(type, ind->rnti, ind->link, __func__))
        return;
    // The key is passed separately because these rows are matched by the air-message type and not
    // by the block's own message id. The cast cannot meet a negative value, since that case has
    // returned above.
    rrc_route_key(this, s_common_pdu_routes, count_of(s_common_pdu_routes),
                  static_cast<uint32_t>(type), mblk, MW_MASK_ABN,
                  "\033[1;31m%s] msgid=0x%x\n\033[0m", __func__);
}

// Same path as for the RLC's PDUs, but for the signalling bearer: there is no lc_type to test and
// the dedicated table is searched. The parent-link rule has to stand in both, since an M6 can
// arrive by either.
void DeviceRrc::rcv_pdcp_rrc_pdu_ind(MwMsgBlock* mblk) {
    const auto* ind = rrc_record_in<pdcp_rrc_pdu_ind_t>(mblk, __func__);
    if (ind == nullptr)
        return;
    const int type = pdu_type_of(mblk, __func__);
    if (type < 0)
        return;
    mw_mix_print(RRC_PRINT_BLK, MW_MASK_SGN, "%s] r=0x%x l=%s msg_id=0x%x leng=%d", mblk->rd_ptr(),
                 mblk->Length(), __func__, ind->rnti, get_rrc_link(ind->link), type,
                 mblk->Length());
    if (off_parent_link(type, ind->rnti, ind->link, __func__))
        return;
    rrc_route_key(this, s_dedicated_pdu_routes, count_of(s_dedicated_pdu_routes),
                  static_cast<uint32_t>(type), mblk, MW_MASK_ABN, "%s] msg_id=0x%x\n", __func__);
}
