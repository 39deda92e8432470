/*
 * Keeps a cursor (sdu_idx_, sdu_off_) into the SDU stream and, per SN, the data field sent with
 * the end offset of each element. The first PDU with an SN advances the cursor and is stored; a
 * later one with that SN is compared with the stored field and moves nothing. What the pipe
 * delivers is laid byte by byte into a second map, which CheckRebuilt compares with the first. An
 * SDU must be added before the PDU that carries it, and a PDU given to Sent before it is given to
 * Received.
 */
#include "rlc_am_tx_oracle.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "amd_pdu_parser.h"

void RlcAmTxOracle::AddSdu(const std::vector<uint8_t>& sdu) {
    sdus_.push_back(sdu);
}

// The high FI bit of a segment that starts at off. With ends {10, 15}, off 10 gives 0 because an
// SDU begins there and off 8 gives 1; off 0 takes the stored PDU's own bit, as the ends do not
// tell whether its first SDU began in an earlier PDU.
uint8_t RlcAmTxOracle::first_bit_at(const Stored& s, size_t off) const {
    if (off == 0)
        return (s.fi >> 1) & 1;
    for (size_t end : s.ends)
        if (end == off)
            return 0;  // an element after the first begins its SDU
    return 1;
}

uint8_t RlcAmTxOracle::end_bit_at(const Stored& s, size_t end) const {
    if (end == s.data.size())
        return s.fi & 1;
    for (size_t e : s.ends)
        if (e == end)
            return 0;  // an element before the last ends its SDU
    return 1;
}

// An SN never leaves stored_, so one oracle follows at most 64 new PDUs; after that every SN
// counts as a retransmission.
void RlcAmTxOracle::Sent(const std::vector<uint8_t>& pdu) {
    const ParsedAmdPdu p = parse_amd_pdu(pdu);
    ASSERT_TRUE(p.ok) << p.error;
    ASSERT_EQ(p.dc, 1);
    ASSERT_LT(p.sn, 64);
    auto known = stored_.find(p.sn);
    if (known == stored_.end()) {
        // A new PDU: the next bytes of the SDU stream.
        new_pdus++;
        EXPECT_EQ(p.rf, 0);
        EXPECT_EQ(p.sn, next_sn_) << "new PDUs take consecutive SNs";
        next_sn_ = static_cast<uint16_t>((next_sn_ + 1) % 64);
        Stored s;
        const uint8_t first = sdu_off_ != 0 ? 1 : 0;
        for (size_t k = 0; k < p.elems.size(); k++) {
            const std::vector<uint8_t>& e = p.elems[k];
            ASSERT_LT(sdu_idx_, sdus_.size()) << "more bytes than were given";
            const std::vector<uint8_t>& sdu = sdus_[sdu_idx_];
            const size_t rest = sdu.size() - sdu_off_;
            // Checked before the comparison below, which would otherwise read past the end of the
            // SDU.
            ASSERT_LE(e.size(), rest) << "element " << k << " runs past its SDU";
            ASSERT_TRUE(
                std::equal(e.begin(), e.end(), sdu.begin() + static_cast<std::ptrdiff_t>(sdu_off_)))
                << "element " << k << " of sn " << p.sn << " is not the next SDU bytes";
            if (k + 1 < p.elems.size()) {
                ASSERT_EQ(e.size(), rest) << "an element before the last must end its SDU";
            }
            // With SDUs of 10 and 20 bytes, elements of 10 and 5 leave the cursor at SDU 1, offset
            // 5, with ends {10, 15} and FI 0 * 2 + 1 = 1. The next PDU must then have the high FI
            // bit set.
            sdu_off_ += e.size();
            if (sdu_off_ == sdu.size()) {
                sdu_idx_++;
                sdu_off_ = 0;
            }
            s.data.insert(s.data.end(), e.begin(), e.end());
            s.ends.push_back(s.data.size());
        }
        const uint8_t end = sdu_off_ != 0 ? 1 : 0;
        EXPECT_EQ(p.fi, first * 2 + end) << "sn " << p.sn;
        s.fi = p.fi;
        stored_[p.sn] = s;
        return;
    }
    retx_pdus++;
    const Stored& s = known->second;
    if (!p.rf) {
        EXPECT_EQ(p.data, s.data) << "whole retransmission of sn " << p.sn;
        EXPECT_EQ(p.fi, s.fi);
        return;
    }
    const size_t a = p.so;
    const size_t b = a + p.data.size();
    ASSERT_LE(b, s.data.size()) << "segment past the data field of sn " << p.sn;
    EXPECT_TRUE(
        std::equal(p.data.begin(), p.data.end(), s.data.begin() + static_cast<std::ptrdiff_t>(a)))
        << "segment of sn " << p.sn << " at so " << a << " differs from the stored data";
    EXPECT_EQ(p.lsf, b == s.data.size() ? 1 : 0) << "sn " << p.sn << " so " << a;
    EXPECT_EQ(p.fi, first_bit_at(s, a) * 2 + end_bit_at(s, b)) << "sn " << p.sn << " so " << a;
    // Pieces split where the stored elements do.
    std::vector<size_t> want;
    size_t from = a;
    // The last piece has no LI, so an end at b adds none. For ends {10, 15}, a segment from 8 to
    // 15 wants the single LI 2.
    for (size_t e : s.ends) {
        if (e > a && e < b) {
            want.push_back(e - from);
            from = e;
        }
    }
    std::vector<size_t> got(p.lis.begin(), p.lis.end());
    EXPECT_EQ(got, want) << "sn " << p.sn << " so " << a;
}

void RlcAmTxOracle::Received(const std::vector<uint8_t>& pdu) {
    const ParsedAmdPdu p = parse_amd_pdu(pdu);
    ASSERT_TRUE(p.ok) << p.error;
    auto known = stored_.find(p.sn);
    ASSERT_NE(known, stored_.end()) << "sn " << p.sn << " arrived before it was sent";
    std::vector<int>& field = rebuilt_[p.sn];
    // -1 cannot be a byte value, so it marks a gap. The stored size never changes, so later calls
    // keep the bytes already laid down.
    field.resize(known->second.data.size(), -1);
    const size_t so = p.rf ? p.so : 0;
    ASSERT_LE(so + p.data.size(), field.size());
    for (size_t i = 0; i < p.data.size(); i++) {
        int& byte = field[so + i];
        if (byte >= 0) {
            EXPECT_EQ(byte, p.data[i]) << "sn " << p.sn << " byte " << so + i << " changed";
        }
        byte = p.data[i];
    }
}

uint32_t RlcAmTxOracle::OwedBytes() const {
    uint32_t n = 0;
    for (size_t i = sdu_idx_; i < sdus_.size(); i++)
        n += static_cast<uint32_t>(sdus_[i].size());
    // Only the SDU at the cursor can be partly sent, and sdu_off_ is 0 once all are sent, so this
    // cannot go below zero.
    return n - static_cast<uint32_t>(sdu_off_);
}

uint32_t RlcAmTxOracle::OwedSdus() const {
    return static_cast<uint32_t>(sdus_.size() - sdu_idx_);
}

// In ascending SN order, not in the order of sending: 62, 63, 0 comes back as 0, 62, 63.
std::vector<uint16_t> RlcAmTxOracle::SentSns() const {
    std::vector<uint16_t> sns;
    for (const auto& kv : stored_)
        sns.push_back(kv.first);
    return sns;
}

size_t RlcAmTxOracle::DataFieldSize(uint16_t sn) const {
    auto it = stored_.find(sn);
    return it != stored_.end() ? it->second.data.size() : 0;
}

int RlcAmTxOracle::CheckRebuilt() const {
    int complete = 0;
    for (const auto& kv : rebuilt_) {
        const std::vector<uint8_t>& sent = stored_.at(kv.first).data;
        bool whole = true;
        for (size_t i = 0; i < kv.second.size(); i++) {
            if (kv.second[i] < 0) {
                whole = false;
                break;
            }
            EXPECT_EQ(kv.second[i], sent[i]) << "sn " << kv.first << " byte " << i;
        }
        if (whole)
            complete++;
    }
    return complete;
}
