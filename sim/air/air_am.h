// The simulated device's own acknowledged-mode RLC entity of one logical channel (1 or 3), in
// the gateway's formats (the AMD PDU, AMD PDU segment and STATUS PDU codecs of rlc/), with no
// task, pool or timer service of its own: the device calls it with the room of each grant and
// with each RLC PDU it received, and moves its poll timer one tick per slot heard.
//
// Transmit: SDUs are packed into AMD PDUs that fit the room asked for (LI fields between
// elements, FI for SDUs cut at a PDU's edge); each PDU is kept by SN until a STATUS PDU
// acknowledges it. A NACKed PDU or byte range is sent again before new data, whole when it
// fits, else in AMD PDU segments. The poll bit goes on every poll_pdu-th PDU, after poll_byte
// bytes, and on the last PDU before both queues run empty or the window fills; the poll timer,
// when it runs out with PDUs unacknowledged, sends the polled PDU again. Each retransmission
// of a PDU counts; one beyond max_retx is given up and counted as lost.
//
// Receive: data PDUs and segments within the window VR(R) <= SN < VR(R) + 32 are kept by SN
// and byte; duplicates are dropped; SDUs are rebuilt in SN order and handed up whole, once.
// A poll asks for a STATUS PDU: ACK_SN one past the highest SN received, a NACK for each SN
// below it not wholly received.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <deque>
#include <vector>

struct AirAmConfig {
    int poll_pdu = 4;
    int poll_byte = 2000;
    int t_poll_retransmit = 40;  // ticks (slots); 0: never started
    int max_retx = 8;
};

class AirAm {
public:
    explicit AirAm(const AirAmConfig& config = AirAmConfig());

    // ---- transmit ----
    // An SDU to send (its PDCP header included).
    void Send(std::vector<uint8_t> sdu);
    // SDUs not yet wholly sent.
    size_t SdusWaiting() const { return sdus_.size(); }
    // Whether a STATUS PDU, a retransmission or new data waits to go.
    bool HasData() const;
    // Bytes waiting: a STATUS PDU, the retransmission ranges and the SDU bytes not yet sent.
    uint32_t PendingBytes() const;
    // The next RLC PDU of at most room bytes: a pending STATUS PDU first, then a
    // retransmission, then new data; empty when nothing waits or nothing fits.
    std::vector<uint8_t> Pull(int room);
    // One tick of the poll timer.
    void Tick();

    // ---- receive ----
    // An RLC PDU of this channel from the peer: a STATUS PDU or a data PDU. False when it was
    // malformed (and dropped).
    bool Receive(const uint8_t* pdu, int len);
    // The SDUs rebuilt since the last call, in order.
    std::vector<std::vector<uint8_t>> TakeSdus();

    // ---- counters ----
    uint32_t NewPdus() const { return new_pdus_; }
    // AMD PDUs and segments sent again.
    uint32_t Retransmissions() const { return retx_pdus_; }
    // PDUs given up after max_retx retransmissions.
    uint32_t GivenUp() const { return given_up_; }
    uint32_t PollTimeouts() const { return poll_timeouts_; }
    uint32_t StatusSent() const { return status_sent_; }
    uint32_t StatusReceived() const { return status_received_; }
    // SDUs wholly acknowledged by the peer.
    uint32_t SdusAcked() const { return sdus_acked_; }
    uint32_t SdusDelivered() const { return sdus_delivered_; }
    // Data PDUs that brought nothing new; PDUs that did not decode; SDU pieces dropped because
    // their start never came.
    uint32_t Duplicates() const { return duplicates_; }
    uint32_t BadPdus() const { return bad_pdus_; }
    uint32_t PiecesDropped() const { return pieces_dropped_; }
    // Sent PDUs not yet acknowledged.
    int Outstanding() const;

private:
    // An element of a sent PDU's data field: its length, and whether it ends its SDU.
    struct TxElem {
        uint16_t len;
        bool ends_sdu;
    };
    struct TxPdu {
        bool used = false;
        uint8_t fi = 0;
        int retx_cnt = 0;
        uint32_t sdus_ending = 0;
        std::vector<uint8_t> data;
        std::vector<TxElem> elems;
    };
    // A range of a sent PDU's data field to send again, bytes so_start to so_end.
    struct Retx {
        uint16_t sn;
        uint16_t so_start;
        uint16_t so_end;
    };
    struct RxPdu {
        bool used = false;
        bool complete = false;
        int size = -1;  // known once the piece with the data field's end came
        bool first_cont = false;
        bool last_cont = false;
        std::vector<uint8_t> data;
        std::vector<bool> have;
        std::vector<bool> sdu_end;  // an SDU ends after this byte
    };

    std::vector<uint8_t> PullStatus(int room);
    std::vector<uint8_t> PullRetx(int room);
    std::vector<uint8_t> PullNew(int room);
    // Header, E/LI part and data of a PDU (segment when rf) of the pieces given.
    std::vector<uint8_t> Write(uint16_t sn, uint8_t rf, uint8_t fi, uint8_t lsf, uint16_t so,
                               const std::vector<uint16_t>& pieces, const uint8_t* data);
    uint8_t PollBit(bool is_new, uint32_t bytes);
    void QueueRetx(uint16_t sn, uint16_t so_start, uint16_t so_end);
    bool ReceiveStatus(const uint8_t* pdu, int len);
    bool ReceiveData(const uint8_t* pdu, int len);
    void Reassemble(RxPdu& rx);
    int Offset(uint16_t sn, uint16_t base) const { return (sn + 64 - base) % 64; }

    AirAmConfig config_;
    // Transmit state.
    std::deque<std::vector<uint8_t>> sdus_;
    size_t sdu_pos_ = 0;  // bytes of the first SDU already sent
    TxPdu tx_[64];
    std::deque<Retx> retx_q_;
    uint16_t vt_a_ = 0, vt_s_ = 0;
    int pdu_without_poll_ = 0;
    uint32_t byte_without_poll_ = 0;
    bool poll_pending_ = false;
    int poll_sn_ = -1;
    int poll_timer_ = -1;  // ticks left, -1 stopped
    // Receive state.
    RxPdu rx_[64];
    uint16_t vr_r_ = 0, vr_h_ = 0;
    bool status_needed_ = false;
    std::vector<uint8_t> partial_;
    bool in_sdu_ = false;
    std::vector<std::vector<uint8_t>> delivered_;

    uint32_t new_pdus_ = 0, retx_pdus_ = 0, given_up_ = 0, poll_timeouts_ = 0;
    uint32_t status_sent_ = 0, status_received_ = 0, sdus_acked_ = 0, sdus_delivered_ = 0;
    uint32_t duplicates_ = 0, bad_pdus_ = 0, pieces_dropped_ = 0;
};
