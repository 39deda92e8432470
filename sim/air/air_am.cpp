/*
 * Keeps one acknowledged-mode link with a sending and a receiving half that share little but the
 * STATUS exchange. SDUs queued by Send are cut and packed by Pull into PDUs, which stay in tx_
 * until ReceiveStatus frees them or queues them for retransmission. Received data PDUs are
 * gathered in rx_ by SN and byte, and Reassemble turns them into SDUs once VR(R) reaches them. A
 * received poll sets a flag that makes the next large enough Pull return a STATUS PDU. Tick must
 * be called regularly, as it alone recovers from a lost poll or answer.
 */
#include "air_am.h"

#include <stddef.h>

#include <algorithm>

#include "rlc_amd_pdu_format.h"
#include "rlc_status_pdu_format.h"

namespace {

constexpr int kSnMod = RLC_AM_SN_MOD;
constexpr int kWindow = RLC_AM_WINDOW_SIZE;

// The pieces, out of the elements from offset so of a data field, that fit data_room bytes of
// data and LI fields: their lengths. elems: the element lengths; stop: the last byte usable.
std::vector<uint16_t> fit_pieces(const std::vector<uint16_t>& elems, int so, int stop,
                                 int data_room) {
    // Example: elements 10 and 20 with so 4, stop 29 and room 16. The first piece is the 6 bytes
    // from 4 to 9. If its LI costs 2 bytes, 8 are left, so the second piece is 8 of the 20 and the
    // loop ends there.
    std::vector<uint16_t> pieces;
    int start = 0;
    int used = 0;
    for (uint16_t len : elems) {
        const int end = start + len;  // one past the element
        if (end <= so) {
            start = end;
            continue;
        }
        const int from = std::max(so, start);
        // stop is inclusive, hence the + 1. An element starting beyond it gives a rest of zero or
        // less, which ends the loop.
        const int rest = std::min(end, stop + 1) - from;
        if (rest <= 0)
            break;
        // Another piece needs an LI field for the one before it, which an LI must be able to
        // carry.
        int extra = 0;
        if (!pieces.empty()) {
            if (pieces.back() > RLC_AM_MAX_LI)
                break;
            extra = rlc_amd_pdu_li_bytes(static_cast<int>(pieces.size()));
        }
        // An LI without at least one data byte after it would be useless, so the loop ends when
        // nothing is left for data.
        const int avail = data_room - used - extra;
        if (avail <= 0)
            break;
        const int take = std::min(rest, avail);
        pieces.push_back(static_cast<uint16_t>(take));
        used += take + extra;
        // A piece cut short by the room must be the last one, because the data has to stay
        // contiguous.
        if (take < rest)
            break;
        start = end;
    }
    return pieces;
}

int sum_of(const std::vector<uint16_t>& v) {
    int n = 0;
    for (uint16_t x : v)
        n += x;
    return n;
}

}  // namespace

AirAm::AirAm(const AirAmConfig& config) : config_(config) {}

void AirAm::Send(std::vector<uint8_t> sdu) {
    if (!sdu.empty())
        sdus_.push_back(std::move(sdu));
}

bool AirAm::HasData() const {
    // The window holds back new data alone. A STATUS PDU or a retransmission can go even when 32
    // PDUs are outstanding.
    return status_needed_ || !retx_q_.empty() || (!sdus_.empty() && Outstanding() < kWindow);
}

uint32_t AirAm::PendingBytes() const {
    // An estimate: two bytes are allowed for each SN between VR(R) and VR(H), whether received or
    // not. The 4 and 2 added below are likewise flat allowances for headers.
    uint32_t n = status_needed_ ? RLC_STATUS_PDU_MIN_LENG + 2 * Offset(vr_h_, vr_r_) : 0;
    for (const Retx& r : retx_q_)
        n += static_cast<uint32_t>(r.so_end - r.so_start + 1) + 4;
    for (size_t i = 0; i < sdus_.size(); i++)
        n += static_cast<uint32_t>(sdus_[i].size() - (i == 0 ? sdu_pos_ : 0)) + 2;
    return n;
}

int AirAm::Outstanding() const {
    return Offset(vt_s_, vt_a_);
}

std::vector<uint8_t> AirAm::Pull(int room) {
    // When a STATUS PDU is due but does not fit, the result is empty and the room is used for
    // data; the STATUS stays pending.
    std::vector<uint8_t> pdu = PullStatus(room);
    if (!pdu.empty())
        return pdu;
    if (!retx_q_.empty())
        return PullRetx(room);
    return PullNew(room);
}

std::vector<uint8_t> AirAm::Write(uint16_t sn, uint8_t rf, uint8_t fi, uint8_t lsf, uint16_t so,
                                  const std::vector<uint16_t>& pieces, const uint8_t* data) {
    rlc_amd_pdu_hdr_t hdr{};
    hdr.rf = rf;
    hdr.fi = fi;
    hdr.e = pieces.size() > 1 ? 1 : 0;
    hdr.sn = sn;
    hdr.lsf = lsf;
    hdr.so = so;
    // The last piece gets no LI, since its length is what remains of the PDU. Pieces of 5, 7 and 9
    // bytes carry the LIs 5 and 7.
    const int lis = static_cast<int>(pieces.size()) - 1;
    const int head = rlc_amd_pdu_header_size(rf) + rlc_amd_pdu_li_part_size(lis);
    std::vector<uint8_t> pdu(static_cast<size_t>(head + sum_of(pieces)), 0);
    const int h = rlc_amd_pdu_write_header(pdu.data(), &hdr);
    for (int i = 0; i < lis; i++)
        rlc_amd_pdu_write_li(pdu.data() + h, i, pieces[static_cast<size_t>(i)], i + 1 < lis);
    std::copy(data, data + sum_of(pieces), pdu.begin() + head);
    return pdu;
}

uint8_t AirAm::PollBit(bool is_new, uint32_t bytes) {
    // Only new PDUs advance the counters. A retransmission polls when a poll is pending, the
    // queues are empty or the window is full.
    if (is_new) {
        pdu_without_poll_++;
        byte_without_poll_ += bytes;
    }
    const bool last = retx_q_.empty() && sdus_.empty();
    const bool stalled = Outstanding() >= kWindow;
    const bool p = poll_pending_ || last || stalled ||
                   (is_new && (pdu_without_poll_ >= config_.poll_pdu ||
                               byte_without_poll_ >= static_cast<uint32_t>(config_.poll_byte)));
    if (!p)
        return 0;
    pdu_without_poll_ = 0;
    byte_without_poll_ = 0;
    poll_pending_ = false;
    // The highest SN sent so far, which need not be the PDU carrying the poll. Adding kSnMod keeps
    // the value from going negative: with vt_s_ at 0 it gives 63.
    poll_sn_ = (vt_s_ + kSnMod - 1) % kSnMod;
    poll_timer_ = config_.t_poll_retransmit > 0 ? config_.t_poll_retransmit : -1;
    return 1;
}

std::vector<uint8_t> AirAm::PullNew(int room) {
    const int data_room = room - rlc_amd_pdu_header_size(0);
    if (sdus_.empty() || Outstanding() >= kWindow || data_room < 1)
        return {};
    // The elements on offer: the rest of the first SDU, then whole SDUs.
    std::vector<uint16_t> offer;
    for (size_t i = 0; i < sdus_.size() && offer.size() < 64; i++)
        offer.push_back(static_cast<uint16_t>(sdus_[i].size() - (i == 0 ? sdu_pos_ : 0)));
    // The field is limited to RLC_AM__SO_END bytes, the same limit ReceiveData enforces, so the
    // highest byte offset stays below that value.
    const int stop = std::min(sum_of(offer), static_cast<int>(RLC_AM__SO_END)) - 1;
    const std::vector<uint16_t> pieces = fit_pieces(offer, 0, stop, data_room);
    if (pieces.empty())
        return {};
    const uint16_t sn = vt_s_;
    // The slot is free to reuse: the window is half the SN space, so an SN comes round again only
    // after its earlier PDU has left the window.
    TxPdu& t = tx_[sn];
    t = TxPdu{};
    t.used = true;
    // Value 2 means that the first byte continues an SDU, and value 1, added below, that the last
    // byte does not end one. An SDU of 100 bytes sent as 60 and 40 gives fi 1 and then fi 2.
    t.fi = sdu_pos_ > 0 ? 2 : 0;
    for (uint16_t len : pieces) {
        const std::vector<uint8_t>& sdu = sdus_.front();
        t.data.insert(t.data.end(), sdu.begin() + static_cast<std::ptrdiff_t>(sdu_pos_),
                      sdu.begin() + static_cast<std::ptrdiff_t>(sdu_pos_ + len));
        sdu_pos_ += len;
        const bool ends = sdu_pos_ == sdu.size();
        t.elems.push_back(TxElem{len, ends});
        if (ends) {
            t.sdus_ending++;
            sdus_.pop_front();
            sdu_pos_ = 0;
        } else {
            t.fi |= 1;
        }
    }
    vt_s_ = static_cast<uint16_t>((vt_s_ + 1) % kSnMod);
    new_pdus_++;
    std::vector<uint8_t> pdu = Write(sn, 0, t.fi, 0, 0, pieces, t.data.data());
    // Asked after the SDUs were taken and vt_s_ has moved, so that the tests for empty queues and
    // a full window count this PDU too. The bit is therefore set in the finished header.
    if (PollBit(true, static_cast<uint32_t>(t.data.size())))
        pdu[0] |= 0x20;
    return pdu;
}

std::vector<uint8_t> AirAm::PullRetx(int room) {
    // Ranges whose PDU has been acknowledged or given up since they were queued are skipped.
    while (!retx_q_.empty() && !tx_[retx_q_.front().sn].used)
        retx_q_.pop_front();
    if (retx_q_.empty())
        return PullNew(room);
    Retx& r = retx_q_.front();
    TxPdu& t = tx_[r.sn];
    const int size = static_cast<int>(t.data.size());
    const int end = std::min(static_cast<int>(r.so_end), size - 1);
    std::vector<uint16_t> lens;
    for (const TxElem& e : t.elems)
        lens.push_back(e.len);
    std::vector<uint8_t> pdu;
    const int whole = rlc_amd_pdu_header_size(0) +
                      rlc_amd_pdu_li_part_size(static_cast<int>(lens.size()) - 1) + size;
    // The original form is used only when the range covers the whole data field and the PDU fits;
    // otherwise the range goes out as segments.
    if (r.so_start == 0 && end == size - 1 && whole <= room) {
        pdu = Write(r.sn, 0, t.fi, 0, 0, lens, t.data.data());
        retx_q_.pop_front();
    } else {
        const int so = r.so_start;
        const std::vector<uint16_t> pieces =
            fit_pieces(lens, so, end, room - rlc_amd_pdu_header_size(1));
        // The range stays queued and waits for a grant with more room.
        if (pieces.empty())
            return {};
        const int seg_end = so + sum_of(pieces) - 1;
        // Where the segment's first and last bytes fall among the elements.
        bool begins = false, ends = false;
        int start = 0;
        for (size_t k = 0; k < t.elems.size(); k++) {
            // A segment starting on an element boundary begins an SDU, except at element 0, where
            // the PDU's own fi tells whether that element was a continuation.
            if (start == so)
                begins = k > 0 || (t.fi & 2) == 0;
            start += t.elems[k].len;
            if (start - 1 == seg_end)
                ends = t.elems[k].ends_sdu;
        }
        const uint8_t fi = static_cast<uint8_t>((begins ? 0 : 2) | (ends ? 0 : 1));
        // lsf is set when the segment holds the last byte of the original data field, which tells
        // the receiver the full size.
        pdu = Write(r.sn, 1, fi, seg_end == size - 1 ? 1 : 0, static_cast<uint16_t>(so), pieces,
                    t.data.data() + so);
        // The queue entry remembers the progress: for a range of 0 to 99, a segment of 60 bytes
        // leaves 60 to 99 for the next grant.
        r.so_start = static_cast<uint16_t>(seg_end + 1);
        if (seg_end >= end)
            retx_q_.pop_front();
    }
    retx_pdus_++;
    if (PollBit(false, 0))
        pdu[0] |= 0x20;
    return pdu;
}

void AirAm::QueueRetx(uint16_t sn, uint16_t so_start, uint16_t so_end) {
    TxPdu& t = tx_[sn];
    if (!t.used)
        return;
    const int size = static_cast<int>(t.data.size());
    // Turns the open end RLC_AM__SO_END into a real offset, for example 49 for a PDU with 50 data
    // bytes.
    const uint16_t end = static_cast<uint16_t>(std::min(static_cast<int>(so_end), size - 1));
    if (so_start > end)
        return;
    retx_q_.push_back(Retx{sn, so_start, end});
}

std::vector<uint8_t> AirAm::PullStatus(int room) {
    if (!status_needed_ || room < RLC_STATUS_PDU_MIN_LENG)
        return {};
    rlc_am_status_pdu_info_t info{};
    info.ack_sn = vr_h_;
    // Lists each gap below ACK_SN. With VR(R) 3, VR(H) 6 and only SN 4 complete, the result is
    // NACKs for 3 and 5 and ACK_SN 6. A partly received PDU is asked for whole.
    for (uint16_t sn = vr_r_; sn != vr_h_; sn = static_cast<uint16_t>((sn + 1) % kSnMod)) {
        if (rx_[sn].complete)
            continue;
        rlc_am_status_pdu_nack_info_t& n = info.nack[info.nack_cnt++];
        n.nack_sn = sn;
        n.offset_exist = 0;
        n.so_start = 0;
        n.so_end = RLC_AM__SO_END;
    }
    std::vector<uint8_t> pdu(RLC_STATUS_PDU_MAX_LENG, 0);
    const int n = rlc_status_pdu_write(pdu.data(), std::min(room, RLC_STATUS_PDU_MAX_LENG), &info);
    if (n <= 0)
        return {};
    pdu.resize(static_cast<size_t>(n));
    // Cleared only once a PDU has been written, so a failed write leaves the request standing.
    status_needed_ = false;
    status_sent_++;
    return pdu;
}

void AirAm::Tick() {
    // A timer set to 40 runs out on the fortieth tick; -1 means stopped and is left alone.
    if (poll_timer_ < 0 || --poll_timer_ > 0)
        return;
    poll_timer_ = -1;
    poll_timeouts_++;
    if (Outstanding() == 0)
        return;
    // The poll or its answer was lost: the next PDU polls again, and with nothing else to send
    // the polled PDU (or the oldest unacknowledged one) goes again.
    poll_pending_ = true;
    // With a retransmission queued, or new data that the window lets through, that PDU carries the
    // poll and nothing needs to be sent again for it.
    if (retx_q_.empty() && (sdus_.empty() || Outstanding() >= kWindow)) {
        const uint16_t sn =
            poll_sn_ >= 0 && tx_[poll_sn_].used ? static_cast<uint16_t>(poll_sn_) : vt_a_;
        if (++tx_[sn].retx_cnt > config_.max_retx) {
            given_up_++;
            // Freeing the slot and moving VT(A) past it keeps a PDU that was given up from
            // blocking the window for good.
            tx_[sn] = TxPdu{};
            while (vt_a_ != vt_s_ && !tx_[vt_a_].used)
                vt_a_ = static_cast<uint16_t>((vt_a_ + 1) % kSnMod);
            return;
        }
        QueueRetx(sn, 0, RLC_AM__SO_END);
    }
}

bool AirAm::Receive(const uint8_t* pdu, int len) {
    const bool ok =
        len > 0 && (rlc_am_is_data_pdu(pdu) ? ReceiveData(pdu, len) : ReceiveStatus(pdu, len));
    if (!ok)
        bad_pdus_++;
    return ok;
}

bool AirAm::ReceiveStatus(const uint8_t* pdu, int len) {
    rlc_am_status_pdu_info_t info{};
    rlc_status_pdu_read_stat_t stat{};
    if (rlc_status_pdu_read(pdu, len, &info, &stat) != 0)
        return false;
    status_received_++;
    // The distance is taken modulo 64. With VT(A) 5 and VT(S) 10, an ACK_SN of 4 gives 63, more
    // than the 5 outstanding, and is ignored below.
    const int acked = Offset(info.ack_sn, vt_a_);
    if (acked > Outstanding())
        return true;  // ACK_SN beyond what was sent: an old or stray STATUS, ignored
    // The timer stops once ACK_SN lies past the polled SN. A NACK of that SN is an answer to the
    // poll as well.
    if (poll_sn_ >= 0 && Offset(static_cast<uint16_t>(poll_sn_), vt_a_) < acked)
        poll_timer_ = -1;
    for (int k = 0; k < acked; k++) {
        const uint16_t sn = static_cast<uint16_t>((vt_a_ + k) % kSnMod);
        TxPdu& t = tx_[sn];
        if (!t.used)
            continue;
        // A NACK of data still queued to go again is no new retransmission.
        const size_t queued = retx_q_.size();
        // Old ranges of this SN are replaced by what the peer reports now, so bytes that have
        // arrived meanwhile are not sent again.
        retx_q_.erase(std::remove_if(retx_q_.begin(), retx_q_.end(),
                                     [&](const Retx& r) { return r.sn == sn; }),
                      retx_q_.end());
        const bool was_queued = retx_q_.size() != queued;
        bool nacked = false;
        for (int i = 0; i < info.nack_cnt; i++) {
            const rlc_am_status_pdu_nack_info_t& n = info.nack[i];
            if (n.nack_sn != sn)
                continue;
            // Several NACKs of one SN count as one retransmission. Past the limit the loop ends
            // with nacked still false, and the PDU is given up and freed below.
            if (!nacked && !was_queued && ++t.retx_cnt > config_.max_retx)
                break;
            nacked = true;
            QueueRetx(sn, n.offset_exist ? n.so_start : 0,
                      n.offset_exist ? n.so_end : RLC_AM__SO_END);
        }
        if (nacked)
            continue;
        if (t.retx_cnt > config_.max_retx)
            given_up_++;
        else
            sdus_acked_ += t.sdus_ending;
        t = TxPdu{};
    }
    // VT(A) stops at the oldest PDU still held. If 5 is NACKed while 6 and 7 are acknowledged, it
    // stays at 5 and jumps to 8 once 5 is freed.
    while (vt_a_ != vt_s_ && !tx_[vt_a_].used)
        vt_a_ = static_cast<uint16_t>((vt_a_ + 1) % kSnMod);
    return true;
}

bool AirAm::ReceiveData(const uint8_t* pdu, int len) {
    rlc_amd_pdu_hdr_t hdr{};
    const int h = rlc_amd_pdu_read_header(pdu, len, &hdr);
    if (h < 0 || hdr.sn >= kSnMod)
        return false;
    int left = len - h;
    std::vector<uint16_t> lis;
    for (bool more = hdr.e != 0; more;) {
        // The size of the next LI is checked before it is read, so a truncated PDU is refused and
        // not read past its end.
        const int need = rlc_amd_pdu_li_bytes(static_cast<int>(lis.size()) + 1);
        if (left < need)
            return false;
        const uint16_t li = rlc_amd_pdu_read_li(pdu + h, static_cast<int>(lis.size()), &more);
        left -= need;
        if (li == 0)
            return false;
        lis.push_back(li);
    }
    const int so = hdr.so;
    const int data_len = left;
    // The last element has no LI and needs at least one byte, so LIs adding up to the whole data
    // length are refused.
    if (data_len - sum_of(lis) < 1 || so + data_len > RLC_AM__SO_END)
        return false;
    const uint8_t* data = pdu + (len - data_len);
    // Set before the duplicate check, because a peer that lost the STATUS polls again with data
    // already held and still needs an answer.
    if (hdr.p)
        status_needed_ = true;
    const uint16_t sn = hdr.sn;
    RxPdu& r = rx_[sn];
    // An SN just below VR(R) wraps to a large offset, for example 63 for SN 9 with VR(R) 10, so
    // old PDUs fall outside the window and count as duplicates.
    if (Offset(sn, vr_r_) >= kWindow || r.complete) {
        duplicates_++;
        return true;
    }
    const size_t end = static_cast<size_t>(so + data_len);
    // Segments can come in any order, so the buffers grow to the furthest byte seen and have marks
    // which bytes are real.
    if (r.data.size() < end) {
        r.data.resize(end, 0);
        r.have.resize(end, false);
        r.sdu_end.resize(end, false);
    }
    int fresh = 0;
    for (size_t i = static_cast<size_t>(so); i < end; i++) {
        if (r.have[i])
            continue;
        r.have[i] = true;
        r.data[i] = data[i - static_cast<size_t>(so)];
        fresh++;
    }
    if (fresh == 0) {
        duplicates_++;
        return true;
    }
    r.used = true;
    int at = so;
    for (uint16_t li : lis) {
        // LIs are lengths, so the ends add up: a segment at 10 with LIs 5 and 7 has SDUs ending at
        // bytes 14 and 21.
        at += li;
        r.sdu_end[static_cast<size_t>(at - 1)] = true;
    }
    if ((hdr.fi & 1) == 0)
        r.sdu_end[end - 1] = true;
    // A segment that begins an SDU also shows that the byte before it ended one, even if that byte
    // has not arrived yet.
    if (so > 0 && (hdr.fi & 2) == 0)
        r.sdu_end[static_cast<size_t>(so - 1)] = true;
    if (so == 0)
        r.first_cont = (hdr.fi & 2) != 0;
    // Only a whole PDU or the last segment reveals where the data field ends; until then size
    // stays -1 and the PDU cannot be complete.
    if (!hdr.rf || hdr.lsf) {
        r.size = static_cast<int>(end);
        r.last_cont = (hdr.fi & 1) != 0;
    }
    // VR(H) moves only for an SN at or above it: with VR(H) 5, SN 5 makes it 6 and SN 4 leaves it.
    if (Offset(sn, vr_r_) >= Offset(vr_h_, vr_r_))
        vr_h_ = static_cast<uint16_t>((sn + 1) % kSnMod);
    if (r.size > 0 && static_cast<size_t>(r.size) <= r.have.size())
        r.complete = std::all_of(r.have.begin(), r.have.begin() + r.size, [](bool b) { return b; });
    // Stops at the first incomplete SN, so later PDUs wait in rx_ and SDUs come out in order.
    while (rx_[vr_r_].complete) {
        Reassemble(rx_[vr_r_]);
        rx_[vr_r_] = RxPdu{};
        vr_r_ = static_cast<uint16_t>((vr_r_ + 1) % kSnMod);
    }
    return true;
}

void AirAm::Reassemble(RxPdu& r) {
    const size_t size = static_cast<size_t>(r.size);
    r.sdu_end[size - 1] = !r.last_cont;
    // keep: the bytes belong to an SDU whose start was received.
    bool keep;
    if (!r.first_cont) {
        if (in_sdu_)
            pieces_dropped_++;  // the rest of the SDU in progress never came
        partial_.clear();
        keep = true;
    } else {
        // A continuation is worth keeping only when the earlier part of its SDU is held in
        // partial_.
        keep = in_sdu_;
        if (!keep)
            pieces_dropped_++;
    }
    for (size_t i = 0; i < size; i++) {
        if (keep)
            partial_.push_back(r.data[i]);
        if (!r.sdu_end[i])
            continue;
        if (keep) {
            delivered_.push_back(std::move(partial_));
            sdus_delivered_++;
        }
        // partial_ may just have been moved from, and clearing it gives it a known empty state for
        // the next SDU.
        partial_.clear();
        // The byte after an SDU's end starts a new SDU, so collecting resumes here even if the
        // leading piece was dropped.
        keep = true;
    }
    in_sdu_ = r.last_cont && keep;
    if (!in_sdu_)
        partial_.clear();
}

std::vector<std::vector<uint8_t>> AirAm::TakeSdus() {
    std::vector<std::vector<uint8_t>> out;
    // The swap leaves delivered_ empty, so each SDU is handed out once; an SDU still being built
    // in partial_ is not affected.
    out.swap(delivered_);
    return out;
}
