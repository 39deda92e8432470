// RRC's control-channel resource records as the MAC reads them: the CQI report resource of a
// device and the SR resource of a slot position with its 24 shifts. RRC owns the tables; the
// MAC finds the first record of a slot through its ports and walks the records that follow.
#pragma once

#include <stdint.h>

struct CqiResource {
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
};

struct SrShift {
    uint8_t m_used;  // 1: assigned to m_crnti
    uint8_t rsvd0;
    uint16_t m_crnti;
    uint16_t m_end_rnti;
    int16_t m_rx_signal_power;
    uint8_t m_tier_depth;
    uint8_t rsvd[3];
    uint32_t m_crnti_equip_id;
    uint32_t m_ernti_equip_id;
};

constexpr int SR_NUM_SHIFT = 24;

struct SrResource {
    uint8_t rsvd_1;
    uint8_t m_sf;
    uint8_t m_slot;
    uint8_t m_carrier;
    uint8_t m_location;
    uint8_t m_numOfShift;
    uint8_t m_initSet;
    uint8_t m_is_odd_frame;
    SrShift shift[SR_NUM_SHIFT];
};
