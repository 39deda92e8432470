// RRC's control-channel resource records as the MAC reads them: the CQI report resource of a
// device and the SR resource of a slot position with its 24 shifts. RRC owns the tables (its
// resource map, which lays these records out); the MAC finds the first record of a slot through
// its ports and walks the records that follow, on the PHY thread.
#pragma once

#include <stdint.h>

constexpr int MAX_SR_SHIFT = 24;

struct SrShift {
    SrShift() { init(); }
    void init() {
        m_used = 0;
        m_crnti = 0;
        m_end_rnti = 0;
        m_rx_signal_power = 0;
        m_tier_depth = 0;
        m_crnti_equip_id = 0;
        m_ernti_equip_id = 0;
    }

    uint8_t m_used;
    uint16_t m_crnti;
    uint16_t m_end_rnti;
    int16_t m_rx_signal_power;
    uint8_t m_tier_depth;
    uint32_t m_crnti_equip_id;
    uint32_t m_ernti_equip_id;
};

struct SrResource {
    SrResource()
        : m_sf(0),
          m_slot(0),
          m_carrier(0),
          m_location(0),
          m_numOfShift(0),
          m_initSet(0),
          m_is_odd_frame(0) {}
    void init() {
        m_numOfShift = 0;
        for (SrShift& s : m_srShift)
            s.init();
    }

    uint8_t m_sf;
    uint8_t m_slot;
    uint8_t m_carrier;
    uint8_t m_location;
    uint8_t m_numOfShift;
    uint8_t m_initSet;
    uint8_t m_is_odd_frame;
    SrShift m_srShift[MAX_SR_SHIFT];
};

struct CqiResource {
    CqiResource() { *this = CqiResource(0); }
    void init() {
        m_used = 0;
        m_crnti = 0;
        m_equip_id = 0;
    }

    uint8_t m_used;
    uint8_t m_frame;
    uint8_t m_sf;
    uint8_t m_slot;
    uint8_t m_location;
    uint8_t m_carrier;
    uint8_t m_initSet;
    uint8_t m_period;
    uint16_t m_crnti;
    uint16_t m_reserved;
    uint32_t m_equip_id;

private:
    explicit CqiResource(int)
        : m_used(0),
          m_frame(0),
          m_sf(0),
          m_slot(0),
          m_location(0),
          m_carrier(0),
          m_initSet(0),
          m_period(0),
          m_crnti(0),
          m_reserved(0),
          m_equip_id(0) {}
};

constexpr int SR_NUM_SHIFT = MAX_SR_SHIFT;
