// PdcpEntity: the base of PDCP's bearer entities, which number the PDUs of one logical channel
// with a one-byte sequence number and keep a send window against RLC's confirmations.
#pragma once

#include <stdint.h>

#include "mw_msg_block.h"
#include "mw_stat_counter.h"

class PdcpRntiContext;

enum pdcp_entity_type_t : uint8_t {
    pdpc_entity__none = 0,
    pdpc_entity__srb = 1,
    pdpc_entity__drb_am = 2,
    pdpc_entity__drb_um = 3,
    pdpc_entity__max = 4,
};

constexpr int PDCP_MAX_LCID = 6;          // entity slots of a context: logical channels 0-5
constexpr int PDCP_MAX_EB_ID = 32;        // data bearers 1-32
constexpr int PDCP_MAX_SRB_ID = 2;        // signalling bearers 1-2
constexpr int PDCP_METER_LCID = 5;        // the meters' channel
constexpr int PDCP_ON_DEMAND_LCID = 3;    // the device data bearer's channel
constexpr uint8_t PDCP_TX_WINDOW = 30;    // PDUs sent and not yet confirmed
constexpr uint32_t PDCP_RX_WINDOW = 128;  // SNs an AM receiver takes after its last delivered
constexpr int PDCP_HEADER_LEN = 1;        // the sequence number
constexpr uint16_t PDCP_DATA_OFFSET = 4;  // headroom senders leave in front of an SDU

// x in [a, a + n) on the circle of 256.
inline bool pdcp_sn_in_window(uint32_t a, uint32_t x, uint32_t n) {
    return ((x - a) & 0xFFu) < n;
}
// x in (a, a + n] on the circle of 256.
inline bool pdcp_sn_in_window_after(uint32_t a, uint32_t x, uint32_t n) {
    const uint32_t d = (x - a) & 0xFFu;
    return d >= 1 && d <= n;
}

// Texts of the enumerations for log lines; "unknown" for a value out of range.
const char* get_rlc_mode(int32_t mode);
const char* get_pdcp_entity_type(int32_t type);

class PdcpEntity {
public:
    PdcpEntity() = default;
    virtual ~PdcpEntity() {}
    PdcpEntity(const PdcpEntity&) = delete;
    PdcpEntity& operator=(const PdcpEntity&) = delete;

    // Takes an SDU to send; the entity owns the block from here.
    virtual void rcv_pdu_req(MwMsgBlock* mblk) { (void)mblk; }
    virtual int make_pdu() { return 0; }
    // Takes a received PDU: 0 when it kept or passed the block on, negative when the caller
    // is to release it.
    virtual int rcv_pdu_ind(MwMsgBlock* mblk) {
        (void)mblk;
        return 0;
    }
    virtual void show_info(uint8_t indent_num) { (void)indent_num; }
    virtual void reestablish() { initStateVariables(); }
    // RLC's confirmation of the PDU numbered sn.
    virtual void rcv_vta(uint8_t sn) { (void)sn; }
    // Writes the header into the block's headroom: its length, or -1 (nothing written) when
    // the block has no room in front of its data.
    virtual int make_pdu(MwMsgBlock* mblk);
    // RLC gave up on the PDU numbered sn (refused, discarded or not taken). never_sent: no whole
    // copy of it ever went to the air, so the peer cannot hold it; else the peer may have it.
    virtual void rcv_give_back(uint8_t sn, uint8_t never_sent) {
        (void)sn;
        (void)never_sent;
    }

    void initStateVariables();
    // Numbers a DDC SDU (its block holds DDC's record) and hands it to RLC; one that cannot
    // take the header is answered to DDC as removed.
    void send_data_sdu(MwMsgBlock* mblk);
    // next_tx_sn lies in [_pvta, _pvta + 30), and within the peer's window: at most 128 past
    // the last SN RLC confirmed delivered (the peer's receiver takes no SN beyond that).
    bool is_tx_window_open() const;
    // An SN sent and not yet confirmed: in [_pvta, next_tx_sn).
    bool is_outstanding(uint8_t sn) const;
    // RLC's confirmation of sn moves the window when sn is outstanding; 1 when it moved.
    int move_window(uint8_t sn);
    // A give-back confirms sn alone; sn numbered last is numbered again when it never went to
    // the air (never_sent), for the peer may hold any other. 1 when anything moved.
    int give_back(uint8_t sn, uint8_t never_sent);
    // The part of show_info every kind prints: the entity's line and its state table.
    void show_base(uint8_t indent_num);

    uint16_t rnti() const;
    uint8_t link() const;

    PdcpRntiContext* rntiInstance = nullptr;
    uint8_t _rb_id = 0;
    int8_t _eb_id = 0;
    uint8_t _lc_id = 0;
    // The state the "pdcp" thread changes as it numbers and confirms PDUs, which the shell's
    // dump reads from its own thread: relaxed atomics, each read whole.
    MwStatCounter<uint8_t> is_suspend = 0;
    uint8_t rlc_mode = 0;  // RlcMode_t
    MwStatCounter<uint8_t> next_tx_sn = 0;
    MwStatCounter<int8_t> rcv_rx_sn = -1;
    uint8_t entity_type = pdpc_entity__none;
    MwStatCounter<uint16_t> _pvta = 0;
    uint16_t rsvd = 0;
    uint32_t discard_timeout = 0;

private:
    bool is_unconfirmed(uint8_t sn) const { return (_unconfirmed[sn >> 5] >> (sn & 31)) & 1u; }
    void set_unconfirmed(uint8_t sn, bool on);
    // _pvta onto the oldest SN still unconfirmed (next_tx_sn when none is).
    void skip_confirmed();

    uint32_t _unconfirmed[8] = {};  // by SN: numbered, neither confirmed nor given back

public:
    uint8_t _last_cnf_sn = 255;  // the last SN RLC confirmed delivered
};

// Bytes of headroom in front of the block's data (0 for a block without buffer).
uint32_t pdcp_headroom(const MwMsgBlock* mblk);
// The block's record of type T, or null when its parameter area is missing or shorter.
template <typename T>
T* pdcp_record_of(MwMsgBlock* mblk) {
    if (mblk == nullptr || mblk->GetParam() == nullptr ||
        mblk->GetParamSize() < static_cast<int32_t>(sizeof(T)))
        return nullptr;
    return static_cast<T*>(mblk->GetParam());
}
