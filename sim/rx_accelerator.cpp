/*
 * Answers receive-accelerator operations from a list of described transmissions instead of
 * samples: a result comes from the item that the programmed positions, carriers, seeds and
 * references match. Operation first takes over the read, write and seed selections, which last
 * across calls, and then runs the requested steps. Regions remember what a despreading read, so
 * that later means and frequency measurements can be worked out from it. OpDemodRead picks a
 * burst, and DecoderOperation compares the decoder's registers with the words ExpectedOf derives
 * for it. A mismatch yields noise, zero or a recorded failure.
 */
#include "rx_accelerator.h"

#include <math.h>

#include <algorithm>

#include "tx_accelerator.h"

namespace {

// Operation bits, several of which may be set in one call. The store (128) and the move (2048) are
// tested as plain numbers below.
enum : uint32_t {
    kOpWrMux = 1,
    kOpRdMux = 2,
    kOpCorrelate = 4,
    kOpSeed = 8,
    kOpAck = 16,
    kOpMean = 32,
    kOpFft = 64,
    kOpFreq = 256,
    kOpDemodRead = 1024,
};

enum : uint32_t {
    kRegP0 = 81,
    kRegP1 = 82,
    kRegP2 = 83,
    kRegP3 = 84,
    kRegSetup = 85,
    kRegCch = 86,
    kRegPhase0 = 90,
    kRegResult = 101,
    kRegMagOut = 37,
    kRegDc9800 = 109,
    kRegDcMode = 110,
    kRegDcSeed = 111,
    kRegDcRat0 = 112,
    kRegDcRat1 = 113,
    kRegDcBlock = 114,
    kRegDcFlags = 115,
    kRegDcCrc = 116,
    kRegDcFail = 118,
    kRegNumCar = 88,
    kRegAck = 97,
    kRegAck0 = 99,
    kRegAck1 = 100,
    kRegFlag0 = 103,
    kRegFreq = 107,
    kRegPeak = 8392,
    kRegTxP1 = 66,
    kRegTx71 = 71,
    kRegTxP0 = 65,
    kRegDcOut = 8192,
    // A count and not a register: 200 words hold up to 800 decoded bytes.
    kDcOutWords = 200,
};

constexpr int kRb = 198;
constexpr int kTail = 6;
constexpr double kTwoPi = 6.283185307179586;
// The channel's phase on carrier c is kCarrierPhase * c; a phase correction within
// kPhaseTolerance of it is taken as right.
constexpr double kCarrierPhase = 0.4;
constexpr double kPhaseTolerance = 0.05;

// The whole part of log2(n), held between 4 and 10: 48 gives 5 and 198 gives 7. OpMean needs it to
// undo the scaling of the inverse it is given.
int inv_exponent(int n) {
    return n < 32 ? 4 : n < 64 ? 5 : n < 128 ? 6 : n < 256 ? 7 : n < 512 ? 8 : n < 1024 ? 9 : 10;
}

// Real part in the upper half, imaginary part in the lower, rounded and saturated to 16 bits. The
// step through uint16_t keeps the sign of a negative imaginary part out of the real half: (1, -1)
// gives 0x0001FFFF.
uint32_t pack(double re, double im) {
    auto clip = [](double v) {
        long r = lround(v);
        return static_cast<int16_t>(std::max(-32768L, std::min(32767L, r)));
    };
    return static_cast<uint32_t>(static_cast<uint16_t>(clip(re))) << 16 |
           static_cast<uint16_t>(clip(im));
}

void unpack(uint32_t w, double& re, double& im) {
    re = static_cast<int16_t>(w >> 16);
    im = static_cast<int16_t>(w & 0xFFFFu);
}

// Shares e coded bits among three streams. A turbo block with fewer than 3k + 12 bits sends the
// whole first stream and halves the rest, an odd bit going to the third: k 40 and e 101 give 40,
// 30 and 31. Otherwise the streams get thirds, the first ones taking the remainder: 101 gives 34,
// 34 and 33.
void streams(bool turbo, int k, int e, int out[3]) {
    if (turbo && e < 3 * k + 12) {
        out[0] = k;
        out[1] = (e - k) / 2;
        out[2] = e - k - (e - k) / 2;
        return;
    }
    out[0] = e / 3 + (e % 3 >= 1 ? 1 : 0);
    out[1] = e / 3 + (e % 3 == 2 ? 1 : 0);
    out[2] = e / 3;
}

// Builds the two rate-matching words of a stream from the bits received (size_rat) and its full
// length (size_rout). With 30 bits for a length of 46, fill is set, rem is the 16 missing and
// stream 1 starts at 46 * 3 / 6 = 23. With 100 bits for 40 there is one extra whole repeat, 20
// left over, and stream 0 starts at 20 + 6 = 26. A length of 0 skips both branches, which avoids a
// division by zero.
void rat_words(int sel, int first, int size_rat, int size_rout, uint32_t w[2]) {
    uint32_t fill = 0;
    int reps = 0, rem = 0, start = 0;
    if (size_rout > size_rat) {
        fill = 1;
        rem = size_rout - size_rat;
        start = size_rout * (2 * sel + 1) / 6;
    } else if (size_rout > 0) {
        reps = size_rat / size_rout - 1;
        rem = size_rat - size_rout * (size_rat / size_rout);
        start = rem + size_rout * (2 * sel + 1) / 6;
    }
    uint32_t r = static_cast<uint32_t>(size_rout);
    w[0] = static_cast<uint32_t>(first) | fill << 1 | static_cast<uint32_t>(sel) << 2 |
           (static_cast<uint32_t>(reps) & 0xFu) << 4 | r << 8;
    w[1] = (static_cast<uint32_t>(start) & 0x3FFu) | (static_cast<uint32_t>(rem) & 0x3FFu) << 10 |
           r << 20;
}

// ACK opportunities lie 49 positions apart from position 1 on, so position 2 is read at x 99. The
// result points into items and dies with the next LoadItems.
const AirRxItem* find_ack(const std::vector<AirRxItem>& items, int car, int x, uint32_t seed) {
    for (const AirRxItem& i : items) {
        if (i.kind == AirRxKind::kAck && i.carrier == car && x == 49 * i.position + 1 &&
            seed == static_cast<uint32_t>(i.gw_id)) {
            return &i;
        }
    }
    return nullptr;
}

// The CQI report sent at the opportunity of (car, x): the first, or (shift 0 to 96) the one
// whose cyclic shift is shift, when two devices answer the same opportunity.
const AirRxItem* find_cqi(const std::vector<AirRxItem>& items, int car, int x, int shift = -1) {
    for (const AirRxItem& i : items) {
        // A report value v is sent with shift 97 - v, and the modulo brings 97 back to 0: value 10
        // gives 87, value 0 gives 0.
        if (i.kind == AirRxKind::kCqi && i.carrier == car && x == 99 * i.position + 1 &&
            (shift < 0 || shift == (97 - i.cqi) % 97)) {
            return &i;
        }
    }
    return nullptr;
}
}  // namespace

// The register contents that fit one burst, kept in the registers' own layout so that the checks
// are plain comparisons.
struct RxAccelerator::Expected {
    int pre = 0, pst = 0, data_x = 0;
    uint32_t jump_word = 0;
    uint32_t setup = 0;  // bits 11-1 of register 85
    uint32_t mode = 0;
    struct Block {
        uint32_t block = 0, flags = 0;
        // Indexed by stream, then by word: the contents of registers 112 and 113.
        uint32_t rat[3][2];
    };
    std::vector<Block> blocks;
    int cch_start = 0, cch_size = 0;
};

bool RxAccelerator::StartsBusy(uint32_t op) const {
    if (op & (kOpCorrelate | kOpDemodRead | kOpFreq | 128u | 2048u)) {
        return true;
    }
    // The detection's form, 22 in register 81, has bit 5 clear and so does not count as busy.
    if ((op & kOpFft) && (Reg(kRegP0) & 32u)) {
        return true;  // the memory form of the FFT
    }
    // A mean over a shifted read sets up the correlation that follows it.
    return (op & kOpMean) != 0 && (rd_mem_ & 4) == 0;
}

// Watches the transmit accelerator to learn which reference it puts in memory 3, the one the
// detectors correlate against. The memory selection lasts across calls, and operations on other
// memories are ignored. The kind of the reference follows the latest operation: bit 3 makes it a
// Zadoff-Chu sequence, bit 2 a shifted one built from the seed.
void RxAccelerator::TxOperation(uint32_t op) {
    if (op & 1u) {
        tx_wr_mem_ = static_cast<int>(Reg(kRegTxP0));
    }
    if (tx_wr_mem_ != 3) {
        return;
    }
    if (op & 8u) {
        ref_zc_ = true;
        ref_root_ = static_cast<int>(Reg(kRegTxP1) & 0xFFFFu);
        ref_len_ = static_cast<int>(Reg(kRegTxP1) >> 16);
    }
    if (op & 16u) {
        ref_seed_ = Reg(kRegTxP1);
    }
    if (op & 4u) {
        ref_zc_ = false;
        ref_shift_ = static_cast<int>(Reg(kRegTx71) >> 16);
    }
}

// Levels in dB become linear powers and add up: a 20 dB preamble adds 100 to the noise at position
// 0.
double RxAccelerator::PowerAt(int x, int carrier) const {
    double p = NoisePower(carrier);
    for (const AirRxItem& i : slot_items_) {
        if (i.carrier != carrier || i.kind == AirRxKind::kNoiseFloor ||
            i.kind == AirRxKind::kBurst) {
            continue;
        }
        bool here = (i.kind == AirRxKind::kPreamble && x == 0) ||
                    (i.kind == AirRxKind::kSr && x == 99 * i.position);
        if (here) {
            p += pow(10.0, i.level_db / 10.0);
        }
    }
    return p;
}

// One flagged candidate in the flag words 106 to 103 and its peak: timing offset 0 sets the
// candidate's bit, 1 the odd bit after it (which the detection skips), 2 the next candidate's.
void RxAccelerator::SetFlag(int init, int index, int timing, uint32_t peak) {
    // Candidates count down from init: with init 49, candidate 0 has p 49, which is word 0
    // (register 103), bit 2.
    int p = init - index;
    if (p < 0 || p >= 64) {
        return;
    }
    int word = 3 - p / 16;
    int bit = 2 * (p % 16) + timing;
    // A shift by 2 from the top pair of a word belongs to the next p, held in the word before: p
    // 15 with timing 2 lands on bit 0 of word 2, the place of p 16.
    if (bit >= 32) {
        bit -= 32;
        word--;
    }
    if (word < 0) {
        return;
    }
    regs_[kRegFlag0 + static_cast<uint32_t>(word)] |= 1u << bit;
    if (timing != 1) {
        // p one higher means an index one lower, so the peak moves with the flag. For candidate 0
        // there is no lower index, and just the flag is set.
        int shown = timing == 2 ? index - 1 : index;
        if (shown >= 0) {
            regs_[kRegPeak + 2 * static_cast<uint32_t>(shown)] = peak;
        }
    }
}

// The preamble and SR detector: the correlation against the Zadoff-Chu reference of memory 3
// flags the candidates above the threshold.
void RxAccelerator::OpDetect(bool ready) {
    LoadItems();
    // Cleared before the checks, so a detection with a wrong set-up shows no candidates instead of
    // those of the run before.
    for (uint32_t w = 0; w < 4; w++) {
        regs_[kRegFlag0 + w] = 0;
    }
    for (uint32_t i = 0; i < 50; i++) {
        regs_[kRegPeak + 2 * i] = 0;
    }
    int car = static_cast<int>(rd_y_ & 0xFu);
    uint32_t setup = Reg(kRegSetup);
    // The read must come from the slot buffer, the reference must be a Zadoff-Chu sequence of the
    // size the detection was armed with, and register 85 must name this carrier as both first and
    // last.
    if (!ready || rd_mem_ != 0 || !ref_zc_ || ref_len_ != det_size_ ||
        static_cast<int>((setup >> 4) & 0xFu) != car ||
        static_cast<int>((setup >> 8) & 0xFu) != car) {
        return;
    }
    for (const AirRxItem& i : slot_items_) {
        if (i.carrier != car) {
            continue;
        }
        double peak = pow(10.0, i.level_db / 10.0);
        // The threshold is a linear power: a 30 dB item has a peak of 1000 and is flagged with a
        // threshold of 999 but not with 1000.
        if (peak <= static_cast<double>(det_thresh_)) {
            continue;
        }
        uint32_t pk = static_cast<uint32_t>(std::min(peak, 2147483647.0));
        // The reference root is the sequence length less the gateway's number, so for gw_id 5 a
        // preamble needs root 192. An SR uses length 97 and the low six bits of gw_id.
        if (i.kind == AirRxKind::kPreamble && det_size_ == 197 && rd_x_ == 0 &&
            ref_root_ == 197 - i.gw_id && i.candidate >= 0 && i.candidate < 49) {
            SetFlag(49, i.candidate, i.timing, pk);
        }
        if (i.kind == AirRxKind::kSr && det_size_ == 97 && rd_x_ == 99 * i.position &&
            ref_root_ == 97 - (i.gw_id & 63) && i.candidate >= 0 && i.candidate < 24) {
            SetFlag(24, i.candidate, 0, pk);
        }
    }
}

// The ACK detector: the decision and the two hypotheses' correlation values.
void RxAccelerator::OpAck(bool ready) {
    LoadItems();
    int car = static_cast<int>(rd_y_ & 0xFu);
    const AirRxItem* a = ready && rd_mem_ == 0 ? find_ack(slot_items_, car, rd_x_, seed_) : nullptr;
    // What is left of the sender's offset after the read's own correction. The limit is four times
    // the one a burst's data read allows.
    int32_t residual = a != nullptr ? a->foffset - rd_foff_ : 0;
    if (a != nullptr && (residual > 4 * kFreqTolerance || residual < -4 * kFreqTolerance)) {
        a = nullptr;  // the correlation smears out
    }
    double weak = 1.0;
    double strong = a != nullptr ? sqrt(pow(10.0, a->level_db / 10.0)) : weak;
    int ack = a != nullptr ? a->ack & 1 : 0;
    // Without a match the decision is 0 and both correlation values are 1, so neither hypothesis
    // stands out. A 20 dB ACK of 1 gives 1 and 10.
    regs_[kRegAck] = static_cast<uint32_t>(ack);
    regs_[kRegAck0] = pack(ack == 0 ? strong : weak, 0);
    regs_[kRegAck1] = pack(ack == 1 ? strong : weak, 0);
}

// The frequency measurement over a despread region: the phase turned over the lag in 88.
void RxAccelerator::OpFreqMeasure(bool ready) {
    int mem = rd_mem_ & 3;
    const Region* hit = nullptr;
    // AddRegion keeps one region for a memory and start, so at most one fits. The items are those
    // of the last LoadItems; this step does not reload them.
    for (const Region& r : regions_) {
        if (r.mem == mem && r.start == rd_x_) {
            hit = &r;
        }
    }
    regs_[kRegFreq] = 0;
    if (!ready || hit == nullptr || !hit->valid || (rd_mem_ & 8) == 0) {
        return;
    }
    const AirRxItem* a = find_ack(slot_items_, hit->carrier, hit->x, hit->seed);
    // A correlation that found no report leaves a mean of an eighth of the noise amplitude, far
    // below this limit of four times, so noise alone is not taken for a report.
    if (a == nullptr && hit->has_mean && hit->mean_re > 4 * sqrt(NoisePower(hit->carrier))) {
        a = find_cqi(slot_items_, hit->carrier, hit->x);
    }
    if (a == nullptr) {
        return;
    }
    int lag = static_cast<int>(Reg(kRegNumCar));
    // Offsets are in 1/16777216 turn per position. A remaining offset of 65536 over a lag of 64 is
    // a quarter turn, which puts 8000 in the imaginary half.
    double theta = kTwoPi * static_cast<double>(a->foffset - hit->applied) * lag / 16777216.0;
    regs_[kRegFreq] = pack(8000.0 * cos(theta), 8000.0 * sin(theta));
}

// The result registers keep their contents. The detection's size and threshold and the decoder's
// item stay too, since the steps here read them after det_pending_ or dec_open_ has been set again
// along with them.
void RxAccelerator::Reset() {
    slot_items_.clear();
    slot_buffer_ = -1;
    rd_mem_ = rd_x_ = 0;
    rd_y_ = 0;
    rd_foff_ = 0;
    wr_mem_ = wr_ptr_ = 0;
    seed_ = 0;
    regions_.clear();
    tx_wr_mem_ = 0;
    ref_zc_ = false;
    ref_root_ = ref_len_ = ref_shift_ = 0;
    ref_seed_ = 0;
    det_pending_ = ack_pending_ = mean_pending_ = false;
    dec_open_ = dec_ok_ = false;
    failure_.clear();
}

// Bit 0 of register 85 picks the slot buffer. Without a source the list is empty and carriers read
// as the default noise. Replacing the list invalidates pointers that the find functions or BurstAt
// returned earlier.
void RxAccelerator::LoadItems() {
    int buffer = static_cast<int>(Reg(kRegSetup) & 1u);
    slot_buffer_ = buffer;
    slot_items_ = items_ ? items_(buffer) : std::vector<AirRxItem>();
}

double RxAccelerator::NoisePower(int carrier) const {
    for (const AirRxItem& i : slot_items_) {
        if (i.kind == AirRxKind::kNoiseFloor && i.carrier == carrier) {
            return pow(10.0, i.level_db / 10.0);
        }
    }
    return pow(10.0, kDefaultNoiseDb / 10.0);
}

// The burst on a carrier whose preamble, postamble or data run starts at slot-buffer position x.
const AirRxItem* RxAccelerator::BurstAt(int carrier, int x) const {
    for (const AirRxItem& i : slot_items_) {
        if (i.kind != AirRxKind::kBurst || carrier < i.carrier ||
            carrier >= i.carrier + i.num_carriers) {
            continue;
        }
        Expected e;
        // The positions depend on register 86 as it stands now, so the same burst may be found at
        // other positions once that register changes. A burst without data is not found at all.
        if (ExpectedOf(i, e) && (x == e.pre || x == e.pst || x == e.data_x)) {
            return &i;
        }
    }
    return nullptr;
}

// Derives what the driver should program for a burst from the burst and register 86. On false the
// positions, jump word, set-up and mode are filled in but there are no blocks.
bool RxAccelerator::ExpectedOf(const AirRxItem& b, Expected& e) const {
    uint32_t cch = Reg(kRegCch);
    e.cch_start = static_cast<int>(cch >> 16);
    e.cch_size = static_cast<int>(cch & 0xFFFFu);
    int x0 = kRb * b.first_rb;
    int span = kRb * b.num_rb;
    // True when the region of register 86 starts strictly inside the burst. The preamble and
    // postamble then sit on either side of that start instead of at the ends of the first resource
    // block.
    bool inc = e.cch_size > 0 && x0 < e.cch_start && e.cch_start < x0 + span;
    e.pre = inc ? e.cch_start - b.size_pre : x0;
    e.pst = inc ? e.cch_start : x0 + kRb - b.size_pre;
    e.data_x = inc ? x0 : x0 + b.size_pre;
    // The data read skips one run. With first_rb 0, size_pre 4 and a region at 198, preamble 194
    // and postamble 198 adjoin, so the data starts at 0 and 8 positions are skipped from 194.
    // Without the region the data starts at 4, behind the preamble, and just the 4 positions of
    // the postamble at 194 are skipped.
    int jmp = inc ? e.pre : e.pst;
    int size_jmp = inc ? 2 * b.size_pre : b.size_pre;
    e.jump_word = (static_cast<uint32_t>(b.carrier) & 0xFu) |
                  (static_cast<uint32_t>(size_jmp) & 0xFFu) << 4 |
                  (static_cast<uint32_t>(jmp) & 0x3FFu) << 12;
    e.setup = (static_cast<uint32_t>(b.carrier + b.num_carriers - 1) & 0xFu) << 4 |
              (static_cast<uint32_t>(b.carrier) & 0xFu) << 8;
    int size_src = static_cast<int>(b.bytes.size()) * 8;
    int total = size_src + 24;
    // 24 check bits are added to the payload: 7 bytes make 80 bits and stay below turbo coding, 8
    // bytes make 88 and use it.
    bool turbo = total > 80;
    int bps = b.bits_per_symbol;
    // With 2 bits per symbol this gives 0x24 for a turbo burst and 0x2C otherwise; bit 3 marks the
    // burst that is not turbo coded.
    e.mode = static_cast<uint32_t>(bps / 2 - 1) | static_cast<uint32_t>(bps / 2 + 1) << 4 |
             (turbo ? 0u : 1u) << 3 | 1u << 2;
    int size_re = b.num_carriers * (span - 2 * b.size_pre);
    if (size_re <= 0 || size_src <= 0) {
        return false;
    }
    int n = turbo ? (total + 511) / 512 : 1;
    int src = total, enc = size_re * bps, n_src = n, n_enc = n;
    if (n > 1) {
        // Blocks differ by at most one byte and one symbol, the larger ones first. 160 bytes make
        // 1304 bits in 3 blocks: 163 bytes leave a remainder of 1, so the sizes are 440, 432 and
        // 432. When the division is even, n_src is 0 and all blocks take src - 8, which is then
        // the exact share.
        n_src = (total / 8) % n;
        n_enc = size_re % n;
        src = ((total / 8) / n + 1) * 8;
        enc = (size_re / n + 1) * bps;
    }
    for (int i = 0; i < n; i++) {
        int k = i < n_src ? src : src - 8;
        int c = i < n_enc ? enc : enc - bps;
        Expected::Block blk;
        uint32_t f1 = 0, f2 = 0;
        if (turbo) {
            // Row 0 stands for 40 bits and row 59 for 512, one row per byte; other sizes are held
            // to the table's ends.
            int row = std::max(0, std::min(59, k / 8 - 5));
            f1 = kChipTurboRom[row][0];
            f2 = kChipTurboRom[row][1];
        }
        blk.block = static_cast<uint32_t>(k) | f1 << 12 | f2 << 20;
        // A lone block is both first and last: 88 bits give 88 * 16 + 3 = 1411.
        blk.flags = (i == 0 ? 1u : 0u) | (i == n - 1 ? 2u : 0u) | static_cast<uint32_t>(k) << 4;
        int out[3];
        streams(turbo, k, c, out);
        for (int s = 0; s < 3; s++) {
            // In a turbo block the second and third streams are 6 longer than k, so for k 40 the
            // lengths are 40, 46 and 46. The first mark goes to stream 0 of block 0 alone.
            rat_words(s, i == 0 && s == 0 ? 1 : 0, out[s], k + (turbo && s > 0 ? kTail : 0),
                      blk.rat[s]);
        }
        e.blocks.push_back(blk);
    }
    return true;
}

void RxAccelerator::Operation(uint32_t op, bool ready) {
    // Selections come before the work, so an op that selects and runs uses the new selection.
    // Register 81 then serves both as the memory number and as the work's own parameter.
    if (op & kOpRdMux) {
        uint32_t m = Reg(kRegP0);
        rd_mem_ = static_cast<int>(m);
        rd_x_ = static_cast<int>(Reg(kRegP1));
        rd_y_ = Reg(kRegP2);
        rd_foff_ = static_cast<int32_t>(Reg(kRegP3));
    }
    if (op & kOpWrMux) {
        wr_mem_ = static_cast<int>(Reg(kRegP0));
        wr_ptr_ = static_cast<int>(Reg(kRegP1));
    }
    if (op & kOpSeed) {
        seed_ = Reg(kRegP0);
    }
    // This arms the detection; its size and threshold are taken now because registers 82 and 84
    // may hold something else by the time the correlation starts.
    if ((op & kOpFft) && Reg(kRegP0) == 22u) {
        det_pending_ = true;
        det_size_ = static_cast<int>(Reg(kRegP1));
        det_thresh_ = Reg(kRegP3);
    }
    if (op & kOpAck) {
        ack_pending_ = true;
    }
    if (op & kOpCorrelate) {
        // An armed detection comes first, then an armed ACK, then the pair of memories; a plain
        // despreading is what remains.
        if (det_pending_ && Reg(kRegP0) == 1u) {
            OpDetect(ready);
        } else if (ack_pending_) {
            OpAck(ready);
        } else if ((rd_mem_ & 3) == 1 && (wr_mem_ & 3) == 2) {
            OpCqiCorrelate(ready);
        } else {
            OpCorrelate(ready);
        }
        // Both are disarmed whichever branch ran, so a set-up does not carry over to a later
        // correlation.
        det_pending_ = false;
        ack_pending_ = false;
    }
    if (op & kOpFreq) {
        OpFreqMeasure(ready);
    }
    if (op & 2048u) {
        OpMove(ready);
    }
    if (op & 128u) {
        OpStore(ready);
    }
    // The mean runs after the correlation of the same op. A mean meant for a shifted correlation
    // must therefore be started in an earlier op, or it waits for the next one.
    if (op & kOpMean) {
        OpMean(ready);
    }
    if (op & kOpDemodRead) {
        OpDemodRead(ready);
    }
}

// Despreading a run of the slot buffer into a memory: the region remembers what it read.
void RxAccelerator::OpCorrelate(bool ready) {
    if (rd_mem_ != 0 || wr_mem_ < 1 || wr_mem_ > 2) {
        return;
    }
    LoadItems();
    uint32_t setup = Reg(kRegSetup);
    Region r;
    // A region started too early is still recorded, but as invalid, so it also displaces an older
    // good one at the same place.
    r.valid = ready;
    r.mem = wr_mem_;
    r.start = wr_ptr_;
    r.count = static_cast<int>(Reg(kRegP2));
    r.carrier = static_cast<int>(rd_y_ & 0xFu);
    int last = static_cast<int>((setup >> 4) & 0xFu);
    // Register 85 names the last carrier in bits 7 to 4: reading from carrier 2 with last 5 gives
    // 4 carriers.
    r.num_car = last - r.carrier + 1;
    r.x = rd_x_;
    r.applied = rd_foff_;
    r.seed = seed_;
    AddRegion(r);
}

// A region written over another of the same memory replaces it.
void RxAccelerator::AddRegion(const Region& r) {
    regions_.erase(
        std::remove_if(regions_.begin(), regions_.end(),
                       [&](const Region& o) { return o.mem == r.mem && o.start == r.start; }),
        regions_.end());
    // Tested before the insertion, so up to 17 regions stay. The oldest is at the front because a
    // rewritten region moves to the back. Pointers into regions_ do not survive this method.
    if (regions_.size() > 16) {
        regions_.erase(regions_.begin());
    }
    regions_.push_back(r);
}

const RxAccelerator::Region* RxAccelerator::RegionAt(int mem, int start) const {
    const Region* hit = nullptr;
    for (const Region& r : regions_) {
        if (r.mem == mem && r.start == start) {
            hit = &r;
        }
    }
    return hit;
}

// A copy of the slot buffer's positions into a memory.
void RxAccelerator::OpMove(bool ready) {
    if (rd_mem_ != 0 || wr_mem_ != 1) {
        return;
    }
    LoadItems();
    // No seed or offset is recorded, because a copy removes neither; the shifted read that follows
    // brings its own.
    Region r;
    r.valid = ready;
    r.mem = 1;
    r.start = wr_ptr_;
    r.count = static_cast<int>(Reg(kRegP1));
    r.carrier = static_cast<int>(rd_y_ & 0xFu);
    r.num_car = 1;
    r.x = rd_x_;
    AddRegion(r);
}

// The sequence store of the CQI timing search: positions from 8 before the report.
void RxAccelerator::OpStore(bool ready) {
    if (rd_mem_ != 0 || (wr_mem_ & 3) != 1) {
        return;
    }
    LoadItems();
    Region r;
    r.valid = ready && Reg(kRegP1) == 114u && (Reg(kRegP0) >> 8) == 0;
    r.mem = 1;
    // The start is fixed, so a new store replaces the one before, and the timing search has to
    // correlate before it stores the next run.
    r.start = 0;
    r.carrier = static_cast<int>(rd_y_ & 0xFu);
    r.num_car = 1;
    r.x = rd_x_;
    r.applied = rd_foff_;
    r.str_index = static_cast<int>(Reg(kRegP0) & 0xFFu);
    AddRegion(r);
}

// The CQI correlations: a shifted read of the copied report against the scrambled sequence
// (the shift search, the frequency and the power), or a stored run against the reference of
// memory 3 (the timing search). What comes out goes to memory 2 as a mean and a power.
void RxAccelerator::OpCqiCorrelate(bool ready) {
    bool shifted = (rd_mem_ & 4) != 0;
    // A copied report is looked up by its read position, a stored run at the fixed start 0.
    const Region* src = RegionAt(rd_mem_ & 3, shifted ? rd_x_ : 0);
    Region out;
    out.mem = wr_mem_ & 3;
    out.start = wr_ptr_;
    out.num_car = 1;
    out.has_mean = true;
    out.valid = ready && src != nullptr && src->valid;
    out.carrier = src != nullptr ? src->carrier : 0;
    out.x = src != nullptr ? src->x : 0;
    out.applied = rd_foff_;
    out.seed = seed_;
    double noise = NoisePower(out.carrier);
    out.noise = noise;
    // The result when no report fits: a mean well below the noise amplitude, so that the searches
    // see no peak here.
    out.mean_re = sqrt(noise) / 8;
    const AirRxItem* c = nullptr;
    if (out.valid && shifted && src->str_index < 0) {
        // Register 87 holds the tried shift in its upper half and the sequence length, which must
        // be 97, in its lower.
        int shift = static_cast<int>(Reg(87) >> 16);
        c = find_cqi(slot_items_, src->carrier, src->x, shift);
        if (c != nullptr && seed_ == static_cast<uint32_t>(4096 + c->gw_id) &&
            (Reg(87) & 0xFFFFu) == 97u && shift == (97 - c->cqi) % 97) {
            double amp = sqrt(pow(10.0, c->level_db / 10.0));
            int32_t residual = c->foffset - rd_foff_;
            // An offset not taken out turns the phase over the 97 positions.
            double turn = kTwoPi * residual * 97.0 / 16777216.0 / 2;
            // Averaging over a turning phase shrinks the mean as sin(a)/a, with a half the total
            // turn: half a turn over the report leaves about 0.64 of the amplitude. The test keeps
            // 0/0 out.
            double loss = fabs(turn) < 1e-9 ? 1.0 : fabs(sin(turn) / turn);
            out.mean_re = amp * loss;
            // The power the mean loses is counted as noise, so the sum of both does not depend on
            // the offset.
            out.noise = pow(10.0, (c->level_db - c->snr_db) / 10.0) + amp * amp * (1 - loss * loss);
        }
    } else if (out.valid && !shifted && src->str_index >= 15 && src->str_index <= 17 &&
               Reg(kRegP0) == 1u && rd_x_ == 16) {
        // The store began 8 positions before the report, hence the 8 added to find it.
        c = find_cqi(slot_items_, src->carrier, src->x + 8, static_cast<int>(ref_shift_));
        if (c != nullptr && !ref_zc_ && ref_seed_ == static_cast<uint32_t>(4096 + c->gw_id) &&
            ref_shift_ == (97 - c->cqi) % 97) {
            double amp = sqrt(pow(10.0, c->level_db / 10.0));
            // Stores at index 15, 16 and 17 try the three timings as u 0, 1 and 2; a positive
            // report timing fits 0, none fits 1 and a negative one fits 2.
            int u = src->str_index - 15;
            int best = c->timing > 0 ? 0 : (c->timing == 0 ? 1 : 2);
            // A report on time that leans to one side: that side's sequence comes closer.
            int near = c->timing == 0 && c->lean != 0 ? (c->lean > 0 ? 0 : 2) : -1;
            // The extra noise is the square of the amplitude missing from the mean. For amplitude
            // 8 the best timing gives 8 with 0 added, the leaning side 6 with 4, and the others 4
            // with 16.
            double off = u == best ? 0.0 : (u == near ? amp * amp / 16 : amp * amp / 4);
            out.mean_re = u == best ? amp : (u == near ? amp * 3 / 4 : amp / 2);
            out.noise = pow(10.0, (c->level_db - c->snr_db) / 10.0) + off;
        }
    }
    AddRegion(out);
    // Answers the mean that OpMean put off, from this correlation's result.
    if (mean_pending_) {
        mean_pending_ = false;
        regs_[kRegResult] = ready ? pack(out.mean_re, out.mean_im) : 0;
    }
}

// A complex mean or the power around a given mean, of a slot-buffer run or a despread region.
void RxAccelerator::OpMean(bool ready) {
    if (rd_mem_ & 4) {
        mean_pending_ = true;  // the mean of the correlation that follows
        return;
    }
    uint32_t p2 = Reg(kRegP2);
    int n = static_cast<int>(p2 & 0xFFFFu);
    int size_inv = static_cast<int>(p2 >> 16);
    bool complex_mean = Reg(kRegP1) == 1;
    // The driver supplies 1/n as a scaled integer, and a right one gives a scale near 1: for n 198
    // the divisor is 2^17, and 662 * 198 / 131072 is about 1.00003. A wrong inverse shows as a
    // wrong result, and n 0 gives 0.
    double scale = n > 0 ? static_cast<double>(size_inv) * n / (1 << (inv_exponent(n) + 10)) : 0;
    double re = 0, im = 0, noise = 0;
    if (rd_mem_ == 0) {
        LoadItems();
        int car = static_cast<int>(rd_y_ & 0xFu);
        // A direct read yields power alone: the mean stays 0, and the item's signal counts in the
        // noise.
        noise = PowerAt(rd_x_, car);
    } else {
        const Region* hit = nullptr;
        for (const Region& r : regions_) {
            // Positions in a region are its carriers in order: in one that starts at 8 with
            // carrier 2, position 9 is carrier 3. If regions overlap, the one written last wins.
            if (r.mem == rd_mem_ && rd_x_ >= r.start && rd_x_ < r.start + r.num_car) {
                hit = &r;
            }
        }
        if (hit == nullptr || !hit->valid) {
            regs_[kRegResult] = ready ? static_cast<uint32_t>(NoisePower(0)) : 0;
            return;
        }
        int car = hit->carrier + (rd_x_ - hit->start);
        noise = NoisePower(car);
        const AirRxItem* b = BurstAt(car, hit->x);
        Expected e;
        // A CQI correlation has worked out its mean already; for a despread run it is derived from
        // the burst, and that takes the right seed and a preamble or postamble position.
        if (hit->has_mean) {
            re = hit->mean_re;
            im = hit->mean_im;
            noise = hit->noise;
        } else if (b != nullptr && hit->seed == b->seed && ExpectedOf(*b, e) &&
                   (hit->x == e.pre || hit->x == e.pst)) {
            double amp = sqrt(pow(10.0, b->level_db / 10.0));
            noise = pow(10.0, (b->level_db - b->snr_db) / 10.0);
            // The phase runs with time, so positions from the start of register 86's region on
            // count its size as well: with start 198 and size 100, x 198 is time 298 while x 194
            // stays 194.
            int t = hit->x + (e.cch_size > 0 && hit->x >= e.cch_start ? e.cch_size : 0);
            double theta =
                kTwoPi * static_cast<double>(b->foffset - hit->applied) * t / 16777216.0 +
                kCarrierPhase * car;
            re = amp * cos(theta);
            im = amp * sin(theta);
        }
    }
    if (!ready) {
        regs_[kRegResult] = 0;
        return;
    }
    if (complex_mean) {
        regs_[kRegResult] = pack(re * scale, im * scale);
        return;
    }
    double gre = 0, gim = 0;
    unpack(Reg(kRegP3), gre, gim);
    double dre = re * scale - gre, dim = im * scale - gim;
    // The power is taken around the mean in register 84, so a right mean leaves just the noise.
    // With scale 1, noise 50, a real mean of 100 and 97 given, the result is 50 + 9 = 59.
    double pw = noise * scale + dre * dre + dim * dim;
    regs_[kRegResult] = static_cast<uint32_t>(std::min(pw, 4294967295.0));
}

void RxAccelerator::Fail(const std::string& why) {
    // The first reason stays; later ones mostly follow from it.
    if (dec_ok_) {
        failure_ = why;
    }
    dec_ok_ = false;
}

// The demodulated read of a reception's data run: the decode that follows answers its burst.
void RxAccelerator::OpDemodRead(bool ready) {
    LoadItems();
    // Opened even if the checks below fail, so that the decoder steps that follow run to their end
    // and report a failed CRC.
    dec_open_ = true;
    dec_ok_ = true;
    failure_.clear();
    dec_block_ = 0;
    dec_stream_ = 0;
    // Remembered now, since another operation may load a different buffer before the decode ends.
    dec_buffer_ = slot_buffer_;
    int car = static_cast<int>(rd_y_ & 0xFu);
    const AirRxItem* b = BurstAt(car, rd_x_);
    if (b == nullptr) {
        // Nothing of an earlier burst stays for the decode that follows.
        dec_item_ = AirRxItem();
        Fail("no burst at the data positions");
        return;
    }
    // A copy, because the next LoadItems replaces the list b points into.
    dec_item_ = *b;
    Expected e;
    if (!ExpectedOf(*b, e)) {
        Fail("burst without data");
        return;
    }
    if (!ready) {
        Fail("read before the accelerator was done");
    }
    if ((Reg(kRegSetup) & 0xFF0u) != e.setup) {
        Fail("carriers of register 85");
    }
    // The whole jump word must match, not just the carrier in its low four bits.
    if (rd_mem_ != 0 || rd_x_ != e.data_x || rd_y_ != e.jump_word) {
        Fail("data positions");
    }
    if (wr_mem_ != 1 || Reg(kRegP0) != 14u) {
        Fail("demodulated-read form");
    }
    int32_t residual = b->foffset - rd_foff_;
    if (residual > kFreqTolerance || residual < -kFreqTolerance) {
        Fail("frequency offset");
    }
    // Each carrier's correction turns by the channel's phase on it, as the preamble and
    // postamble means give it once the offset is taken out (0.4 rad a carrier).
    for (int c = b->carrier; c < b->carrier + b->num_carriers && c < 6; c++) {
        uint32_t w = Reg(kRegPhase0 + static_cast<uint32_t>(c));
        double pre = 0, pim = 0;
        unpack(w, pre, pim);
        // remainder brings the difference into half a turn either way, so angles on both sides of
        // the wrap compare as close.
        double off = remainder(atan2(pim, pre) - kCarrierPhase * c, kTwoPi);
        // A zero word needs its own test: its angle comes out as 0, which would pass on carrier 0.
        if (w == 0 || fabs(off) > kPhaseTolerance) {
            Fail("phase correction");
        }
    }
    if (b->crc_fail) {
        Fail("burst sent spoiled");
    }
}

// Checks one step of a decode: 5 sets up, then for a block come 10 three times, once for each
// stream, 16 or 32 to decode, and 64 to close it. A wrong step is noted through Fail and the
// sequence goes on, so the result appears at the last block.
void RxAccelerator::DecoderOperation(uint32_t op, bool ready) {
    if (!dec_open_) {
        regs_[kRegDcFail] = 1;
        return;
    }
    if (!ready) {
        Fail("decoder operation before the one before was done");
    }
    Expected e;
    if (!ExpectedOf(dec_item_, e)) {
        Fail("burst without data");
        // One empty block keeps the reference below valid.
        e.blocks.assign(1, Expected::Block{});
    }
    int nblk = static_cast<int>(e.blocks.size());
    const Expected::Block& blk = e.blocks[std::min(dec_block_, nblk - 1)];
    switch (op) {
        case 5:
            // A set-up restarts the block and stream counts but does not clear a failure noted
            // since the demodulated read.
            if (Reg(kRegDc9800) != 9800u || Reg(kRegDcMode) != e.mode ||
                Reg(kRegDcSeed) != dec_item_.seed || Reg(kRegDcCrc) != 7u) {
                Fail("decoder set-up");
            }
            dec_block_ = 0;
            dec_stream_ = 0;
            return;
        case 10:
            // The stream count is tested before it indexes the three entries of rat.
            if (dec_block_ >= nblk || dec_stream_ > 2 ||
                Reg(kRegDcRat0) != blk.rat[dec_stream_][0] ||
                Reg(kRegDcRat1) != blk.rat[dec_stream_][1]) {
                Fail("de-rate-matching words");
            }
            dec_stream_++;
            return;
        case 16:
        case 32:
            // 32 is right for turbo blocks, whose mode has bit 3 clear, and 16 for the others.
            if (dec_block_ >= nblk || dec_stream_ != 3 || Reg(kRegDcBlock) != blk.block ||
                (op == 32) != ((e.mode & 8u) == 0)) {
                Fail("block words");
            }
            return;
        case 64: {
            if (dec_block_ >= nblk || Reg(kRegDcFlags) != blk.flags) {
                Fail("block flags");
            }
            dec_block_++;
            dec_stream_ = 0;
            // The block flagged last ends the transport block: its CRC result and output
            // words are always set, whatever blocks the burst had.
            if (dec_block_ < nblk && (Reg(kRegDcFlags) & 2u) == 0) {
                return;
            }
            dec_open_ = false;
            // Reached early when the driver flags a block as last too soon; the burst then counts
            // as failed.
            if (dec_block_ != nblk) {
                Fail("blocks");
            }
            for (uint32_t i = 0; i < kDcOutWords; i++) {
                // Cleared on failure too, so no words of an earlier burst remain.
                regs_[kRegDcOut + i] = 0;
            }
            if (dec_ok_) {
                for (size_t i = 0; i < dec_item_.bytes.size() && i < 4 * kDcOutWords; i++) {
                    // Bytes fill a word from the low end: byte 5 goes to bits 15 to 8 of word 1.
                    // Bytes past 800 are left out.
                    regs_[kRegDcOut + i / 4] |= static_cast<uint32_t>(dec_item_.bytes[i])
                                                << (8 * (i % 4));
                }
            }
            // Told of the end of the decode whether or not it succeeded, before the CRC result is
            // set.
            if (mark_) {
                mark_(dec_buffer_);
            }
            regs_[kRegDcFail] = dec_ok_ ? 0u : 1u;
            return;
        }
        default:
            Fail("decoder operation");
            return;
    }
}

// The root is cut to a whole number: 24 gives 4 and 25 gives 5.
void RxAccelerator::Magnitude(uint32_t squared) {
    regs_[kRegMagOut] = static_cast<uint32_t>(sqrt(static_cast<double>(squared)));
}
