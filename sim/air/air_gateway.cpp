/*
 * Look-ups into the gateway's singletons and system configuration. The two MAC queries keep
 * g_qphy_mutex for their whole body, since they follow pointers into the MAC's contexts; the other
 * two read without it.
 */
#include "air_gateway.h"

#include "gateway_mac.h"
#include "gateway_rrc.h"
#include "gateway_system_db.h"
#include "mac.h"
#include "phy_mutex.h"

bool air_gateway_mac_state(uint16_t rnti, uint8_t* state) {
    MwLockGuard lock(g_qphy_mutex);
    GatewayMac* mac = static_cast<GatewayMac*>(*GatewayMac::Instance());
    MacContext* c = mac != nullptr ? mac->GetContext(rnti) : nullptr;
    // On false, *state keeps whatever the caller put there.
    if (c == nullptr || c->master == nullptr)
        return false;
    *state = c->master->state;
    return true;
}

int air_gateway_mac_contexts() {
    MwLockGuard lock(g_qphy_mutex);
    GatewayMac* mac = static_cast<GatewayMac*>(*GatewayMac::Instance());
    return mac != nullptr ? static_cast<int>(mac->GetContextPool()->Size()) : 0;
}

// With 10 subframes of which 2 are relay, the result is 8. The relay count must be below the
// total, so a result of 0 can only mean none.
int air_gateway_sps_subframe() {
    const GatewaySystemDB& db = gatewaySystemDB;
    if (db.m_service_mode != 0 || db.m_num_sf_relay == 0 || db.m_num_sf_relay >= db.m_num_sf)
        return 0;
    return db.m_num_sf - db.m_num_sf_relay;
}

int air_gateway_devices_served() {
    // Laid out once at the start, before the devices come: read as it stands.
    GatewayRrc* rrc = static_cast<GatewayRrc*>(*GatewayRrc::Instance());
    return rrc != nullptr ? static_cast<int>(rrc->resource_map().m_maxDevNum) : 0;
}
