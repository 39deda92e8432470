/*
 * Fills the chip's two slot buffers for the transmitter; qphy_tx_proc handles one slot and one
 * interval per call. A channel's bytes go into the source registers, qphy_run_enc adds the
 * checksum, encodes and rate-matches them, and qphy_run_mod scrambles and maps the result between
 * two preambles. The channels reuse the same source, encoder and rate-matcher memories, so they
 * run strictly one after another. A wait that fails returns -1 and ends the slot's work, while a
 * request with bad parameters is logged and skipped. The global state keeps, for each buffer, the
 * slot it was last emptied for, which reveals a missed interval.
 */
#include "qphy_tx_chain.h"

#include <math.h>
#include <string.h>

#include "phy_board.h"
#include "phy_global.h"
#include "phy_log.h"
#include "phy_request_tables.h"
#include "qphy_tx_ops.h"
#include "radio_time.h"
#include "turbo_int_param.h"

namespace {

constexpr int32_t kTimingOffsetTx = 297;
constexpr int32_t kTimingOffsetOther = 515;
constexpr int32_t kClearPositions = 6000;  // six carriers of 1000 positions
constexpr int32_t kSyncPositions = 148;
constexpr int32_t kBchSrcBits = 56;
constexpr int32_t kBchBytes = 12;
constexpr int32_t kMaxSrcWords = QPHY_TX_REG_SRC_END - QPHY_TX_REG_SRC;

void put(int32_t reg, uint32_t value) {
    phy_write_reg(reg, static_cast<int32_t>(value));
}

uint32_t timing_word(int32_t offset) {
    return static_cast<uint32_t>(offset) << 16 | kRbPositions;
}

// Writes `words` source words from a byte stream (byte 0 in bits 7-0 of register 4096),
// reading no byte past `bytes` and sending zeros beyond them.
void write_src_bytes(const uint8_t* src, int32_t bytes, int32_t words) {
    if (words > kMaxSrcWords)
        words = kMaxSrcWords;
    for (int32_t i = 0; i < words; i++) {
        uint8_t b[4] = {0, 0, 0, 0};
        // Bytes left for this word, zero or negative past the end. With 7 bytes and 3 words, word
        // 1 takes bytes 4 to 6 and a zero, and word 2 is all zeros.
        int32_t have = bytes - 4 * i;
        if (src != nullptr && have > 0)
            memcpy(b, src + 4 * i, static_cast<size_t>(have < 4 ? have : 4));
        put(QPHY_TX_REG_SRC + i, static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 |
                                     static_cast<uint32_t>(b[2]) << 16 |
                                     static_cast<uint32_t>(b[3]) << 24);
    }
}

int tx_power() {
    const QPHY_RF_INFO& rf = phy_global().RF_Info;
    return rf.offset_txp + phy_load(rf.tx_gain);  // the shell may change it meanwhile
}

// Pointers that walk the encoder and the rate-matcher memories over a transmission's blocks.
struct EncCursor {
    int32_t ptr_wr_x = 0;  // encoder memory, bytes
    int32_t rat_rd = 0;    // rate-matcher input, bytes
    int32_t rat_wr = 0;    // rate-matcher output, 24-bit words
    // Bits already in the partly filled output word, 0 to 23.
    int32_t rat_carry = 0;
};

// Rate-matches the three streams of one code block. Each stream's input starts on a byte boundary,
// but the output is packed without gaps: with 10 bits carried over, a stream of 100 makes 110, so
// the word pointer moves by 4 and 14 bits carry on. The first flag is raised only for stream 0 of
// the first block, the last flag only for stream 2 of the last.
int rate_match_block(EncCursor& c, bool first_blk, bool last_blk, int32_t src_blk, int32_t tail,
                     const int32_t out[3]) {
    for (int32_t s = 0; s < 3; s++) {
        int32_t size_in = src_blk + (s > 0 ? tail : 0);
        qphy_tx_set_rdmux(QPHY_TX_MEM_ENC, c.rat_rd);
        qphy_tx_set_wrmux(QPHY_TX_MEM_RAT, c.rat_wr, 0);
        qphy_tx_set_rat(first_blk && s == 0 ? 1 : 0, last_blk && s == 2 ? 1 : 0, s, size_in,
                        out[s]);
        if (WAIT_DONE_TX() != 0)
            return -1;
        c.rat_rd += (size_in + 7) / 8;
        int32_t acc = out[s] + c.rat_carry;
        c.rat_wr += acc / 24;
        c.rat_carry = acc % 24;
    }
    return 0;
}

// Encodes the whole source as one block, one pass per output stream. Each stream begins on a fresh
// byte of the encoder memory; rate_match_block rounds the same way when it reads them back, so the
// two must change together.
int conv_encode(EncCursor& c, const QPHY_TX_PARA& p, int32_t size_total, int32_t enc_blk) {
    int32_t crc_type = p.size_crc / 8;
    for (int32_t s = 0; s < 3; s++) {
        qphy_tx_set_wrmux(QPHY_TX_MEM_ENC, c.ptr_wr_x, 0);
        qphy_tx_set_conv(s, p.size_src, 0, crc_type);
        if (WAIT_DONE_TX() != 0)
            return -1;
        c.ptr_wr_x += (size_total + 7) / 8;
    }
    int32_t out[3];
    qphy_stream_sizes(false, size_total, enc_blk, out);
    return rate_match_block(c, true, true, size_total, 0, out);
}

// Encodes and rate-matches block by block, the cursor carrying the memory positions along. The
// count of consumed bits tells each pass the source byte its block starts at. Streams 1 and 2 hold
// six tail bits more than stream 0, so a block of 400 bits takes 50, 51 and 51 bytes.
int turbo_encode(EncCursor& c, const QPHY_TX_PARA& p, int32_t size_total, int32_t size_re) {
    constexpr int32_t kTail = 6;
    QphyCodeBlocks cb(size_total, size_re, p.mod_order);
    int32_t num_code = cb.num_code;
    int32_t crc_type = p.size_crc / 8;
    int32_t consumed = 0;
    for (int32_t icod = 0; icod < num_code; icod++) {
        bool last = icod == num_code - 1;
        int32_t k = cb.k(icod);
        int32_t e = cb.e(icod);
        const int32_t* row = TURBO_INT_PARAM[turbo_int_row(k)];
        for (int32_t s = 0; s < 3; s++) {
            qphy_tx_set_wrmux(QPHY_TX_MEM_ENC, c.ptr_wr_x, 0);
            qphy_tx_set_trb(s, k, last ? crc_type : 0, row[1], row[2], (consumed + 7) / 8);
            if (WAIT_DONE_TX() != 0)
                return -1;
            // The checksum is read once the first pass over the last block has finished, and is
            // put behind the payload before the passes for streams 1 and 2 start.
            if (s == 0 && last)
                qphy_add_crc(static_cast<uint32_t>(p.size_src), static_cast<uint32_t>(p.size_crc));
            c.ptr_wr_x += (k + (s > 0 ? kTail : 0) + 7) / 8;
        }
        consumed += k;
        int32_t out[3];
        qphy_stream_sizes(true, k, e, out);
        if (rate_match_block(c, icod == 0, last, k, kTail, out) != 0)
            return -1;
    }
    return 0;
}

// The entry's requests that a call of the chain still had to serve when it stopped.
int drop_remaining(QPHY_TX_INFO& e, int sel_int) {
    int n = 0;
    // Interval 1 leaves the control channel's request standing, since only interval 0 serves it.
    if (sel_int == 0 && e.dcch_para.en_cch) {
        e.dcch_para.en_cch = 0;
        n++;
    }
    for (QPHY_DSCH_PARA& d : e.dsch_para) {
        if (d.en_sch) {
            d.en_sch = 0;
            n++;
        }
    }
    return n;
}

// The slot counted over the four hyperframes.
constexpr int32_t kSlotsOfHyperframes = kNumHyperframe * kNumFrame * kNumSubframe * 2;
// Gives a number from 0 to kSlotsOfHyperframes - 1, which tells apart slots that use the same
// buffer; the slot bit alone repeats every second slot.
int32_t slot_of_hyperframes(int hframe, int frame, int subfr, int slot) {
    return ((hframe * kNumFrame + frame) * kNumSubframe + subfr) * 2 + slot;
}

int send_bch(int hframe_tx, int frame_tx) {
    QPHY_SYS_INFO& s = phy_global().PHY_SysInfo;
    uint8_t bch[kBchBytes];
    memcpy(bch, s.bch_data, sizeof(bch));
    qphy_fold_bch(bch, hframe_tx, frame_tx, tx_power());
    // The folded bytes can be stored and folded again next time, because qphy_fold_bch replaces
    // its fields rather than adding to them.
    memcpy(s.bch_data, bch, sizeof(bch));
    write_src_bytes(bch, kBchBytes, 3);
    // The 148 positions start at 148, right behind those of the synchronisation sequence, and no
    // preamble is reserved.
    QPHY_TX_PARA p = {0, 2, kBchSrcBits, 16, s.gw_id & 15, 0, 148, 148, 0, 1};
    if (qphy_run_enc(1, p) != 0)
        return -1;
    return qphy_run_mod(1, 0, p);
}

int send_cch(QPHY_DCCH_PARA& c, int slot_tx) {
    const QPHY_SYS_INFO& s = phy_global().PHY_SysInfo;
    // Cleared before the checks, so a refused request is not tried again.
    c.en_cch = 0;
    QPHY_TX_PARA p = {1, 2, 0, 16, s.gw_id, s.size_pre, 0, kRbPositions, 0, s.num_car};
    int32_t size_re = s.num_car * (kRbPositions - 2 * s.size_pre);
    if (s.num_car < 1 || s.num_car > kNumCarriers || size_re <= 0) {
        phy_print(PHY_ERR, "qphy_tx_proc] control channel not sent: num_car=%d size_pre=%d\n",
                  s.num_car, s.size_pre);
        return 0;
    }
    // Source and checksum together fill a quarter of the coded bits, in whole bytes. With 960
    // positions of 2 bits, 1920 / 32 * 8 gives 480 bits, of which 464 are source.
    p.size_src = (2 * size_re / 32) * 8 - 16;
    // The payload holds 16 words: a larger channel carries zeros beyond them.
    write_src_bytes(reinterpret_cast<const uint8_t*>(c.cch_dat.dat), sizeof(c.cch_dat.dat),
                    (p.size_src + 31) / 32);
    if (qphy_run_enc(0, p) != 0)
        return -1;
    return qphy_run_mod(1, slot_tx, p);
}

// A refused request returns 0, so that qphy_tx_proc goes on with the slot's other channels; -1 is
// kept for an accelerator that stays busy. A PDU shorter than the transport block is filled up
// with zeros.
int send_sch(QPHY_DSCH_PARA& d, int slot_tx) {
    const QPHY_SYS_INFO& s = phy_global().PHY_SysInfo;
    d.en_sch = 0;
    if (!tx_resources_on_grid(d.sptr_car, d.size_car, d.sptr_rb, d.size_rb, s.num_car) ||
        (d.morder != 2 && d.morder != 4 && d.morder != 6) || d.size_tb <= 0) {
        phy_print(PHY_ERR,
                  "qphy_tx_proc] shared channel not sent: car %d+%d rb %d+%d morder %d tb %d\n",
                  d.sptr_car, d.size_car, d.sptr_rb, d.size_rb, d.morder, d.size_tb);
        return 0;
    }
    QPHY_TX_PARA p = {0,
                      d.morder,
                      d.size_tb,
                      24,
                      d.cinit_scr,
                      s.size_pre,
                      kRbPositions * d.sptr_rb,
                      kRbPositions * d.size_rb,
                      d.sptr_car,
                      d.size_car};
    write_src_bytes(d.ptr_pdu8, d.size_pdu8, (d.size_tb + 31) / 32);
    if (qphy_run_enc(0, p) != 0)
        return -1;
    return qphy_run_mod(1, slot_tx, p);
}

}  // namespace

// Up to 512 bits, checksum included, make one code block. With more, src_blk and enc_blk are the
// larger of two sizes and the num_*_large counts say how many blocks have it, possibly none. For
// 1208 bits there are three blocks, and one of 408 with two of 400 make up the total.
QphyCodeBlocks::QphyCodeBlocks(int32_t size_total, int32_t size_re, int32_t mod_order)
    : num_code((size_total + 511) / 512),
      src_blk(size_total),
      enc_blk(size_re * mod_order),
      num_src_large(num_code),
      num_enc_large(num_code),
      mod_order_(mod_order) {
    if (num_code > 1) {
        num_src_large = (size_total / 8) % num_code;
        // Coded bits are divided by positions, so that a block ends on a whole modulation symbol:
        // 1000 positions of 2 bits over three blocks give 668, 666 and 666.
        num_enc_large = size_re % num_code;
        src_blk = ((size_total / 8) / num_code + 1) * 8;
        enc_blk = (size_re / num_code + 1) * mod_order;
    }
}

// The three sizes add up to enc_blk. When a turbo block lacks room for all its bits and the 12
// tail bits, stream 0 is kept whole and the others share the rest: 400 source bits in 1000 give
// 400, 300 and 300. Otherwise the streams get thirds, with the remainder going to the first ones,
// so 1000 gives 334, 333 and 333.
void qphy_stream_sizes(bool en_trb, int32_t src_blk, int32_t enc_blk, int32_t out[3]) {
    if (en_trb && enc_blk < 3 * src_blk + 12) {
        int32_t rest = enc_blk - src_blk;
        out[0] = src_blk;
        out[1] = rest / 2;
        out[2] = rest - rest / 2;
        return;
    }
    int32_t q = enc_blk / 3;
    int32_t r = enc_blk % 3;
    out[0] = q + (r >= 1 ? 1 : 0);
    out[1] = q + (r == 2 ? 1 : 0);
    out[2] = q;
}

// Produces 400 bits from a 9-bit feedback shift register and pads the buffer with zeros. The low
// bit is taken before each shift and stored most significant bit first; starting from 170 the
// sequence opens with 0, 0, 1. The word needs no reset, as 32 shifts push the old bits out.
void GenSyncSeq() {
    uint32_t* buf = phy_global().buf_sync;
    uint32_t sr = 170;
    uint32_t word = 0;
    for (int k = 0; k < 32 * kSyncWords; k++) {
        word = (word << 1) + (k < 400 ? (sr & 1u) : 0u);
        if ((k & 31) == 31)
            buf[k >> 5] = word;
        sr = ((sr << 1) ^ (sr > 255 ? 17u : 0u)) & 0x1FFu;
    }
}

void qphy_gen_sync(const uint32_t* buf_tx) {
    for (int i = 0; i < kSyncWords; i++)
        put(QPHY_TX_REG_SRC + i, buf_tx[i]);
    put(QPHY_TX_REG_SETUP, 0);
    put(QPHY_TX_REG_TIMING, timing_word(kTimingOffsetTx));
    put(QPHY_TX_REG_71, 0);
    // Uses the stored scale_tx, unlike qphy_run_mod, which derives its scale from the transmit
    // power.
    put(QPHY_TX_REG_SCALE, static_cast<uint32_t>(phy_global().PHY_SysInfo.scale_tx) << 16);
    qphy_tx_set_wrmux(QPHY_TX_MEM_SLOT, 0, 0);
    qphy_tx_set_cmap(0, 2, kSyncPositions, 0);
}

// Treats the first four bytes as one big-endian word: hyperframe in bits 31-30, frame in 29-20,
// power in 17-13. The other bits keep their values. Hyperframe 1 and frame 300 make byte 0 0x52
// and the high half of byte 1 0xC.
void qphy_fold_bch(uint8_t* bch, int hframe, int frame, int power) {
    uint32_t w = static_cast<uint32_t>(bch[0]) << 24 | static_cast<uint32_t>(bch[1]) << 16 |
                 static_cast<uint32_t>(bch[2]) << 8 | bch[3];
    w = (w & ~(31u << 13)) | (static_cast<uint32_t>(power) & 31u) << 13;
    bch[0] = static_cast<uint8_t>((static_cast<uint32_t>(hframe) & 3u) << 6 |
                                  ((static_cast<uint32_t>(frame) >> 4) & 0x3Fu));
    bch[1] = static_cast<uint8_t>((static_cast<uint32_t>(frame) & 0xFu) << 4 | ((w >> 16) & 0xFu));
    bch[2] = static_cast<uint8_t>(w >> 8);
    bch[3] = static_cast<uint8_t>(w);
}

// Amplitude scale with 1024 as full scale, never exceeded because a positive backoff is cut to 0
// dB. Orders 4 and 6 are lowered further: power 25 gives 1024 at order 2, but -2.5 dB and so 768
// at order 4.
int32_t qphy_tx_scale(int mod_order, int power) {
    double allowance = mod_order == 4 ? 2.5 : (mod_order == 6 ? 3.6 : 0.0);
    double backoff = 25.0 - power - allowance;
    if (backoff > 0.0)
        backoff = 0.0;
    return static_cast<int32_t>(1024.0 * pow(10.0, backoff / 20.0) + 0.5);
}

int qphy_run_enc(int use_conv, const QPHY_TX_PARA& p) {
    put(QPHY_TX_REG_71, 0);
    // This is 1024 in the upper half, the full scale of qphy_tx_scale.
    put(QPHY_TX_REG_SCALE, 0x4000000u);
    int32_t size_total = p.size_src + p.size_crc;
    int32_t size_re = p.size_y * (p.size_x - 2 * p.size_pre);
    // The limit includes the checksum: 56 bits with 24 of checksum make 80 and still take the
    // convolutional encoder, while 64 bits go to the turbo encoder.
    bool en_trb = use_conv == 0 && size_total > 80;
    qphy_tx_set_crc(p.size_crc, en_trb ? 1 : 0, p.size_src);
    EncCursor c;
    if (en_trb)
        return turbo_encode(c, p, size_total, size_re);
    if (WAIT_DONE_TX() != 0)
        return -1;
    return conv_encode(c, p, size_total, size_re * p.mod_order);
}

// Writes the checksum into source memory right behind the payload, most significant byte first;
// the payload must be whole bytes. For 56 bits and checksum 0xABCDEF, rev is 0xEFCDAB: word 1
// keeps its three payload bytes and takes 0xAB on top, and word 2 gets 0xEFCD. Nothing is written
// beyond the last source word.
void qphy_add_crc(uint32_t src_size_tb, uint32_t nCrc) {
    uint32_t crc = static_cast<uint32_t>(phy_read_reg(QPHY_TX_REG_CRC));
    uint32_t nb = nCrc / 8;
    uint32_t rev = 0;
    for (uint32_t i = 0; i < nb; i++)
        rev = rev << 8 | ((crc >> (8 * i)) & 0xFFu);
    int32_t idx = static_cast<int32_t>(src_size_tb / 32);
    if (idx >= kMaxSrcWords)
        return;
    uint32_t t = (src_size_tb % 32) / 8;
    uint32_t word = rev;
    if (src_size_tb % 32 >= 8) {
        uint32_t w = qphy_tx_read_encmem(idx);
        word = (w & ((1u << (8 * t)) - 1u)) | rev << (8 * t);
    }
    put(QPHY_TX_REG_SRC + idx, word);
    if (t + nb > 4 && idx + 1 < kMaxSrcWords)
        put(QPHY_TX_REG_SRC + idx + 1, rev >> (8 * (4 - t)));
}

// Reloads the generator from the same start value on each call, so the preambles at both ends
// begin alike.
int qphy_gen_preamble(int32_t pos, const QPHY_TX_PARA& p) {
    qphy_tx_set_genpn(2, p.cinit_scr);
    qphy_tx_set_wrmux(QPHY_TX_MEM_SLOT, pos, p.sptr_y);
    qphy_tx_set_cmap(1, 0, p.size_y * p.size_pre, 0);
    return WAIT_DONE_TX();
}

int qphy_run_mod(int sel_linktype, int sel_slot, const QPHY_TX_PARA& p) {
    int32_t scale = qphy_tx_scale(p.mod_order, tx_power());
    qphy_tx_set_genpn(p.mod_order, p.cinit_scr);
    // Carrier fields hold the first and the last carrier, not a count: three carriers from 2 on
    // give 2 and 4.
    put(QPHY_TX_REG_SETUP, static_cast<uint32_t>(sel_slot & 1) |
                               static_cast<uint32_t>(p.en_cch & 1) << 1 |
                               (static_cast<uint32_t>(p.sptr_y + p.size_y - 1) & 0xFu) << 4 |
                               (static_cast<uint32_t>(p.sptr_y) & 0xFu) << 8);
    put(QPHY_TX_REG_TIMING, timing_word(sel_linktype == 1 ? kTimingOffsetTx : kTimingOffsetOther));
    put(QPHY_TX_REG_71, 0);
    put(QPHY_TX_REG_SCALE, static_cast<uint32_t>(scale) << 16);
    qphy_tx_set_wrmux(QPHY_TX_MEM_SLOT, p.sptr_x + p.size_pre, p.sptr_y);
    qphy_tx_set_rdmux(QPHY_TX_MEM_RAT, 0);
    qphy_tx_set_smap(p.mod_order, (p.size_x - 2 * p.size_pre) * p.size_y);
    // The data must be mapped completely before the preamble reprograms the generator that
    // scrambles it.
    if (WAIT_DONE_TX() != 0)
        return -1;
    if (qphy_gen_preamble(p.sptr_x, p) != 0)
        return -1;
    return qphy_gen_preamble(p.sptr_x + p.size_x - p.size_pre, p);
}

int qphy_clear_txbuf(int sel_slot) {
    // Marked as not emptied first, so a failed wait leaves no stale slot number; the caller
    // records the slot after success.
    phy_global().tx_buf_emptied_for[sel_slot & 1] = -1;
    put(QPHY_TX_REG_SETUP, 0x50u | static_cast<uint32_t>(sel_slot & 1));
    put(QPHY_TX_REG_TIMING, 0);
    put(QPHY_TX_REG_71, 0);
    put(QPHY_TX_REG_SCALE, 0);
    qphy_tx_set_wrmux(QPHY_TX_MEM_SLOT, 0, 0);
    qphy_tx_set_move(1, kClearPositions);
    return WAIT_DONE_TX();
}

void qphy_tx_proc(int hframe_tx, int frame_tx, int subfr_tx, int slot_tx, int sel_int) {
    QphyIntervalWaits interval_waits;
    PhyGlobal& g = phy_global();
    QPHY_TX_INFO& e = g.PHY_TxInfo[table_entry(subfr_tx, slot_tx)];
    int rc = 0;
    int32_t& emptied_for = g.tx_buf_emptied_for[slot_tx & 1];
    const int32_t slot_no = slot_of_hyperframes(hframe_tx, frame_tx, subfr_tx, slot_tx);
    if (sel_int == 1) {
        // The slot on the air now, in the other buffer, was never emptied for when both the
        // interval 1 before it and its interval 0 were missed: what is left of it goes out
        // empty rather than two slots old.
        const int32_t on_air = (slot_no + kSlotsOfHyperframes - 1) % kSlotsOfHyperframes;
        // For slot number 0 the slot on the air is the last of the cycle, hence the wrap in
        // on_air.
        if (g.tx_buf_emptied_for[(slot_tx & 1) ^ 1] != on_air) {
            rc = qphy_clear_txbuf(slot_tx ^ 1);
            if (rc == 0)
                g.tx_buf_emptied_for[(slot_tx & 1) ^ 1] = on_air;
        }
        if (rc == 0)
            rc = qphy_clear_txbuf(slot_tx);
        if (rc == 0)
            emptied_for = slot_no;
        if (rc == 0 && subfr_tx == 0 && slot_tx == 0) {
            qphy_gen_sync(g.buf_sync);
            rc = send_bch(hframe_tx, frame_tx);
        }
    }
    // Interval 1 before this slot was missed: the buffer still holds what went out two slots
    // ago, and the slot starts empty all the same.
    if (sel_int == 0 && emptied_for != slot_no) {
        rc = qphy_clear_txbuf(slot_tx);
        if (rc == 0)
            emptied_for = slot_no;
    }
    if (rc == 0 && sel_int == 0 && e.dcch_para.en_cch)
        rc = send_cch(e.dcch_para, slot_tx);
    for (int i = 0; rc == 0 && i < kNumDsch; i++) {
        if (e.dsch_para[i].en_sch)
            rc = send_sch(e.dsch_para[i], slot_tx);
    }
    // The channel that failed has already cleared its own request, so the count covers only those
    // after it. Dropping them keeps them from going out when this table entry comes round again.
    if (rc != 0) {
        int dropped = drop_remaining(e, sel_int);
        phy_print(PHY_ERR,
                  "qphy_tx_proc] transmit accelerator stayed busy (register 73): slot %d.%d.%d "
                  "left with %d more channel(s) unsent\n",
                  frame_tx, subfr_tx, slot_tx, dropped);
    }
}
