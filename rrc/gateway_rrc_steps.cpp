// The resource steps of a release: the device's SPS slots, CQI and SR resources and lent
// relay-link carriers go back to the resource map.
#include "gateway_rrc.h"
#include "mw_print.h"
#include "rrc_print.h"
#include "rrc_text.h"

namespace {

uint16_t rnti_of(const RrcContext* ctxt) {
    return ctxt != nullptr ? ctxt->m_crnti : 0xFFFF;
}

}  // namespace

void Rrc::RemoveRrcContext(uint16_t, uint8_t, uint8_t, const char* func, int line) {
    mw_printf(" [%s][%d]\n", func, line);
}

void GatewayRrc::release_sps_resource__with_lcid(RrcContext* ctxt, MeterSPSInfo* meter, int) {
    mw_print(RRC_PRINT_BLK, RRC_MASK_PRO, "%s] r=0x%x lcid=%d\n", __func__, rnti_of(ctxt),
             meter != nullptr ? meter->m_lcid : -1);
}

void GatewayRrc::release_sps_resource__with_rnti(uint16_t rnti, int) {
    mw_print(RRC_PRINT_BLK, RRC_MASK_PRO, "%s] r=0x%x\n", __func__, rnti);
}

void GatewayRrc::release_sps_re_attach_items(uint32_t equip_id) {
    mw_print(RRC_PRINT_BLK, RRC_MASK_PRO, "%s] equip=0x%x\n", __func__, equip_id);
}

int GatewayRrc::_alloc_device_sps_info(uint16_t rnti, int16_t, uint8_t n, const MeterList*) {
    mw_print(RRC_PRINT_BLK, RRC_MASK_SPS, "%s] r=0x%x meters=%d no SPS map\n", __func__, rnti, n);
    return -1;
}

void GatewayRrc::release_cqi_resource(uint16_t rnti) {
    m_gatewayResourceMap.release_cqi_resource(rnti);
}

void GatewayRrc::release_sr_resource(uint16_t rnti) {
    m_gatewayResourceMap.release_sr_resource(rnti);
}

void GatewayRrc::release_cqi_relay_resource(uint16_t rnti) {
    m_gatewayResourceMap.release_cqi_relay_resource(rnti);
}

void GatewayRrc::release_relay_sr_resource(uint16_t rnti, uint8_t tier_depth) {
    m_gatewayResourceMap.release_relay_sr_resource(rnti, tier_depth);
}

void GatewayRrc::free_rlr_with_equip_id(uint32_t equip_id) {
    m_gatewayResourceMap.m_rrcRLR.free_rlr_with_equip_id(equip_id);
}

void GatewayRrc::check_rlr_release(int hfn, int frame) {
    m_gatewayResourceMap.m_rrcRLR.check_rlr_release(static_cast<uint8_t>(hfn),
                                                    static_cast<uint16_t>(frame));
}
