// The per-slot buffers the scheduler fills: the ACK entries sent and expected in a slot, the
// CQI acknowledgements, the chains of shared-channel blocks, and MacSchBuff, the record every
// scheduled shared-channel block carries as its parameter area.
#pragma once

#include <stdint.h>

#include "cch_format.h"

class MwMsgBlock;

// Link kind of a slot's transmissions and receptions.
enum Kesa_LINK_TYPE : uint8_t {
    link_type_none = 0,
    Main_Downlink = 1,
    Main_Uplink = 2,
    Relay_Downlink = 3,
    Relay_Uplink = 4,
};

// Progress of a scheduled shared-channel block.
enum SCH_STATE : uint8_t {
    SCH_STATE_NONE = 0,
    SCH_STATE_RESERVATION = 1,
    SCH_STATE_TX = 2,
    SCH_STATE_RXR = 3,
    SCH_STATE_RXI_02_SUCCESS = 4,
    SCH_STATE_RXI_02_FAIL = 5,
    SCH_STATE_RXI = 6,
};

// Kind of a scheduled shared-channel block.
enum SCH_TYPE : uint8_t {
    SCH_RACH = 0,
    SCH_ON_DEMAND = 1,
    SCH_SPS = 2,
    SCH_ON_DEMAND_RLR = 3,
    SCH_RLR = 4,
};

constexpr int MAC_MAX_ACK_BUFF = 12;
constexpr int MAC_MAX_CQI_ACK = CCH_MAX_CQI_ACK;

// One acknowledgement.
struct MacAckBuff {
    uint8_t subfr;
    uint8_t slot;
    uint8_t isEnable;
    uint8_t result;  // 1 ACK, 0 NACK
    uint16_t rnti;
    uint8_t loc_x;
    uint8_t loc_y;
    uint8_t pid;
    uint8_t ndi;
    uint8_t rsvd[2];
};

struct MacCqiAck {
    uint16_t dev_id;  // the device's RNTI
    uint8_t idx;
    uint8_t ta_tpc;
};

// Parameter record of every scheduled shared-channel block; the block's data holds the
// transport block.
struct MacSchBuff {
    uint8_t state;  // SCH_STATE
    uint8_t type;   // SCH_TYPE
    uint8_t link_type;
    uint8_t subfr;
    uint8_t slot;
    uint8_t sptr_car;
    uint8_t size_car;
    uint8_t sptr_rb;
    uint8_t size_rb;
    uint8_t mcs;
    uint16_t tb_size;
    uint16_t rnti;
    uint8_t pid;
    uint8_t ndi;
    uint8_t sv;
    uint8_t tpc;
    uint8_t ta;
    uint8_t rach_index;
    uint8_t ack_pos_index;
    uint8_t rsvd;
    uint8_t rx_seg_cnt;
    uint8_t seg_num;
    uint8_t seg_result[4];
    int16_t min_snr;
    int16_t max_snr;
    uint8_t* buff_ptr;
    uintptr_t handle;  // the block itself, handed to the PHY and returned in its indication
};

// The buffers of one subframe and slot.
class MacTxRxBuff {
public:
    MacTxRxBuff();
    ~MacTxRxBuff();
    MacTxRxBuff(const MacTxRxBuff&) = delete;
    MacTxRxBuff& operator=(const MacTxRxBuff&) = delete;

    // Append a block to the transmit or receive chain.
    void TxBuffPut(MwMsgBlock* mblk);
    void RxBuffPut(MwMsgBlock* mblk);
    // Empties the slot before it is planned again: CQI acknowledgements, the ACK entries of
    // the first 2 x num_ch positions, both chains (released) and the counts.
    void Clear(int num_ch);
    // Takes out what still names rnti, a context that is released: the ACK entries, the CQI
    // acknowledgements and the data receptions not yet indicated (their blocks stay until the
    // slot is cleared, the PHY may still hold their buffers; a late indication of one is
    // ignored). The number of entries taken out.
    int Retire(uint16_t rnti);

    uint8_t num_rxsch;
    uint8_t num_txsch;
    uint8_t tx_link_type;
    uint8_t rx_link_type;
    MacAckBuff txAck[MAC_MAX_ACK_BUFF];
    MacAckBuff rxAck[MAC_MAX_ACK_BUFF];
    MwMsgBlock* rx_sr_mblk;
    MwMsgBlock* tx_mblk;
    MwMsgBlock* rx_mblk;
    MwMsgBlock* rx_cch_mblk[2][6];
    MwMsgBlock* tx_cch_mblk[2][6];
    uint8_t num_cqi_ack;
    uint8_t rsvd[3];
    MacCqiAck cqi_ack[MAC_MAX_CQI_ACK];
};
