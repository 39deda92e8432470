// The device role's dispatchers of what its MAC, RLC, PDCP and DDC send: every id of each table
// is routed; those whose procedures are not here yet are logged and released.
#include "device_rrc.h"
#include "mw_msg_block.h"
#include "rrc_msg.h"
#include "rrc_print.h"

namespace {

// Taking the array by reference lets the compiler deduce N from its bound, so a plain pointer is
// rejected at compile time instead of giving a wrong count; s_ddc_routes gives 2.
template <typename T, size_t N>
constexpr size_t count_of(const T (&)[N]) {
    return N;
}

}  // namespace

// A row with a null handler still has a purpose: route finds the id and logs it by name as not
// served, while an id without a row is logged as a bare number. To serve one of these messages,
// put its handler in place of the null.
const DeviceRrc::Route DeviceRrc::s_mac_routes[] = {
    {MAC_RRC_COMMON_CONFIG_RSP, "MAC_RRC_COMMON_CONFIG_RSP",
     &DeviceRrc::rcv_mac_rrc_common_config_rsp},
    {MAC_RRC_DEDICATED_CONFIG_RSP, "MAC_RRC_DEDICATED_CONFIG_RSP", nullptr},
    {MAC_RRC_SYNC_CNF, "MAC_RRC_SYNC_CNF", &DeviceRrc::rcv_mac_rrc_sync_cnf},
    {MAC_RRC_RACH_CNF, "MAC_RRC_RACH_CNF", &DeviceRrc::rcv_mac_rrc_rach_cnf},
    {MAC_RRC_RELEASE_RSP, "MAC_RRC_RELEASE_RSP", &DeviceRrc::rcv_mac_rrc_release_rsp},
    {MAC_RRC_FRAME_INFO_IND, "MAC_RRC_FRAME_INFO_IND", &DeviceRrc::rcv_mac_rrc_frame_info_ind},
    {MAC_RRC_SUSPEND_RSP, "MAC_RRC_SUSPEND_RSP", &DeviceRrc::rcv_mac_rrc_suspend_rsp},
    {MAC_RRC_RESUME_RSP, "MAC_RRC_RESUME_RSP", &DeviceRrc::rcv_mac_rrc_resume_rsp},
    {MAC_RRC_REPORT_IND, "MAC_RRC_REPORT_IND", &DeviceRrc::rcv_mac_rrc_report_ind},
    {MAC_RRC_REESTABLISH_CNF, "MAC_RRC_REESTABLISH_CNF", &DeviceRrc::rcv_mac_rrc_reestablish_cnf},
    {MAC_RRC_REESTABLISH_IND, "MAC_RRC_REESTABLISH_IND", &DeviceRrc::rcv_mac_rrc_reestablish_ind},
    {MAC_RRC_RELAY_MASTER_RSP, "MAC_RRC_RELAY_MASTER_RSP", nullptr},
    {MAC_RRC_RSYNC_CNF, "MAC_RRC_RSYNC_CNF", &DeviceRrc::rcv_mac_rrc_rsync_cnf},
    {MAC_RRC_SIB_CNF, "MAC_RRC_SIB_CNF", &DeviceRrc::rcv_mac_rrc_sib_cnf},
    {MAC_RRC_RLR_END_REQ, "MAC_RRC_RLR_END_REQ", nullptr},
    {MAC_RRC_RLR_SR_REQ, "MAC_RRC_RLR_SR_REQ", nullptr},
};

// No row here has a handler, so each listed RLC message ends as a "not served" line that carries
// its name.
const DeviceRrc::Route DeviceRrc::s_rlc_routes[] = {
    {RLC_RRC_CONFIG_RSP, "RLC_RRC_CONFIG_RSP", nullptr},
    {RLC_RRC_RELEASE_RSP, "RLC_RRC_RELEASE_RSP", nullptr},
    {RLC_RRC_RNTI_RELEASE_RSP, "RLC_RRC_RNTI_RELEASE_RSP", nullptr},
    {RLC_RRC_METER_INFO_RSP, "RLC_RRC_METER_INFO_RSP", nullptr},
    {RLC_RRC_METER_ADD_RSP, "RLC_RRC_METER_ADD_RSP", nullptr},
    {RLC_RRC_REPORT_CNF, "RLC_RRC_REPORT_CNF", nullptr},
    {RLC_RRC_REPORT_IND, "RLC_RRC_REPORT_IND", nullptr},
    {RLC_RRC_PDU_IND, "RLC_RRC_PDU_IND", nullptr},
    {RLC_RRC_PARAM_RSP, "RLC_RRC_PARAM_RSP", nullptr},
    {RLC_RRC_SUSPEND_RSP, "RLC_RRC_SUSPEND_RSP", nullptr},
    {RLC_RRC_REESTABLISH_RSP, "RLC_RRC_REESTABLISH_RSP", nullptr},
    {RLC_RRC_RESUME_RSP, "RLC_RRC_RESUME_RSP", nullptr},
    {RLC_RRC_REESTABLISH_CPLT, "RLC_RRC_REESTABLISH_CPLT", nullptr},
};

const DeviceRrc::Route DeviceRrc::s_pdcp_routes[] = {
    {PDCP_RRC_CONFIG_RSP, "PDCP_RRC_CONFIG_RSP", nullptr},
    {PDCP_RRC_RNTI_RELEASE_RSP, "PDCP_RRC_RNTI_RELEASE_RSP", nullptr},
    {PDCP_RRC_METER_INFO_RSP, "PDCP_RRC_METER_INFO_RSP", nullptr},
    {PDCP_RRC_METER_ADD_RSP, "PDCP_RRC_METER_ADD_RSP", nullptr},
    {PDCP_RRC_REPORT_IND, "PDCP_RRC_REPORT_IND", nullptr},
    {PDCP_RRC_PDU_IND, "PDCP_RRC_PDU_IND", nullptr},
    {PDCP_RRC_SUSPEND_RSP, "PDCP_RRC_SUSPEND_RSP", nullptr},
    {PDCP_RRC_REESTABLISH_RSP, "PDCP_RRC_REESTABLISH_RSP", nullptr},
    {PDCP_RRC_RESUME_RSP, "PDCP_RRC_RESUME_RSP", nullptr},
};

// The establishment request is the one DDC message acted on here; the SPS notification is
// recognised but only logged.
const DeviceRrc::Route DeviceRrc::s_ddc_routes[] = {
    {DDC_RRC_EST_REQ, "DDC_RRC_EST_REQ", &DeviceRrc::rcv_ddc_rrc_est_req},
    {DDC_RRC_SPS_RX_NOTIFY, "DDC_RRC_SPS_RX_NOTIFY", nullptr},
};

// Scans the table from the top and stops at the first row whose id matches, so a second row with
// the same id would never be reached. The block must not be null, since its id is read at once.
// Route itself releases the block on no path.
void DeviceRrc::route(const Route* table, size_t count, MwMsgBlock* mblk, int32_t unknown_mask,
                      const char* unknown_format, const char* where) {
    const uint16_t id = mblk->GetMsgID();
    for (size_t i = 0; i < count; ++i) {
        if (table[i].id != id)
            continue;
        // The handler is a pointer to member and is called on this object; calling through a null
        // one is undefined behaviour, hence the test first.
        if (table[i].handler != nullptr)
            (this->*table[i].handler)(mblk);
        else
            mw_print(RRC_PRINT_BLK, MW_MASK_ABN, "%s] %s not served\n", where, table[i].name);
        // Leaving here keeps a matched id, served or not, from also being reported as unknown
        // below.
        return;
    }
    // The caller's format is given where and then id, so it must hold a %s followed by one integer
    // conversion, in that order.
    mw_print(RRC_PRINT_BLK, unknown_mask, unknown_format, where, id);
}

// __func__ is expanded here and passed down, so the log names this dispatcher and not route.
void DeviceRrc::proc_rcv_mac_rrc(MwMsgBlock* mblk) {
    route(s_mac_routes, count_of(s_mac_routes), mblk, MW_MASK_ABN, "%s] msgid=0x%x\n", __func__);
}

// Unknown RLC ids are logged under MW_MASK_ERR, while the other three dispatchers use MW_MASK_ABN.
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
