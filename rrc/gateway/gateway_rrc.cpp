/*
 * Runs the gateway's RRC as one task: a single instance owns a thread that takes blocks from its
 * queue and hands each to a handler found in a static table. Service first picks out the two
 * internal messages and the timer expiries, and the rest are routed by source. Air messages pass a
 * second lookup, keyed by the first byte of the PDU. Handlers only borrow a block, which is
 * released once after dispatch. At system start the MIB is encoded into a configuration request
 * for the MAC, and GetMIB later encodes the same MIB on demand.
 */
#include "gateway_rrc.h"

#include <string.h>

#include <new>

#include "gateway_rrc_commands.h"
#include "gateway_system_commands.h"
#include "gateway_system_db.h"
#include "mac_msg.h"
#include "mw_alloc.h"
#include "mw_block_pool.h"
#include "mw_msg_block.h"
#include "rrc_msg.h"
#include "rrc_print.h"
#include "rrc_request.h"
#include "rrc_route.h"
#include "rrc_timer_handle.h"

namespace {

constexpr int RRC_STACK_SIZE = 0xA0000;
constexpr int RRC_PRIORITY = 70;
// Data buffer of the system configuration request (the encoded MIB).
constexpr int32_t RRC_SYSTEM_CONFIG_DATA_SIZE = 36;

// Service compares a block's source id with this to recognise timer expiries, so it must equal the
// id that timer blocks carry.
constexpr uint16_t SRC_TIMER = 6;

// Deduces the row count from the array itself, so adding a row to a table needs no change at the
// route calls.
template <typename T, size_t N>
constexpr size_t count_of(const T (&)[N]) {
    return N;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Instance and task.
// ---------------------------------------------------------------------------------------------

Rrc** GatewayRrc::Instance() {
    // The instance is made on first use. No lock is taken, so the first call has to come before
    // several threads can call in.
    if (_instance == nullptr) {
        GatewayRrc* rrc = new (std::nothrow) GatewayRrc();
        if (rrc != nullptr) {
            i_new(rrc, sizeof(GatewayRrc), __FILE__, __func__, __LINE__);
            _instance = rrc;
        }
    }
    // The address of the static pointer is returned, so the result itself is never null; after a
    // failed allocation it is the pointer behind it that is null, and the next call tries again.
    return &_instance;
}

void GatewayRrc::ReleaseInstance() {
    if (_instance == nullptr)
        return;
    // The thread runs on this object, so it is stopped before the object is deleted.
    if (_instance->IsThreadRun())
        _instance->DestoryThread();
    i_delete(_instance, sizeof(GatewayRrc), __func__, __LINE__);
    delete _instance;
    // With the pointer cleared, a second release does nothing and a later Instance() builds a new
    // object.
    _instance = nullptr;
}

GatewayRrc::GatewayRrc()
    : Rrc(MW_STYLE_QUEUE), m_support_default_conf(1), m_m6_dev_reboot_request(0), m_rsvd_flag(0) {
    // Relaxed stores are enough because no other thread can see the object while it is being
    // constructed.
    for (std::atomic<RrcContext*>& slot : m_rrcContext)
        slot.store(nullptr, std::memory_order_relaxed);
}

GatewayRrc::~GatewayRrc() {
    // The counter is an int and is narrowed only for the call, so the loop would still end if the
    // limit were 65536, where a uint16_t would wrap to 0.
    for (int rnti = 0; rnti < RRC_MAX_CONTEXT; ++rnti)
        RemoveRrcContext(static_cast<uint16_t>(rnti), 0, __FILE__, __LINE__);
    // No re-attach expiry may reach the task once it is gone.
    for (MwTimerData*& t : m_re_attach_timer)
        rrc_release_timer(t);
    if (m_default_m6 != nullptr) {
        s_delete(m_default_m6, sizeof(*m_default_m6), __func__, __LINE__);
        delete m_default_m6;
        m_default_m6 = nullptr;
    }
    // The exchange takes the pointer out of the atomic in one step, so a pending M6 has exactly
    // one owner to delete it; with none pending, deleting null does nothing.
    delete m_pending_m6.exchange(nullptr);
}

// The print mask and the commands are registered before the thread starts. If the thread fails, -1
// is returned with those registrations already made.
int GatewayRrc::Create() {
    rrc_register_print_mask();
    // The system configuration's commands: "show_sys", "wr_conf" and "rd_conf"; then the
    // reports, tests and task commands.
    register_gateway_system_commands();
    register_gateway_rrc_commands(this);
    if (CreateThread("gw_rrc", RRC_STACK_SIZE, RRC_PRIORITY, -1) == MW_THREAD_FAIL) {
        mw_print(RRC_PRINT_BLK, MW_MASK_ERR, "%s] gw_rrc thread failed\n", __func__);
        return -1;
    }
    return 0;
}

// Any result of Putq that is not negative becomes 0, so callers need only test for -1.
int GatewayRrc::Put(MwMsgBlock* mblk) {
    return Putq(mblk) < 0 ? -1 : 0;
}

// Handles at most one block per call and returns -1 when the queue gave none. Each path below
// releases its block once, here or in the function it calls.
int GatewayRrc::Service() {
    MwMsgBlock* mblk = nullptr;
    if (Getq(mblk) < 0 || mblk == nullptr)
        return -1;
    // This id and the shell command's are tested before the source, so they are caught whatever
    // source id they carry. Passing both through the queue runs them in turn with the traffic, not
    // in the middle of a handler.
    if (mblk->GetMsgID() == RRC_RRC_APPLY_MSG6) {
        apply_pending_msg6();
        mblk->Release(__func__, __LINE__);
        return 0;
    }
    if (mblk->GetMsgID() == RRC_RRC_SHELL_CMD) {
        // Without a usable record the command is skipped, but the block is still released below.
        if (const rrc_shell_cmd_t* cmd = rrc_record_in<rrc_shell_cmd_t>(mblk, __func__))
            run_shell_command(*cmd);
        mblk->Release(__func__, __LINE__);
        return 0;
    }
    // Neither branch is followed by a release because both functions release the block themselves;
    // adding one here would release it twice.
    if (mblk->GetSourceID() == SRC_TIMER)
        proc_rcv_timer_rrc(mblk);
    else
        ProcessMblk(mblk);
    return 0;
}

// Every block ends here: handlers read it and send whatever they send on new blocks.
void GatewayRrc::ProcessMblk(MwMsgBlock* mblk) {
    if (mblk == nullptr)
        return;
    // An unknown source is only logged; the block still reaches the release below.
    if (!route_by_source(mblk))
        mw_print(RRC_PRINT_BLK, MW_MASK_ERR, "%s] Source ID(0x%x) Error!\n", __func__,
                 mblk->GetSourceID());
    mblk->Release(__func__, __LINE__);
}

// Returns 0 even when the source was unknown, so the result says nothing about whether the block
// was handled.
int GatewayRrc::Func(MwMsgBlock* mblk) {
    ProcessMblk(mblk);
    return 0;
}

// ---------------------------------------------------------------------------------------------
// Dispatch tables.
// ---------------------------------------------------------------------------------------------

const GatewayRrc::Route GatewayRrc::s_mac_routes[] = {
    {MAC_RRC_DEDICATED_CONFIG_RSP, "MAC_RRC_DEDICATED_CONFIG_RSP",
     &GatewayRrc::rcv_mac_rrc_dedicated_config_rsp},
    {MAC_RRC_RELEASE_RSP, "MAC_RRC_RELEASE_RSP", &GatewayRrc::rcv_mac_rrc_release_rsp},
    {MAC_RRC_FRAME_INFO_IND, "MAC_RRC_FRAME_INFO_IND", &GatewayRrc::rcv_mac_rrc_frame_info_ind},
    {MAC_RRC_SUSPEND_RSP, "MAC_RRC_SUSPEND_RSP", &GatewayRrc::rcv_mac_rrc_suspend_rsp},
    {MAC_RRC_RESUME_RSP, "MAC_RRC_RESUME_RSP", &GatewayRrc::rcv_mac_rrc_resume_rsp},
    {MAC_RRC_REPORT_IND, "MAC_RRC_REPORT_IND", &GatewayRrc::rcv_mac_rrc_report_ind},
    {MAC_RRC_REESTABLISH_IND, "MAC_RRC_REESTABLISH_IND", &GatewayRrc::rcv_mac_rrc_reestablish_ind},
    {RRC_REESTABLISH_ACT, "RRC_REESTABLISH_ACT", &GatewayRrc::rcv_rrc_reestablish_act},
    {MAC_RRC_SYSTEM_CONFIG_RSP, "MAC_RRC_SYSTEM_CONFIG_RSP",
     &GatewayRrc::rcv_mac_rrc_system_config_rsp},
    {MAC_RRC_LINK_CONFIG_RSP, "MAC_RRC_LINK_CONFIG_RSP", &GatewayRrc::rcv_mac_rrc_link_config_rsp},
};

// Answers that need no step of their own share rcv_link_rsp, here and in the PDCP table. Sharing a
// handler is fine, but each id should have one row.
const GatewayRrc::Route GatewayRrc::s_rlc_routes[] = {
    {RLC_RRC_CONFIG_RSP, "RLC_RRC_CONFIG_RSP", &GatewayRrc::rcv_rlc_rrc_config_rsp},
    {RLC_RRC_RELEASE_RSP, "RLC_RRC_RELEASE_RSP", &GatewayRrc::rcv_rlc_rrc_release_rsp},
    {RLC_RRC_RNTI_RELEASE_RSP, "RLC_RRC_RNTI_RELEASE_RSP",
     &GatewayRrc::rcv_rlc_rrc_rnti_release_rsp},
    {RLC_RRC_METER_INFO_RSP, "RLC_RRC_METER_INFO_RSP", &GatewayRrc::rcv_link_rsp},
    {RLC_RRC_METER_ADD_RSP, "RLC_RRC_METER_ADD_RSP", &GatewayRrc::rcv_rlc_rrc_meter_add_rsp},
    {RLC_RRC_REPORT_CNF, "RLC_RRC_REPORT_CNF", &GatewayRrc::rcv_rlc_rrc_report_cnf},
    {RLC_RRC_REPORT_IND, "RLC_RRC_REPORT_IND", &GatewayRrc::rcv_rlc_rrc_report_ind},
    {RLC_RRC_PDU_IND, "RLC_RRC_PDU_IND", &GatewayRrc::rcv_rlc_rrc_pdu_ind},
    {RLC_RRC_METER_DEL_RSP, "RLC_RRC_METER_DEL_RSP", &GatewayRrc::rcv_rlc_rrc_meter_del_rsp},
    {RLC_RRC_SUSPEND_RSP, "RLC_RRC_SUSPEND_RSP", &GatewayRrc::rcv_rlc_rrc_suspend_rsp},
    {RLC_RRC_REESTABLISH_RSP, "RLC_RRC_REESTABLISH_RSP", &GatewayRrc::rcv_link_rsp},
    {RLC_RRC_RESUME_RSP, "RLC_RRC_RESUME_RSP", &GatewayRrc::rcv_rlc_rrc_resume_rsp},
    {RLC_RRC_REESTABLISH_CPLT, "RLC_RRC_REESTABLISH_CPLT",
     &GatewayRrc::rcv_rlc_rrc_reestablish_cplt},
};

const GatewayRrc::Route GatewayRrc::s_pdcp_routes[] = {
    {PDCP_RRC_CONFIG_RSP, "PDCP_RRC_CONFIG_RSP", &GatewayRrc::rcv_pdcp_rrc_config_rsp},
    {PDCP_RRC_RNTI_RELEASE_RSP, "PDCP_RRC_RNTI_RELEASE_RSP", &GatewayRrc::rcv_link_rsp},
    {PDCP_RRC_METER_INFO_RSP, "PDCP_RRC_METER_INFO_RSP", &GatewayRrc::rcv_link_rsp},
    {PDCP_RRC_METER_ADD_RSP, "PDCP_RRC_METER_ADD_RSP", &GatewayRrc::rcv_pdcp_rrc_meter_add_rsp},
    {PDCP_RRC_REPORT_IND, "PDCP_RRC_REPORT_IND", &GatewayRrc::rcv_pdcp_rrc_report_ind},
    {PDCP_RRC_PDU_IND, "PDCP_RRC_PDU_IND", &GatewayRrc::rcv_pdcp_rrc_pdu_ind},
    {PDCP_RRC_METER_DEL_RSP, "PDCP_RRC_METER_DEL_RSP", &GatewayRrc::rcv_pdcp_rrc_meter_del_rsp},
    {PDCP_RRC_SUSPEND_RSP, "PDCP_RRC_SUSPEND_RSP", &GatewayRrc::rcv_pdcp_rrc_suspend_rsp},
    {PDCP_RRC_REESTABLISH_RSP, "PDCP_RRC_REESTABLISH_RSP", &GatewayRrc::rcv_link_rsp},
    {PDCP_RRC_RESUME_RSP, "PDCP_RRC_RESUME_RSP", &GatewayRrc::rcv_link_rsp},
};

const GatewayRrc::Route GatewayRrc::s_ddc_routes[] = {
    {DDC_RRC_RELEASE_REQ, "DDC_RRC_RELEASE_REQ", &GatewayRrc::rcv_ddc_rrc_release_req},
    {DDC_RRC_SPS_RX_NOTIFY, "DDC_RRC_SPS_RX_NOTIFY", &GatewayRrc::rcv_ddc_rrc_sps_rx_notify},
};

// For a timer block the message id is the timer's kind, so expiries go through the same lookup as
// messages from the other layers.
const GatewayRrc::Route GatewayRrc::s_timer_routes[] = {
    {RRC_TIMER_T330, "T330", &GatewayRrc::timeout_T330},
    {RRC_TIMER_WF_M7, "WF_M7", &GatewayRrc::timeout_WF_M7_timer},
    {RRC_TIMER_CONN_REL, "CONN_REL", &GatewayRrc::timeout_conn_rel_timer},
    {RRC_TIMER_SHOW_MSG_POOL, "SHOW_MSG_POOL", &GatewayRrc::Timer_Show_MsgBlockPool_TimeOut},
    {RRC_TIMER_RE_ATTACH, "RE_ATTACH", &GatewayRrc::Timer_Re_Attach_TimeOut},
    {RRC_TIMER_T331, "T331", &GatewayRrc::timeout_T331},
    {RRC_TIMER_REL_CMD, "REL_CMD", &GatewayRrc::timeout_RelCmd_timer},
    {RRC_TIMER_REL_CHAIN, "REL_CHAIN", &GatewayRrc::timeout_release_chain},
    {RRC_TIMER_MAC_REEST, "MAC_REEST", &GatewayRrc::timeout_mac_reest_timer},
    {RRC_TIMER_DEREG_CMD, "DEREG_CMD", &GatewayRrc::timeout_dereg_cmd_timer},
};

// Table A: uplink air messages by type, on the common channel (RLC) and the dedicated one
// (PDCP).
const GatewayRrc::PduRoute GatewayRrc::s_common_pdu_routes[] = {
    {RRC_MSG_TYPE_CONN_REQ, "RrcConnectionReq", &GatewayRrc::rcvConnectionRequest},
    {RRC_MSG_TYPE_REEST_COMPLETE, "RrcReestablsihmentComplete",
     &GatewayRrc::rcvReestablishComplete},
};

// Relayed variants have their own type bytes but share handlers: both configuration completes go
// to one, and a relayed connection request goes to the same rcvConnectionRequest as a direct one
// on the common channel. Such a handler can tell the channel from the source id kept in the PDU.
const GatewayRrc::PduRoute GatewayRrc::s_dedicated_pdu_routes[] = {
    {RRC_MSG_TYPE_CONN_CONFIGURATION_CPLT, "RrcConnectionConfigurationComplete",
     &GatewayRrc::rcvConnectionConfigurationComplete},
    {RRC_MSG_TYPE_RELAY_CONN_CONFIGURATION_CPLT, "RrcConnectionConfigurationComplete",
     &GatewayRrc::rcvConnectionConfigurationComplete},
    {RRC_MSG_TYPE_METER_REGISTER_REQ, "MeterRegisterRequest", &GatewayRrc::rcvMeterRegisterRequest},
    {RRC_MSG_TYPE_DEV_RELEASE_REQUIRED, "RrcDeviceReleaseRequired",
     &GatewayRrc::rcvDeviceReleaseRequired},
    {RRC_MSG_TYPE_RELEASE_REQUEST, "RrcReleaseRequest", &GatewayRrc::rcvRrcReleaseRequest},
    {RRC_MSG_TYPE_METER_DEREGISTER_REQ, "MeterDeregisterRequest",
     &GatewayRrc::rcvMeterDeregisterRequest},
    {RRC_MSG_TYPE_METER_DEREGISTER_CPLT, "MeterDeregisterComplete",
     &GatewayRrc::rcvMeterDeregisterComplete},
    {RRC_MSG_TYPE__RELAY_LINK_RSC_REQ, "RelayLinkRscReq", &GatewayRrc::rcvRelayLinkRscRequest},
    {RRC_MSG_TYPE__RELAY_LINK_RSC_END, "RelayLinkRscEnd", &GatewayRrc::rcvRelayLinkRscEnd},
    {RRC_MSG_TYPE_RELAY_CONN_REQ, "RrcConnectionReq", &GatewayRrc::rcvConnectionRequest},
};

// Passes this to the free function rrc_route, which does the lookup, and adds no checks of its
// own.
void GatewayRrc::route(const Route* table, size_t count, MwMsgBlock* mblk, int32_t unknown_mask,
                       const char* unknown_format, const char* where) {
    rrc_route(this, table, count, mblk, unknown_mask, unknown_format, where);
}

void GatewayRrc::proc_rcv_mac_rrc(MwMsgBlock* mblk) {
    // answer_acts sees each MAC, RLC and PDCP block before its handler does; when it returns false
    // the block goes no further. Returning early leaks nothing, because the release is not done
    // here.
    if (!answer_acts(mblk))
        return;
    route(s_mac_routes, count_of(s_mac_routes), mblk, MW_MASK_ABN, "%s] msg_id=0x%x\n", __func__);
}

void GatewayRrc::proc_rcv_rlc_rrc(MwMsgBlock* mblk) {
    if (!answer_acts(mblk))
        return;
    route(s_rlc_routes, count_of(s_rlc_routes), mblk, MW_MASK_ERR, "%s] msg_id=0x%x\n", __func__);
}

void GatewayRrc::proc_rcv_pdcp_rrc(MwMsgBlock* mblk) {
    if (!answer_acts(mblk))
        return;
    route(s_pdcp_routes, count_of(s_pdcp_routes), mblk, MW_MASK_ABN, "%s] msgid=0x%x err\n",
          __func__);
}

void GatewayRrc::proc_rcv_ddc_rrc(MwMsgBlock* mblk) {
    // DDC messages are routed without the answer_acts step that the three dispatchers above start
    // with.
    route(s_ddc_routes, count_of(s_ddc_routes), mblk, MW_MASK_ABN, "%s] msg_id=0x%x\n", __func__);
}

// Unlike the other dispatchers this one releases its block, since Service calls it directly and
// not through ProcessMblk. Timer handlers must therefore not release it.
void GatewayRrc::proc_rcv_timer_rrc(MwMsgBlock* mblk) {
    if (mblk == nullptr)
        return;
    route(s_timer_routes, count_of(s_timer_routes), mblk, MW_MASK_ERR, "%s] msgid=0x%x\n",
          __func__);
    mblk->Release(__func__, __LINE__);
}

// ---------------------------------------------------------------------------------------------
// Uplink air messages (table A).
// ---------------------------------------------------------------------------------------------

namespace {

// The PDU of an indication whose record claims len bytes: null (logged) when it is empty or
// claims more than the block holds.
const uint8_t* pdu_of(MwMsgBlock* mblk, uint32_t len, const char* where) {
    // A missing read pointer or a length of zero or less counts as 0 bytes held; testing the sign
    // before the cast keeps a negative length from turning into a huge unsigned one.
    const uint32_t held =
        mblk->rd_ptr() != nullptr && mblk->Length() > 0 ? static_cast<uint32_t>(mblk->Length()) : 0;
    // The claimed length may be shorter than the block but not longer: 12 claimed of 20 held
    // passes, 20 claimed of 12 held is dropped. Refusing 0 is what lets route_pdu read the first
    // byte without a check.
    if (len == 0 || len > held) {
        mw_print(RRC_PRINT_BLK, MW_MASK_ERR, "%s] pdu_leng=%u held=%u dropped\n", where, len, held);
        return nullptr;
    }
    return mblk->rd_ptr();
}

}  // namespace

// The PDU passed on points into the block and is not a copy, so it is valid only until the block
// is released after dispatch; a handler that needs the bytes later must copy them.
void GatewayRrc::rcv_rlc_rrc_pdu_ind(MwMsgBlock* mblk) {
    const rlc_rrc_pdu_ind_t* ind = rrc_record_of<rlc_rrc_pdu_ind_t>(mblk);
    if (ind == nullptr) {
        mw_print(RRC_PRINT_BLK, MW_MASK_ERR, "%s] no parameter record\n", __func__);
        return;
    }
    const uint8_t* data = pdu_of(mblk, ind->pdu_leng, __func__);
    if (data == nullptr)
        return;
    // The common channel has no logical channel id to report, so that field is 0 and lc_type is
    // filled; the dedicated path does the reverse.
    RrcPdu pdu{RLC_RRC_PDU_IND, ind->rnti, ind->link, 0, ind->lc_type, data, ind->pdu_leng};
    route_pdu(s_common_pdu_routes, count_of(s_common_pdu_routes), pdu, true);
}

void GatewayRrc::rcv_pdcp_rrc_pdu_ind(MwMsgBlock* mblk) {
    const pdcp_rrc_pdu_ind_t* ind = rrc_record_of<pdcp_rrc_pdu_ind_t>(mblk);
    if (ind == nullptr) {
        mw_print(RRC_PRINT_BLK, MW_MASK_ERR, "%s] no parameter record\n", __func__);
        return;
    }
    const uint8_t* data = pdu_of(mblk, ind->pdu_leng, __func__);
    if (data == nullptr)
        return;
    // Brace initialisation rejects narrowing conversions, so the length is cast to int explicitly;
    // pdu_of has already checked it against the block.
    RrcPdu pdu{PDCP_RRC_PDU_IND,
               ind->rnti,
               ind->link,
               ind->lc_id,
               0,
               data,
               static_cast<int>(ind->pdu_leng)};
    route_pdu(s_dedicated_pdu_routes, count_of(s_dedicated_pdu_routes), pdu, false);
}

// Finds the handler by the PDU's first byte, which is the message type. The handler receives the
// whole PDU, with that byte still at the front. The common flag does not affect the lookup, only
// how an unknown type is logged.
void GatewayRrc::route_pdu(const PduRoute* table, size_t count, const RrcPdu& pdu, bool common) {
    const uint8_t type = pdu.data[0];
    for (size_t i = 0; i < count; ++i) {
        if (table[i].type != type)
            continue;
        if (table[i].handler != nullptr)
            (this->*table[i].handler)(pdu);
        else
            mw_print(RRC_PRINT_BLK, MW_MASK_ABN, "%s] <- %s r=0x%x not handled\n", __func__,
                     table[i].name, pdu.rnti);
        return;
    }
    // The names are written out because __func__ would print route_pdu here and hide which channel
    // the PDU came from.
    if (common)
        mw_print(RRC_PRINT_BLK, MW_MASK_ABN, "%s] msgid=0x%03x\n", "rcv_rlc_rrc_pdu_ind", type);
    else
        mw_print(RRC_PRINT_BLK, MW_MASK_ERR, "%s] type=0x%x err\n", "rcv_pdcp_rrc_pdu_ind", type);
}

// ---------------------------------------------------------------------------------------------
// MAC handlers.
// ---------------------------------------------------------------------------------------------

void GatewayRrc::rcv_mac_rrc_system_config_rsp(MwMsgBlock* mblk) {
    const mac_rrc_system_config_rsp_t* rsp = rrc_record_of<mac_rrc_system_config_rsp_t>(mblk);
    // Only a record that is present and reports something other than success takes the error path;
    // an answer with no record is logged like a success.
    if (rsp != nullptr && rsp->result != mac_rrc_result_success) {
        mw_print(RRC_PRINT_BLK, MW_MASK_ERR,
                 "\033[1;31m<- MAC_RRC_SYSTEM_CONFIG_RSP result=%d: no PHY\n\033[0m", rsp->result);
        return;
    }
    mw_print(RRC_PRINT_BLK, MW_MASK_PRI, "<- MAC_RRC_SYSTEM_CONFIG_RSP\n");
}

void GatewayRrc::rcv_mac_rrc_link_config_rsp(MwMsgBlock* mblk) {
    (void)mblk;
    mw_print(RRC_PRINT_BLK, MW_MASK_PRI, "<- MAC_RRC_LINK_CONFIG_RSP\n");
}

// ---------------------------------------------------------------------------------------------
// System start.
// ---------------------------------------------------------------------------------------------

void GatewayRrc::start_system() {
    // Start-up loads the configuration before the prompt; a caller that did not, here.
    if (!m_msg6_loaded)
        load_start_config();
    // Loading has to come before the request is sent, because the request is built from the
    // configuration database and the MIB.
    InitConfig();
    snd_rrc_mac_system_config_req();
}

// Copies the cell's settings into the MIB and starts the frame counters at 0. The busy flag is not
// set here; GetMIB writes it on each call.
void GatewayRrc::init_mib() {
    const GatewaySystemDB& db = gatewaySystemDB;
    _mib.m_op_mode = db.m_op_mode;
    _mib.m_hfn = 0;
    _mib.m_sfn = 0;
    _mib.m_cell_id = db.m_cell_id;
    _mib.m_max_tier_depth = db.m_max_tier_depth;
    _mib.m_service_mode = db.m_service_mode;
    _mib.m_pre_init_target_pwr = db.m_pre_init_target_pwr;
    _mib.m_pre_trans_max = db.m_pre_trans_max;
    _mib.m_tx_pwr = db.m_tx_pwr;
    _mib.m_num_ch = db.m_num_ch;
    // The gateway announces the cell id as its own device id, and the next line puts it at tier
    // depth 0.
    _mib.m_dev_id = db.m_cell_id;
    _mib.m_cur_tier_depth = 0;
    _mib.m_ch_index = db.m_ch_index;
}

// Builds the request in two parts: the parameter record holds the radio settings, the data buffer
// the encoded MIB. It returns -1 when no block, no record or no encoding could be had, and
// releases the block if one was assigned.
int GatewayRrc::snd_rrc_mac_system_config_req() {
    MwMsgBlock* mblk = MwMsgBlockPool::Instance()->Assign(__func__, __LINE__, MDB_ALLOC,
                                                          RRC_SYSTEM_CONFIG_DATA_SIZE, true);
    if (mblk == nullptr)
        return -1;
    rrc_mac_system_config_req_t* req = static_cast<rrc_mac_system_config_req_t*>(
        mblk->AllocParam(sizeof(rrc_mac_system_config_req_t), __func__, __LINE__));
    if (req == nullptr || mblk->wr_ptr() == nullptr) {
        mblk->Release(__func__, __LINE__);
        return -1;
    }
    // Clearing the record first makes any field not assigned below go out as 0.
    memset(req, 0, sizeof(*req));

    _mib.Show();
    // The bits after the last field go out as zeros, not as whatever the buffer held.
    memset(mblk->wr_ptr(), 0, static_cast<size_t>(RRC_SYSTEM_CONFIG_DATA_SIZE));
    BitOperation bo(mblk->wr_ptr(), static_cast<size_t>(RRC_SYSTEM_CONFIG_DATA_SIZE), 0);
    const int bits = _mib.Encode(bo);
    if (bits < 0) {
        mw_print(RRC_PRINT_BLK, MW_MASK_ERR, "%s] MIB err\n", __func__);
        mblk->Release(__func__, __LINE__);
        return -1;
    }
    // The encoder wrote through its own BitOperation, so the block learns the length only here, as
    // the bit count converted to bytes.
    mblk->wr_ptr(rrc_pdu_length(bits));

    const GatewaySystemDB& db = gatewaySystemDB;
    req->cell_id = db.m_cell_id;
    req->rach_mode = db.m_op_mode;
    req->service_mode = db.m_service_mode;
    // The product is cut to 8 bits, so sessions times channels must stay at or below 255; 256
    // would be sent as 0.
    req->max_ul_scheduling_session_num = static_cast<uint8_t>(m_num_of_multi_session * db.m_num_ch);
    // Downlink counts any channel number above 2 as 4, while uplink uses the real number. With 2
    // sessions per channel, 3 channels give 6 uplink and 8 downlink sessions; 2 channels give 4
    // and 4.
    req->max_dl_scheduling_session_num =
        static_cast<uint8_t>(m_num_of_multi_session * (db.m_num_ch > 2 ? 4 : db.m_num_ch));
    req->max_m6_arq_re_tx_count = 4;
    req->rach_numberOfRA_Preambles = 64;
    req->ch_index = db.m_ch_index;
    req->num_ch = db.m_num_ch;
    req->num_subfr = db.m_num_sf;
    // Relay subframes, this field and the next, are given out only in service mode 0; in any other
    // mode both go out as 0, whatever the database holds.
    req->relay_subfr = db.m_service_mode == 0 ? db.m_num_sf_relay : 0;
    req->relay_sps_subfr = db.m_service_mode == 0 ? db.m_num_sf_relay_sps : 0;
    req->size_pre = db.m_size_pre;
    req->rf_band = db.m_rf_band;
    req->num_frame = db.m_num_fr;
    req->tx_pwr = db.m_tx_pwr;
    req->rx_pwr = db.m_rx_pwr;
    req->txp_offset = db.m_txp_offset;
    req->rxp_offset = db.m_rxp_offset;
    req->duplex_mode = db.m_duplex_mode;

    mblk->SetMsgID(RRC_MAC_SYSTEM_CONFIG_REQ);
    mw_print(RRC_PRINT_BLK, MW_MASK_PRI, "-> RRC_MAC_SYSTEM_CONFIG_REQ relay_sf=%d relay_sps=%d\n",
             req->relay_subfr, req->relay_sps_subfr);
    // The block is handed over here, which is why the log line above reads req first; neither req
    // nor mblk may be touched afterwards.
    return rrc_put_to(m_ports.mac_task, mblk, __func__);
}

// ---------------------------------------------------------------------------------------------
// The MAC's direct calls.
// ---------------------------------------------------------------------------------------------

int GatewayRrc::GetMIB(uint8_t busy, uint8_t* buffer, size_t len) {
    if (buffer == nullptr)
        return -1;
    // The flag is stored in the shared MIB, so it keeps this value until the next call.
    _mib.m_busy_flag = busy;
    // The MIB's last byte carries two spare bits: sent as zeros.
    const size_t mib_bytes = static_cast<size_t>(rrc_pdu_length(RRC_MIB_BITS));
    // The encoder leaves the spare bits as it finds them, so the byte is cleared before encoding,
    // not after. A shorter buffer skips this, because the write would land past its end.
    if (len >= mib_bytes)
        buffer[mib_bytes - 1] = 0;
    // The encoder is given the buffer's length and its result is returned unchanged: a bit count,
    // or a negative value on failure, as the configuration request also reads it.
    BitOperation bo(buffer, len, 0);
    return _mib.Encode(bo);
}
