/*
 * Packs and unpacks the downlink control message as a bit stream: an acknowledgement bitmap of one
 * bit per channel, then tagged items, then an end tag. Encode writes DCI0s, DCI1s and L1 commands
 * in that order while they fit, and records in the encoded_ members how many went in. Decode reads
 * items by tag until the end tag. Field widths depend on num_ch, which the stream does not carry,
 * so both sides must use the same value. The writer, the reader and the size functions must change
 * together, since Encode's space check relies on those sizes.
 */
#include "cch_format.h"

#include <string.h>

#include "mw_bit_operation.h"

namespace {

constexpr int TAG_BITS = 2;
// Comes to 19 bits; the allocation fields and any TPC are added on top.
constexpr int DCI_HEAD_BITS = TAG_BITS + 10 + 1 + 1 + 1 + 4;  // tag, rnti, pid, ndi, sv, mcs
constexpr int TPC_BITS = 4;
constexpr int CMD_TYPE_BITS = 2;
constexpr int OTHER_CMD_BITS = 12;
constexpr int CQI_ACK_BITS = 4 + 6;

// One channel sends a single 2-bit code; more channels send a 2-bit start and a 2-bit size.
int rb_bits(int num_ch) {
    return num_ch == 1 ? 2 : 4;
}

// Width of each of the two channel fields (0: none are sent).
int car_field_bits(int num_ch) {
    if (num_ch <= 1)
        return 0;
    // Each field must hold 0 to num_ch - 1: one bit does for 2 channels, two bits for 4, and 5 or
    // 6 need three.
    if (num_ch == 2)
        return 1;
    if (num_ch <= 4)
        return 2;
    return 3;
}

// The one-channel allocation code: the three allocations that fill the four blocks.
uint32_t single_channel_rb_code(uint8_t start_rb, uint8_t size_rb) {
    if (start_rb == 0 && size_rb == 4)
        return 1;
    if (start_rb == 1 && size_rb == 3)
        return 2;
    if (start_rb == 2 && size_rb == 2)
        return 3;
    // Any other allocation becomes code 0, which the reader turns into start 0 and size 0.
    return 0;
}

// Appends fields at a running bit position without checking for the buffer's end; Encode has to
// check the room before each item.
class CchWriter {
public:
    CchWriter(uint8_t* ptr, uint32_t pos) : ptr_(ptr), pos_(pos) {}
    void Put(uint32_t val, int len) {
        pack32(val, ptr_, pos_, len);
        pos_ += static_cast<uint32_t>(len);
    }
    uint32_t Pos() const { return pos_; }

private:
    uint8_t* ptr_;
    uint32_t pos_;
};

void put_dci_common(CchWriter& w, int num_ch, uint8_t tag, uint16_t rnti, uint8_t pid, uint8_t ndi,
                    uint8_t sv, uint8_t mcs, uint8_t start_car, uint8_t size_car, uint8_t start_rb,
                    uint8_t size_rb) {
    w.Put(tag, TAG_BITS);
    w.Put(rnti, 10);
    w.Put(pid, 1);
    w.Put(ndi, 1);
    w.Put(sv, 1);
    w.Put(mcs, 4);
    if (num_ch == 1) {
        w.Put(single_channel_rb_code(start_rb, size_rb), 2);
    } else {
        w.Put(start_rb, 2);
        // Sizes 1 to 4 are stored as 0 to 3 to fit two bits; a size of 0 has no code.
        w.Put(static_cast<uint8_t>(size_rb - 1), 2);
    }
    const int cb = car_field_bits(num_ch);
    if (cb) {
        w.Put(start_car, cb);
        w.Put(static_cast<uint8_t>(size_car - 1), cb);
    }
}

// Reads fields in the order put_dci_common and Encode write them; past the end every field
// reads 0 and the reader is marked spent.
class CchReader {
public:
    CchReader(const uint8_t* base, uint32_t pos, uint32_t end)
        : base_(base), pos_(pos), end_(end) {}
    uint32_t Get(int len) {
        // A zero-width field is no read at all, so get_dci_common may ask for absent channel
        // fields without marking the reader spent.
        if (len == 0)
            return 0;
        if (pos_ + static_cast<uint32_t>(len) > end_) {
            spent_ = true;
            // Moving to the end makes every later non-empty read fail too, so one check after
            // several reads is enough.
            pos_ = end_;
            return 0;
        }
        const uint32_t v = unpack32(base_, pos_, len);
        pos_ += static_cast<uint32_t>(len);
        return v;
    }
    bool Spent() const { return spent_; }

private:
    const uint8_t* base_;
    uint32_t pos_;
    uint32_t end_;
    bool spent_ = false;
};

// The allocation a one-channel code stands for (code 0: none of the three).
void single_channel_rb(uint32_t code, uint8_t& start_rb, uint8_t& size_rb) {
    static const uint8_t kStart[4] = {0, 0, 1, 2};
    static const uint8_t kSize[4] = {0, 4, 3, 2};
    start_rb = kStart[code & 3];
    size_rb = kSize[code & 3];
}

// Serves both DCI types through their common field names. The tag has already been read by Decode,
// and a DCI0's TPC is left for it to read next.
template <typename Dci>
void get_dci_common(CchReader& r, int num_ch, Dci& d) {
    d.rnti = static_cast<uint16_t>(r.Get(10));
    d.pid = static_cast<uint8_t>(r.Get(1));
    d.ndi = static_cast<uint8_t>(r.Get(1));
    d.sv = static_cast<uint8_t>(r.Get(1));
    d.mcs = static_cast<uint8_t>(r.Get(4));
    if (num_ch == 1) {
        single_channel_rb(r.Get(2), d.start_rb, d.size_rb);
    } else {
        d.start_rb = static_cast<uint8_t>(r.Get(2));
        d.size_rb = static_cast<uint8_t>(r.Get(2) + 1);
    }
    const int cb = car_field_bits(num_ch);
    d.start_car = static_cast<uint8_t>(r.Get(cb));
    // With one channel nothing was sent, and the size is 1 by definition.
    d.size_car = static_cast<uint8_t>(cb ? r.Get(cb) + 1 : 1);
}

int min_int(int a, int b) {
    return a < b ? a : b;
}

}  // namespace

MainlinkCCH::MainlinkCCH()
    : ack(0),
      num_dci0(0),
      num_dci1(0),
      num_l1cmd(0),
      num_cqi_ack(0),
      encoded_dci0(0),
      encoded_dci1(0),
      encoded_l1cmd(0),
      encoded_cqi_ack(0),
      encoded_bits(0) {
    memset(dci0, 0, sizeof(dci0));
    memset(dci1, 0, sizeof(dci1));
    memset(l1cmd, 0, sizeof(l1cmd));
    memset(cqi_ack, 0, sizeof(cqi_ack));
}

// For 4 channels: 19 + 4 + 2 * 2 + 4 = 31 bits.
int MainlinkCCH::Dci0Bits(int num_ch) {
    return DCI_HEAD_BITS + rb_bits(num_ch) + 2 * car_field_bits(num_ch) + TPC_BITS;
}

int MainlinkCCH::Dci1Bits(int num_ch) {
    return DCI_HEAD_BITS + rb_bits(num_ch) + 2 * car_field_bits(num_ch);
}

// The width limits how many acknowledgements one command can announce: 3, 7 or 15.
int MainlinkCCH::CqiAckCountBits(int num_ch) {
    if (num_ch <= 2)
        return 2;
    if (num_ch <= 4)
        return 3;
    return 4;
}

// With k = 0 this is the size of the command's head alone: 6 bits for 2 channels, and 36 with
// three acknowledgements.
int MainlinkCCH::CqiAckCmdBits(int num_ch, int k) {
    return TAG_BITS + CMD_TYPE_BITS + CqiAckCountBits(num_ch) + CQI_ACK_BITS * k;
}

// Returns 0 even when items were left out for lack of room, so a caller must compare the encoded_
// counts with its own. -1 means bad arguments or no room for the bitmap and end tag, and nothing
// is written.
int MainlinkCCH::Encode(uint8_t* ptr, int pos, int num_ch, int buff_bytes) {
    encoded_dci0 = encoded_dci1 = encoded_l1cmd = encoded_cqi_ack = 0;
    encoded_bits = 0;
    if (!ptr || pos < 0 || buff_bytes <= 0 || num_ch < 1 || num_ch > 6)
        return -1;
    // The buffer's 4-byte-aligned base with the misalignment added to the bit position: the
    // same bits whatever the address.
    const uintptr_t mis = reinterpret_cast<uintptr_t>(ptr) & 3u;
    uint8_t* base = ptr - mis;
    // With an address 3 past a multiple of 4 and pos 0, base lies 3 bytes back and start is 24,
    // which is again the first bit of ptr.
    const int64_t start = static_cast<int64_t>(pos) + 8 * static_cast<int64_t>(mis);
    const int64_t end = 8 * (static_cast<int64_t>(buff_bytes) + static_cast<int64_t>(mis));
    // Room for items once the bitmap and the end tag are accounted for.
    int64_t room = end - start - num_ch - TAG_BITS;
    if (room < 0)
        return -1;

    CchWriter w(base, static_cast<uint32_t>(start));
    // Masked so that bits of ack above num_ch cannot enter the stream.
    w.Put(ack & ((1u << num_ch) - 1u), num_ch);

    // Limits the count to the array, as the caller sets num_dci0 freely.
    const int n_dci0 = min_int(num_dci0, CCH_MAX_DCI);
    for (int i = 0; i < n_dci0 && room >= Dci0Bits(num_ch); ++i) {
        const _dci0& d = dci0[i];
        put_dci_common(w, num_ch, CCH_TAG_DCI0, d.rnti, d.pid, d.ndi, d.sv, d.mcs, d.start_car,
                       d.size_car, d.start_rb, d.size_rb);
        w.Put(d.tpc, TPC_BITS);
        room -= Dci0Bits(num_ch);
        ++encoded_dci0;
    }

    const int n_dci1 = min_int(num_dci1, CCH_MAX_DCI);
    // Tried even if a DCI0 was left out: with 4 channels and 28 bits left, a DCI0 of 31 does not
    // fit but a DCI1 of 27 does.
    for (int i = 0; i < n_dci1 && room >= Dci1Bits(num_ch); ++i) {
        const _dci1& d = dci1[i];
        put_dci_common(w, num_ch, CCH_TAG_DCI1, d.rnti, d.pid, d.ndi, d.sv, d.mcs, d.start_car,
                       d.size_car, d.start_rb, d.size_rb);
        room -= Dci1Bits(num_ch);
        ++encoded_dci1;
    }

    // The acknowledgements are handed out in order to the CQI-ACK commands; a count never
    // exceeds what its field can say.
    const int n_acks = min_int(num_cqi_ack, CCH_MAX_CQI_ACK);
    const int count_bits = CqiAckCountBits(num_ch);
    const int count_max = min_int((1 << count_bits) - 1, CCH_MAX_CQI_ACK);
    int next_ack = 0;
    const int n_cmd = min_int(num_l1cmd, CCH_MAX_L1CMD);
    for (int i = 0; i < n_cmd; ++i) {
        const _l1_cmd& c = l1cmd[i];
        if (c.cmd_type == CCH_L1CMD_CQI_ACK) {
            const int head = CqiAckCmdBits(num_ch, 0);
            if (room < head)
                break;
            // With 2 channels, five acknowledgements and two such commands, the first takes 3 and
            // the second 2, provided the array limit and the room allow it.
            const int wanted = min_int(n_acks - next_ack, count_max);
            const int fit = static_cast<int>(
                min_int(static_cast<int>((room - head) / CQI_ACK_BITS), CCH_MAX_CQI_ACK));
            const int k = min_int(wanted, fit);
            // Stops when acknowledgements are waiting but not one fits. With none waiting, the
            // command is still sent with count 0.
            if (wanted > 0 && k == 0)
                break;
            w.Put(CCH_TAG_L1CMD, TAG_BITS);
            w.Put(c.cmd_type, CMD_TYPE_BITS);
            w.Put(static_cast<uint32_t>(k), count_bits);
            for (int a = 0; a < k; ++a) {
                w.Put(cqi_ack[next_ack + a].idx, 4);
                w.Put(cqi_ack[next_ack + a].ta_tpc, 6);
            }
            next_ack += k;
            room -= CqiAckCmdBits(num_ch, k);
        } else {
            const int bits = TAG_BITS + CMD_TYPE_BITS + OTHER_CMD_BITS;
            // Ends the loop instead of trying later commands, so encoded_l1cmd always counts an
            // unbroken run from the first.
            if (room < bits)
                break;
            w.Put(CCH_TAG_L1CMD, TAG_BITS);
            w.Put(c.cmd_type, CMD_TYPE_BITS);
            w.Put(0, OTHER_CMD_BITS);
            room -= bits;
        }
        ++encoded_l1cmd;
    }
    encoded_cqi_ack = static_cast<uint8_t>(next_ack);

    // Fits in every case, because its two bits were taken off room at the start.
    w.Put(CCH_TAG_END, TAG_BITS);
    encoded_bits = static_cast<int32_t>(w.Pos() - static_cast<uint32_t>(start));
    return 0;
}

// Replaces the object's message with the one read. Results count only when it returns 0: on -1 the
// stream ended before an end tag, and the last stored item may hold zeros for fields that were cut
// off.
int MainlinkCCH::Decode(const uint8_t* ptr, int pos, int num_ch, int buff_bytes) {
    ack = 0;
    num_dci0 = num_dci1 = num_l1cmd = num_cqi_ack = 0;
    if (!ptr || pos < 0 || buff_bytes <= 0 || num_ch < 1 || num_ch > 6)
        return -1;
    // An aligned copy with the misalignment Encode adds, so both see the same bits.
    const int n = min_int(buff_bytes, CCH_MAX_DECODE_BYTES);
    const int mis = static_cast<int>(reinterpret_cast<uintptr_t>(ptr) & 3u);
    // The spare 8 bytes take the shift of up to 3 bytes, and the rest stays zero.
    uint32_t words[(CCH_MAX_DECODE_BYTES + 8) / 4] = {};
    uint8_t* base = reinterpret_cast<uint8_t*>(words);
    memcpy(base + mis, ptr, static_cast<size_t>(n));
    CchReader r(base, static_cast<uint32_t>(pos + 8 * mis), static_cast<uint32_t>(8 * (n + mis)));

    ack = r.Get(num_ch);
    for (;;) {
        // Each pass uses up at least these two bits or spends the reader, so the loop ends on any
        // input.
        const uint32_t tag = r.Get(TAG_BITS);
        if (r.Spent())
            return -1;
        if (tag == CCH_TAG_END)
            return 0;
        if (tag == CCH_TAG_DCI0) {
            _dci0 d{};
            get_dci_common(r, num_ch, d);
            d.tpc = static_cast<uint8_t>(r.Get(TPC_BITS));
            // A DCI beyond the array's capacity is dropped only after all its bits were read,
            // which keeps the next tag in place.
            if (num_dci0 < CCH_MAX_DCI)
                dci0[num_dci0++] = d;
        } else if (tag == CCH_TAG_DCI1) {
            _dci1 d{};
            get_dci_common(r, num_ch, d);
            if (num_dci1 < CCH_MAX_DCI)
                dci1[num_dci1++] = d;
        } else {
            // Two bits allow four tags; the one left over after the end tag and both DCIs is the
            // L1 command.
            _l1_cmd c{};
            c.type = CCH_TAG_L1CMD;
            c.cmd_type = static_cast<uint8_t>(r.Get(CMD_TYPE_BITS));
            if (c.cmd_type == CCH_L1CMD_CQI_ACK) {
                const int k = static_cast<int>(r.Get(CqiAckCountBits(num_ch)));
                // Keeps the count as sent, even if some acknowledgements below no longer fit the
                // array.
                c.param1 = static_cast<uint8_t>(k);
                for (int a = 0; a < k; a++) {
                    _cqi_ack q{};
                    q.idx = static_cast<uint8_t>(r.Get(4));
                    q.ta_tpc = static_cast<uint8_t>(r.Get(6));
                    if (num_cqi_ack < CCH_MAX_CQI_ACK)
                        cqi_ack[num_cqi_ack++] = q;
                }
            } else {
                // Skips the 12 filler bits that Encode writes as zero, to reach the next tag.
                r.Get(OTHER_CMD_BITS);
            }
            if (num_l1cmd < CCH_MAX_L1CMD)
                l1cmd[num_l1cmd++] = c;
        }
    }
}
