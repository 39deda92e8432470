// The per-slot request tables through which the MAC hands its work to the PHY chains.
// Four entries cycle over two subframes: the entry of a position is slot + 2 x (subframe & 1).
#pragma once

#include <stdint.h>

constexpr int kNumTableEntry = 4;
constexpr int kNumDsch = 4;
constexpr int kNumAck = 4;
constexpr int kNumSr = 12;
constexpr int kNumCqi = 12;
constexpr int kNumUsch = 30;
constexpr int kCchWords = 16;
constexpr int kCchMaxDci = 15;
constexpr int kNumCarriers = 6;
constexpr int kNumRb = 5;  // resource blocks on a carrier

inline int table_entry(int subframe, int slot) {
    return (slot & 1) + 2 * (subframe & 1);
}

#pragma pack(push, 1)
// Bit view of the control-channel payload: byte 0 holds ack0..ack3 (bits 0-3) and num_dci
// (bits 7-4); the DCI words follow unaligned from byte 1.
struct DATA_CCH_BITS {
    uint8_t ack0 : 1;
    uint8_t ack1 : 1;
    uint8_t ack2 : 1;
    uint8_t ack3 : 1;
    uint8_t num_dci : 4;
    uint32_t dat_dci[kCchMaxDci];
    uint8_t rsvd[3];
};
#pragma pack(pop)

union DATA_CCH {
    uint32_t dat[kCchWords];
    DATA_CCH_BITS bits;
};
static_assert(sizeof(DATA_CCH) == 64, "control-channel payload is 64 bytes");

struct QPHY_DCCH_PARA {
    int32_t en_cch;
    DATA_CCH cch_dat;
};

struct QPHY_DSCH_PARA {
    int32_t en_sch;
    int32_t sptr_car;
    int32_t size_car;
    int32_t sptr_rb;
    int32_t size_rb;
    int32_t morder;
    int32_t cinit_scr;
    uint8_t* ptr_pdu8;
    uint16_t size_pdu8;
    int32_t size_tb;
};

struct QPHY_TX_INFO {
    QPHY_DCCH_PARA dcch_para;
    QPHY_DSCH_PARA dsch_para[kNumDsch];
};

struct QPHY_ACK_PARA {
    int32_t en_ack;
    uintptr_t handle;
    int32_t loc_y;
    int32_t loc_x;
};

struct QPHY_SR_PARA {
    int32_t en_sr;
    uintptr_t handle;
    int32_t loc_y;
    int32_t loc_x;
    int32_t sft_index;
    int32_t threshold;
};

struct QPHY_CQI_PARA {
    int32_t en_cqi;
    uintptr_t handle;
    int32_t loc_y;
    int32_t loc_x;
    uint32_t data_cqi;
};

struct QPHY_USCH_PARA {
    int32_t en_sch;
    uintptr_t handle;
    int32_t sptr_car;
    int32_t size_car;
    int32_t sptr_rb;
    int32_t size_rb;
    int32_t morder;
    int32_t cinit_scr;
    uint8_t* ptr_tb8;
    int32_t size_tb;
    int32_t size_tb8;  // bytes the MAC's buffer holds
};

struct QPHY_RX_INFO {
    QPHY_ACK_PARA ack_para[kNumAck];
    QPHY_SR_PARA sr_para[kNumSr];
    QPHY_CQI_PARA cqi_para[kNumCqi];
    QPHY_USCH_PARA usch_para[kNumUsch];
};

// A run of carriers and resource blocks that lies on the slot grid of num_car carriers.
bool tx_resources_on_grid(int sptr_car, int size_car, int sptr_rb, int size_rb, int num_car);

// Clears every enable word of one entry (the entry's requests are disarmed; their other fields
// stay as they were).
void disarm_tx_entry(QPHY_TX_INFO& e);
void disarm_rx_entry(QPHY_RX_INFO& e);
