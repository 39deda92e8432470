// Steps of the establishment, release, re-establishment and resource procedures that the
// primitives lead into. Until each procedure is built here, its step logs one line naming the
// device and reports no success for work it has not done.
#include "gateway_rrc.h"
#include "mw_print.h"
#include "rrc_print.h"
#include "rrc_text.h"

namespace {

void pending(const char* func, uint32_t rnti) {
    mw_print(RRC_PRINT_BLK, RRC_MASK_PRO, "%s] r=0x%x\n", func, rnti);
}

uint16_t rnti_of(const RrcContext* ctxt) {
    return ctxt != nullptr ? ctxt->m_crnti : 0xFFFF;
}

}  // namespace

void Rrc::RemoveRrcContext(uint16_t, uint8_t, uint8_t, const char* func, int line) {
    mw_printf(" [%s][%d]\n", func, line);
}

// A device's release begins with its PDCP entities; RLC and MAC follow on the responses and
// MAC_RRC_RELEASE_RSP destroys the context. The devices behind a relay are not walked yet.
void GatewayRrc::proc_rrc_pdcp_rnti_release_req(uint16_t rnti, uint8_t link) {
    mw_print(RRC_PRINT_BLK, RRC_MASK_PRO, "%s] r=0x%x l=%s\n", __func__, rnti, get_rrc_link(link));
    snd_rrc_pdcp_rnti_release_req(rnti, link);
}

void GatewayRrc::proc_rrc_pdcp_suspend_req(uint16_t rnti, uint8_t link) {
    mw_print(RRC_PRINT_BLK, RRC_MASK_PRO, "%s] r=0x%x l=%s\n", __func__, rnti, get_rrc_link(link));
}

void GatewayRrc::proc_rrc_pdcp_reestablish_req(uint16_t rnti, uint8_t link) {
    mw_print(RRC_PRINT_BLK, RRC_MASK_PRO, "%s] r=0x%x l=%s\n", __func__, rnti, get_rrc_link(link));
}

void GatewayRrc::sndDeviceReleaseCommand(RrcContext* ctxt, int cause) {
    mw_print(RRC_PRINT_BLK, RRC_MASK_PRO, "%s] r=0x%x cause=%d\n", __func__, rnti_of(ctxt), cause);
}

int GatewayRrc::proc_rrc_mac_dedicated_config_req(uint16_t rnti, uint8_t) {
    pending(__func__, rnti);
    return -1;
}

void GatewayRrc::sndRrcConnectionReject(RrcContext* ctxt) {
    pending(__func__, rnti_of(ctxt));
}

void GatewayRrc::sndConnectionConfiguration_dcch(RrcContext* ctxt) {
    pending(__func__, rnti_of(ctxt));
}

void GatewayRrc::sndConnectionConfiguration_ccch(RrcContext* ctxt) {
    pending(__func__, rnti_of(ctxt));
}

void GatewayRrc::sndRrcConnectionRelease(RrcContext* ctxt, int type, int t330_cause) {
    mw_print(RRC_PRINT_BLK, RRC_MASK_PRO, "%s] r=0x%x type=%d cause=%d\n", __func__, rnti_of(ctxt),
             type, t330_cause);
}

void GatewayRrc::proc_makeMeterRegisterResponse(RrcContext* ctxt) {
    pending(__func__, rnti_of(ctxt));
}

void GatewayRrc::sndMeterDeregisterComplete(uint16_t rnti) {
    pending(__func__, rnti);
}

void GatewayRrc::sndDeviceSpsResultInformation(RrcContext* ctxt) {
    pending(__func__, rnti_of(ctxt));
}

void GatewayRrc::proc_rcvConnectionRequest(const RrcConnectionReq& req, int relayed) {
    mw_print(RRC_PRINT_BLK, RRC_MASK_PRO, "%s] r=0x%x equip=0x%x relayed=%d\n", __func__,
             req.u.m_crnti, req.m_equipmentId, relayed);
}

void GatewayRrc::proc_check_sps_rcv_zero_count(int) {}
