/*
 * Turns a list of missing SNs into the bits of a STATUS PDU and back. Writing has two steps: it
 * first counts bits to settle how many entries fit, then emits them through a BitWriter that only
 * moves its position when there is no buffer, so sizing and writing share one path. Reading pulls
 * fields through a BitReader and checks the bits left before each entry, as the reader itself has
 * no bounds check.
 */
#include "rlc_status_pdu_format.h"

#include <string.h>

namespace {

// Big-endian bit fields, most significant bit first.
class BitWriter {
public:
    BitWriter(uint8_t* buff) : buff_(buff) {}
    // A bit is set or cleared explicitly, so put works over old buffer content. With a null buffer
    // only pos_ moves.
    void put(uint32_t value, int width) {
        for (int i = width - 1; i >= 0; i--) {
            if (buff_ != nullptr) {
                uint8_t& byte = buff_[pos_ >> 3];
                const uint8_t bit = static_cast<uint8_t>(0x80u >> (pos_ & 7));
                byte = static_cast<uint8_t>((value >> i) & 1 ? byte | bit : byte & ~bit);
            }
            pos_++;
        }
    }
    // Sets bit at of the string already written.
    void set(int at) {
        if (buff_ != nullptr)
            buff_[at >> 3] = static_cast<uint8_t>(buff_[at >> 3] | (0x80u >> (at & 7)));
    }
    int pos() const { return pos_; }

private:
    uint8_t* buff_;
    int pos_ = 0;
};

class BitReader {
public:
    BitReader(const uint8_t* pdu, int len) : pdu_(pdu), bits_(len * 8) {}
    // The caller must know that width bits are left, since a read past the end is not caught here.
    uint32_t get(int width) {
        uint32_t v = 0;
        for (int i = 0; i < width; i++, pos_++)
            v = (v << 1) | ((pdu_[pos_ >> 3] >> (7 - (pos_ & 7))) & 1u);
        return v;
    }
    int left() const { return bits_ - pos_; }

private:
    const uint8_t* pdu_;
    int bits_;
    int pos_ = 0;
};

}  // namespace

// info is changed by a sizing call too: a second call with the same limit then finds only entries
// that fit and gives the same length.
int rlc_status_pdu_write(uint8_t* buff, int limit, rlc_am_status_pdu_info_t* info) {
    if (limit < RLC_STATUS_PDU_MIN_LENG)
        return 0;
    const int room = limit * 8;
    uint16_t kept = 0;
    int bits = RLC_STATUS_HEADER_BITS;
    uint16_t ack_sn = info->ack_sn;
    for (; kept < info->nack_cnt; kept++) {
        const int need =
            info->nack[kept].offset_exist ? RLC_STATUS_NACK_SO_BITS : RLC_STATUS_NACK_BITS;
        // With limit 4 there is room for 32 bits: the header and one plain entry take 27, a second
        // would need 39, so ACK_SN drops to the second entry's SN.
        if (bits + need > room) {
            ack_sn = info->nack[kept].nack_sn;
            break;
        }
        bits += need;
    }
    info->ack_sn = ack_sn;
    info->nack_cnt = kept;
    const int leng = (bits + 7) / 8;
    if (buff != nullptr)
        memset(buff, 0, static_cast<size_t>(leng));
    BitWriter w(buff);
    w.put(0, 4);  // D/C 0, CPT 000
    w.put(ack_sn, 10);
    int e1_at = w.pos();
    w.put(0, 1);
    for (uint16_t i = 0; i < kept; i++) {
        const rlc_am_status_pdu_nack_info_t& n = info->nack[i];
        // An entry's presence is announced by the E1 before it, written as 0 and raised only now;
        // the last E1 thus stays 0 and ends the list.
        w.set(e1_at);
        w.put(n.nack_sn, 10);
        e1_at = w.pos();
        w.put(0, 1);
        w.put(n.offset_exist ? 1 : 0, 1);
        if (n.offset_exist) {
            w.put(n.so_start, 15);
            w.put(n.so_end, 15);
        }
    }
    return leng;
}

int rlc_status_pdu_read(const uint8_t* pdu, int len, rlc_am_status_pdu_info_t* info,
                        rlc_status_pdu_read_stat_t* stat) {
    info->ack_sn = 0;
    info->nack_cnt = 0;
    *stat = rlc_status_pdu_read_stat_t{};
    if (pdu == nullptr || len < RLC_STATUS_PDU_MIN_LENG)
        return -1;
    BitReader r(pdu, len);
    r.get(4);
    const uint32_t ack_sn = r.get(10);
    if (ack_sn >= RLC_AM_SN_MOD)
        return -1;
    info->ack_sn = static_cast<uint16_t>(ack_sn);
    uint32_t e1 = r.get(1);
    uint64_t listed = 0;
    int16_t last_sn = -1;
    while (e1) {
        if (r.left() < RLC_STATUS_NACK_BITS) {
            // One more entry announced: whatever it names lies after the last one read.
            stat->cut_short = 1;
            // The SN wraps: after an entry for 63 the cut is at 0.
            stat->cut_sn = last_sn < 0 ? -1 : static_cast<int16_t>((last_sn + 1) % RLC_AM_SN_MOD);
            break;
        }
        const uint32_t sn = r.get(10);
        if (sn >= RLC_AM_SN_MOD)
            return -1;
        e1 = r.get(1);
        const uint32_t e2 = r.get(1);
        rlc_am_status_pdu_nack_info_t n = {static_cast<uint16_t>(sn), 0, 0, RLC_AM__SO_END};
        last_sn = static_cast<int16_t>(sn);
        if (e2) {
            if (r.left() < 30) {
                stat->cut_short = 1;
                stat->cut_sn = static_cast<int16_t>(sn);
                break;
            }
            n.offset_exist = 1;
            n.so_start = static_cast<uint16_t>(r.get(15));
            n.so_end = static_cast<uint16_t>(r.get(15));
            // Kept, so that the PDU still counts as missing; no range is taken from it.
            if (n.so_end < n.so_start)
                stat->bad_range++;
        }
        // One bit per SN in 64 bits; the checks above keep sn below 64. As a repeat is not stored,
        // nack cannot overflow.
        const uint64_t bit = 1ull << sn;
        if (listed & bit) {
            stat->repeated++;
            continue;
        }
        listed |= bit;
        info->nack[info->nack_cnt++] = n;
    }
    return 0;
}
