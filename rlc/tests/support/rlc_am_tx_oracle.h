// The far end of the grant-driven pipe for one acknowledged-mode channel, as a test oracle:
// it knows the SDUs the entity was given, checks every AMD PDU and segment the entity sends
// (new PDUs carry the SDU bytes once and in order, with FI and LI fields that agree with the
// SDU boundaries; retransmitted pieces equal the stored data field at their SO, with LSF, FI
// and LI fields that agree with the stored elements) and rebuilds each SN's data field from
// what leaves the pipe.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <map>
#include <vector>

class RlcAmTxOracle {
public:
    void AddSdu(const std::vector<uint8_t>& sdu);
    // A PDU as the entity wrote it.
    void Sent(const std::vector<uint8_t>& pdu);
    // A PDU at the far end of the pipe (lost, duplicated or reordered on the way).
    void Received(const std::vector<uint8_t>& pdu);

    // Bytes and SDUs not yet sent in a new PDU.
    uint32_t OwedBytes() const;
    uint32_t OwedSdus() const;
    // SNs sent so far and the size of each one's data field.
    std::vector<uint16_t> SentSns() const;
    size_t DataFieldSize(uint16_t sn) const;
    // Every data field wholly rebuilt at the far end equals the one sent: the number of them.
    int CheckRebuilt() const;

    size_t new_pdus = 0;
    size_t retx_pdus = 0;

private:
    struct Stored {
        std::vector<uint8_t> data;
        std::vector<size_t> ends;  // end offset of each element
        uint8_t fi = 0;
    };
    uint8_t first_bit_at(const Stored& s, size_t off) const;
    uint8_t end_bit_at(const Stored& s, size_t end) const;

    std::vector<std::vector<uint8_t>> sdus_;
    size_t sdu_idx_ = 0;
    size_t sdu_off_ = 0;
    uint16_t next_sn_ = 0;
    std::map<uint16_t, Stored> stored_;
    std::map<uint16_t, std::vector<int>> rebuilt_;  // -1: not received
};
