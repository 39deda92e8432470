// RRC's resource tables behind the MAC's ports, for the layer tests at the PHY boundary: CQI and
// SR records the MAC polls and the SPS answer it asks for.
#pragma once

#include <vector>

#include "gateway_mac.h"

// RRC's resource tables behind the MAC's ports: the records of one slot follow each other.
struct RrcTables {
    static RrcTables*& Current() {
        static RrcTables* t = nullptr;
        return t;
    }
    static CqiResource* Cqi(int frame, int subframe, int slot) {
        (void)frame;
        RrcTables* t = Current();
        for (CqiResource& r : t->cqi)
            if (r.m_sf == subframe && r.m_slot == slot)
                return &r;
        return nullptr;
    }
    static SrResource* Sr(int subframe, int slot) {
        RrcTables* t = Current();
        for (SrResource& r : t->sr)
            if (r.m_sf == subframe && r.m_slot == slot)
                return &r;
        return nullptr;
    }
    static void Sps(mac_rrc_get_sps_resource_req_t* req, rrc_mac_get_sps_resource_rsp_t* rsp) {
        RrcTables* t = Current();
        t->sps_asked.push_back(*req);
        *rsp = t->sps;
    }
    // Every record out of the way of the slots polled (until a test places it), and the MAC's
    // ports on these tables.
    void Wire(GatewayMac* mac) {
        for (CqiResource& r : cqi)
            r.m_sf = 0xFF;
        for (SrResource& r : sr)
            r.m_sf = 0xFF;
        Current() = this;
        MacPorts p = mac->ports();
        p.search_start_cqi_resource = Cqi;
        p.search_start_sr_resource = Sr;
        p.get_sps_resource = Sps;
        mac->SetPorts(p);
    }
    CqiResource cqi[14] = {};
    SrResource sr[14] = {};
    rrc_mac_get_sps_resource_rsp_t sps = {};
    std::vector<mac_rrc_get_sps_resource_req_t> sps_asked;
};
