// The resource step of a new registration: the SPS items kept for an equipment's
// re-attachment go back to the resource map.
#include "gateway_rrc.h"
#include "mw_print.h"
#include "rrc_print.h"
#include "rrc_text.h"

void Rrc::RemoveRrcContext(uint16_t, uint8_t, uint8_t, const char* func, int line) {
    mw_printf(" [%s][%d]\n", func, line);
}

void GatewayRrc::release_sps_re_attach_items(uint32_t equip_id) {
    if (re_attach_slot(equip_id) >= 0)
        Stop_Timer_Re_Attach(equip_id);
    m_gatewayResourceMap.release_re_attach_sps_resource__with_equip_id(equip_id);
}
