/*
 * Rebuilds, from operation codes and parameter registers, which channels end up in each of two
 * slot buffers. A CRC operation opens a channel; the encoder, rate-matcher, symbol-map and two
 * preamble operations then add to the same open_ record, and the second preamble moves it into its
 * buffer. Select and seed operations leave state that later operations read, so they have to come
 * first. Operations that disagree with each other mark the channel malformed but still let it
 * through. Snapshot copies a buffer out, together with a mapped channel that is still open.
 */
#include "tx_accelerator.h"

#include <stdarg.h>
#include <stdio.h>

#include <string>

#include "chip_crc.h"

namespace {

// Operation compares the whole register value with these, so two of them written together start
// nothing. kOpEncRead is the exception: ReadEncData tests it as a bit.
enum : uint32_t {
    kOpWrMux = 1,
    kOpRdMux = 2,
    kOpMap = 4,
    kOpZc = 8,
    kOpSeed = 16,
    kOpFill = 32,
    kOpCrc = 64,
    kOpConv = 128,
    kOpTurbo = 256,
    kOpRate = 512,
    kOpSymbolMap = 1024,
    kOpEncRead = 0x10000,
};

// The parameter registers change meaning with the operation: kRegP1 is a bit count for the CRC, K
// for the turbo encoder and a packed word for the rate matcher.
enum : uint32_t {
    kRegOp = 64,
    kRegP0 = 65,
    kRegP1 = 66,
    kRegP2 = 67,
    kRegP3 = 68,
    kRegSetup = 69,
    kRegTiming = 70,
    kRegScale = 72,
    kRegCrc = 74,
    kRegSrc = 4096,
    kSrcWords = 4096,
};

// Values of wr_mem_ and rd_mem_, as the two select operations set them.
constexpr int kMemSlot = 0;
constexpr int kMemEnc = 1;
constexpr int kMemRate = 2;
constexpr int kRbPositions = 198;
// Six carriers of 1000 positions each, which is why Complete checks a channel's extent against a
// sixth of this.
constexpr int kBufferPositions = 6000;
constexpr int kSyncWords = 13;
constexpr int kSyncPositions = 148;
// Values of register 66 in a map operation; OpMap ignores other values.
constexpr int kSourceSync = 2;
constexpr int kSourcePreamble = 0;

// The range test keeps the index inside the table: K = 40 gives 40 / 8 - 5 = row 0 and K = 512
// gives row 59, the last one.
bool turbo_row_matches(int k, int f1, int f2) {
    if (k < 40 || k > 512 || k % 8 != 0) {
        return false;
    }
    const uint16_t* row = kChipTurboRom[k / 8 - 5];
    return row[0] == f1 && row[1] == f2;
}

const char* op_name(uint32_t op) {
    switch (op) {
        case kOpMap:
            return "map";
        case kOpZc:
            return "Zadoff-Chu";
        case kOpFill:
            return "fill";
        case kOpConv:
            return "convolutional encoder";
        case kOpTurbo:
            return "turbo encoder";
        case kOpRate:
            return "rate matcher";
        case kOpSymbolMap:
            return "symbol mapper";
        default:
            return "operation";
    }
}

}  // namespace

// The chip's turbo interleaver ROM: (f1, f2) of K = 40 + 8 x row.
const uint16_t kChipTurboRom[60][2] = {
    {3, 10},   {7, 12},   {19, 42},  {7, 16},   {7, 18},   {11, 20},  {5, 22},    {11, 24},
    {7, 26},   {41, 84},  {103, 90}, {15, 32},  {9, 34},   {17, 108}, {9, 38},    {21, 120},
    {101, 84}, {21, 44},  {57, 46},  {23, 48},  {13, 50},  {27, 52},  {11, 36},   {27, 56},
    {85, 58},  {29, 60},  {33, 62},  {15, 32},  {17, 198}, {33, 68},  {103, 210}, {19, 36},
    {19, 74},  {37, 76},  {19, 78},  {21, 120}, {21, 82},  {115, 84}, {193, 86},  {21, 44},
    {133, 90}, {81, 46},  {45, 94},  {23, 48},  {243, 98}, {151, 40}, {155, 102}, {25, 52},
    {51, 106}, {47, 72},  {91, 110}, {29, 168}, {29, 114}, {247, 58}, {29, 118},  {89, 180},
    {91, 122}, {157, 62}, {55, 84},  {31, 64},
};

// Leaves the register file and the configured poll count as they are; everything gathered from
// operations goes, including finished channels in both buffers.
void TxAccelerator::Reset() {
    main_busy_.Reset();
    crc_busy_.Reset();
    crc_pending_ = false;
    crc_result_ = 0;
    wr_mem_ = wr_x_ = wr_y_ = 0;
    rd_mem_ = rd_ptr_ = 0;
    pn_set_ = false;
    pn_bps_ = 0;
    pn_seed_ = 0;
    open_ = Open();
    bufs_[0] = Buffer();
    bufs_[1] = Buffer();
}

// Byte 5, for example, is bits 15-8 of register 4097. Bytes past the source memory read as 0, so
// callers need no bounds check of their own.
uint8_t TxAccelerator::SourceByte(uint32_t i) const {
    if (i / 4 >= kSrcWords) {
        return 0;
    }
    return static_cast<uint8_t>(regs_[kRegSrc + i / 4] >> (8 * (i % 4)));
}

// Keeps the first fault of the open channel: later ones return early, so the reason names the
// earliest disagreement. With no channel open the message is dropped. Text beyond 159 characters
// is cut off.
void TxAccelerator::Flag(const char* format, ...) {
    if (!open_.open || open_.ch.malformed) {
        return;
    }
    char text[160];
    va_list ap;
    va_start(ap, format);
    vsnprintf(text, sizeof(text), format, ap);
    va_end(ap);
    open_.ch.malformed = true;
    open_.ch.reason = text;
}

// Has to run before the operation's own handler, so that an overlap is charged to the channel open
// at that moment. The new busy phase starts even when the old one had not run out.
void TxAccelerator::StartMain(const char* what) {
    if (main_busy_.Busy()) {
        Flag("%s started before the operation before it was done", what);
    }
    main_busy_.Start(busy_polls_);
}

uint32_t TxAccelerator::ReadBusy() {
    // Both engines are polled into variables first; calling Poll() inside the || below would skip
    // the CRC unit while the pipeline is busy and stall its countdown.
    bool main = main_busy_.Poll();
    bool crc = crc_busy_.Poll();
    // The CRC shows up in register 74 on the poll that first finds the unit done. With two busy
    // polls, that is the third read of register 73.
    if (!crc && crc_pending_) {
        regs_[kRegCrc] = crc_result_;
        crc_pending_ = false;
    }
    return (main || crc) ? 1u : 0u;
}

uint32_t TxAccelerator::ReadEncData() {
    // The index in register 65 counts words from 0 and is checked before use, since register 4096
    // + index has to stay within the source memory.
    if ((regs_[kRegOp] & kOpEncRead) == 0 || regs_[kRegP0] >= kSrcWords) {
        return 0;
    }
    return regs_[kRegSrc + regs_[kRegP0]];
}

// Handlers take their parameters and update the records at once; the busy phase delays what
// register 73 shows and when the CRC is published, not the bookkeeping.
void TxAccelerator::Operation(uint32_t value) {
    switch (value) {
        case kOpWrMux:
            wr_mem_ = static_cast<int>(Reg(kRegP0));
            wr_x_ = static_cast<int>(Reg(kRegP1));
            wr_y_ = static_cast<int>(Reg(kRegP2));
            return;
        case kOpRdMux:
            rd_mem_ = static_cast<int>(Reg(kRegP0));
            rd_ptr_ = static_cast<int>(Reg(kRegP1));
            return;
        // Register 65 holds half the bits per symbol less one: 0 gives 2 bits and 1 gives 4. The
        // seed counts as set until a symbol map or a recorded preamble uses it up.
        case kOpSeed:
            pn_set_ = true;
            pn_bps_ = 2 * (static_cast<int>(Reg(kRegP0)) + 1);
            pn_seed_ = Reg(kRegP1);
            return;
        case kOpCrc:
            OpCrc();
            return;
        case kOpConv:
            StartMain(op_name(value));
            OpConv();
            return;
        case kOpTurbo:
            StartMain(op_name(value));
            OpTurbo();
            return;
        case kOpRate:
            StartMain(op_name(value));
            OpRate();
            return;
        case kOpSymbolMap:
            StartMain(op_name(value));
            OpSymbolMap();
            return;
        case kOpMap:
            StartMain(op_name(value));
            OpMap();
            return;
        case kOpFill:
            StartMain(op_name(value));
            OpFill();
            return;
        // Occupies the pipeline but adds nothing to the channel records.
        case kOpZc:
            StartMain(op_name(value));
            return;
        default:
            return;  // 0, the encoder-memory view, or no single operation
    }
}

// Starts a new channel, so whatever was still open has to be settled first: Abandon files it as
// malformed if its symbols were mapped and drops it otherwise.
void TxAccelerator::OpCrc() {
    if (open_.open) {
        Abandon();
    }
    if (crc_busy_.Busy() && crc_pending_) {
        regs_[kRegCrc] = crc_result_;  // the unit finishes the one before first
    }
    open_ = Open();
    open_.open = true;
    AirChannel& ch = open_.ch;
    // Bits 1-0 give the CRC length in bytes and bit 2 selects turbo coding: 3 | 4 = 7 means a
    // 24-bit CRC and a turbo-coded channel.
    uint32_t p0 = Reg(kRegP0);
    open_.crc_bytes = static_cast<int>(p0 & 3u);
    ch.crc_bits = 8 * open_.crc_bytes;
    ch.turbo = (p0 & 4u) != 0;
    uint32_t bits = Reg(kRegP1);
    // The limit is 8 x 4 x 4096 = 131072 bits. Clamping before the resize below bounds the payload
    // at 16384 bytes whatever the register holds.
    if (bits > 8 * 4 * kSrcWords) {
        Flag("%u source bits pass the end of the source memory", bits);
        bits = 8 * 4 * kSrcWords;
    }
    // The channel goes on with the odd bits counted in source_bits but left out of the payload and
    // the CRC: 75 bits give a 9-byte payload.
    if (bits % 8 != 0) {
        Flag("%u source bits are not whole bytes", bits);
    }
    ch.source_bits = static_cast<int>(bits);
    open_.total_bits = ch.source_bits + ch.crc_bits;
    ch.payload.resize(bits / 8);
    for (uint32_t i = 0; i < bits / 8; i++) {
        ch.payload[i] = SourceByte(i);
    }
    if (open_.crc_bytes == 2) {
        ch.crc = chip_crc16(ch.payload.data(), ch.payload.size());
    } else if (open_.crc_bytes == 3) {
        ch.crc = chip_crc24(ch.payload.data(), ch.payload.size());
    } else {
        Flag("CRC of %d bytes", open_.crc_bytes);
        ch.crc = 0;
    }
    crc_result_ = ch.crc;
    crc_busy_.Start(busy_polls_);
    crc_pending_ = true;
    // With no busy phase the result is published here, so register 74 is valid without a read of
    // register 73.
    if (busy_polls_ == 0) {
        regs_[kRegCrc] = crc_result_;
        crc_pending_ = false;
    }
}

// Checks that the block covers the whole channel: 72 source bits with a 2-byte CRC need 72 + 16 =
// 88. A mismatch is flagged, yet the channel still counts as encoded.
void TxAccelerator::OpConv() {
    if (!open_.open) {
        return;
    }
    int bits = static_cast<int>(Reg(kRegP1));
    int crc_bytes = static_cast<int>(Reg(kRegP3));
    if (wr_mem_ != kMemEnc) {
        Flag("convolutional encoder writes memory %d", wr_mem_);
    }
    if (open_.ch.turbo) {
        Flag("convolutional encoder after a CRC set for turbo coding");
    }
    if (bits + 8 * crc_bytes != open_.total_bits) {
        Flag("convolutional block of %d + %d CRC bits, source + CRC %d bits", bits, 8 * crc_bytes,
             open_.total_bits);
    }
    open_.encoded = true;
    open_.ch.code_blocks = 1;
}

// Runs once per output stream of a block. Stream 0 does the accounting of block sizes; the other
// streams serve to check the CRC bytes in source memory.
void TxAccelerator::OpTurbo() {
    if (!open_.open) {
        return;
    }
    int stream = static_cast<int>(Reg(kRegP0));
    int k = static_cast<int>(Reg(kRegP1) & 0xFFFFu);
    // Register 67 packs both interleaver parameters, f1 in the low half and f2 in the high half.
    int f1 = static_cast<int>(Reg(kRegP2) & 0xFFFFu);
    int f2 = static_cast<int>(Reg(kRegP2) >> 16);
    int rd8 = static_cast<int>(Reg(kRegP3));
    if (wr_mem_ != kMemEnc) {
        Flag("turbo encoder writes memory %d", wr_mem_);
    }
    if (!open_.ch.turbo) {
        Flag("turbo encoder after a CRC set for convolutional coding");
    }
    if (!turbo_row_matches(k, f1, f2)) {
        Flag("turbo block K=%d with f1=%d f2=%d: not the interleaver table's", k, f1, f2);
    }
    if (stream == 0) {
        // Blocks must be read back to back: after a first block of K = 40 the next one has to
        // start at byte 5.
        int expect = (open_.turbo_bits + 7) / 8;
        if (rd8 != expect) {
            Flag("turbo block read from byte %d, the blocks before end at byte %d", rd8, expect);
        }
        open_.turbo_bits += k;
        open_.ch.code_blocks++;
        open_.encoded = true;
        return;
    }
    // The parity streams of the block that holds the CRC read it from the source memory.
    if (rd8 * 8 + k < open_.total_bits) {
        // The block ends before the source and CRC bits do. With 96 bits in total, K = 40 from
        // byte 0 stops here, while K = 56 from byte 5 reaches bit 96 and is checked.
        return;
    }
    // The CRC is expected right behind the source bytes, high byte first: after 72 source bits,
    // bytes 9 to 11 holding CD, E7, 03 make CDE703.
    uint32_t mem = 0;
    uint32_t at = static_cast<uint32_t>(open_.ch.source_bits / 8);
    for (int i = 0; i < open_.crc_bytes; i++) {
        mem = mem << 8 | SourceByte(at + static_cast<uint32_t>(i));
    }
    if (mem != open_.ch.crc) {
        Flag("CRC in memory %06X, computed %06X", mem, open_.ch.crc);
    }
}

// Follows one stream through the rate matcher by its bit counts alone, and relies on the
// operations coming in stream order, three to a block.
void TxAccelerator::OpRate() {
    if (!open_.open) {
        return;
    }
    uint32_t p0 = Reg(kRegP0);
    int size_in = static_cast<int>(Reg(kRegP2));
    int numer = static_cast<int>(Reg(kRegP3));
    int reps = static_cast<int>(p0 >> 4);
    // Bit 2 of register 65 means puncturing, which takes numer bits away; otherwise the input is
    // repeated reps times and numer bits are added. For 100 bits in and numer 20, that is 80, or
    // 120 with one repetition.
    int out = (p0 & 4u) ? size_in - numer : size_in * reps + numer;
    if (rd_mem_ != kMemEnc || wr_mem_ != kMemRate) {
        Flag("rate matcher reads memory %d and writes memory %d", rd_mem_, wr_mem_);
    }
    // Output words hold 24 bits and streams are packed without gaps: after 100 bits the next
    // stream goes on in word 4, which already holds the last 4 of them.
    if (wr_x_ != open_.rat_bits / 24) {
        Flag("rate-matcher output written at word %d, the output before ends in word %d", wr_x_,
             open_.rat_bits / 24);
    }
    if (out <= 0) {
        Flag("rate matcher gives %d bits", out);
    }
    // The streams of a block in order 0, 1, 2: each starts at its own place in its circular
    // buffer (register 66: start | input bits << 10 | remainder << 20).
    const int stream = open_.rat_ops % 3;
    const uint32_t p1 = Reg(kRegP1);
    // Offsets of 1/6, 3/6 and 5/6 of the input: a 60-bit stream starts at 10, 30 or 50. Register
    // fields are 10 bits wide, so both sides are compared modulo 1024.
    const int start = size_in * (2 * stream + 1) / 6;
    if (static_cast<int>(p1 & 0x3FFu) != (start & 0x3FF) ||
        static_cast<int>((p1 >> 10) & 0x3FFu) != (size_in & 0x3FF)) {
        Flag("rate matcher stream %d of %d bits set up with %08X", stream, size_in, p1);
    }
    // Stream 0 opens the block's entry, and streams 1 and 2 fill in the same one. OpSymbolMap
    // checks the split once the block's three counts are there.
    if (stream == 0)
        open_.rat_blocks.push_back({size_in, 0, 0, 0});
    if (!open_.rat_blocks.empty())
        open_.rat_blocks.back()[1 + stream] = out;
    open_.rat_ops++;
    open_.rat_bits += out;
}

// Takes the channel's place and format from the registers and checks them against what the encoder
// and rate matcher produced. From here on the channel counts as being in a slot buffer.
void TxAccelerator::OpSymbolMap() {
    if (!open_.open || wr_mem_ != kMemSlot) {
        return;
    }
    AirChannel& ch = open_.ch;
    uint32_t setup = Reg(kRegSetup);
    ch.buffer = static_cast<int>(setup & 1u);
    // Bit 1 of the setup word marks a control channel. Otherwise the CRC length decides: 24 bits
    // means shared, anything else broadcast.
    ch.kind = (setup & 2u)
                  ? AirChannelKind::kControl
                  : (ch.crc_bits == 24 ? AirChannelKind::kShared : AirChannelKind::kBroadcast);
    ch.first_carrier = static_cast<int>((setup >> 8) & 0xFu);
    // Bits 7-4 hold the last carrier, inclusive: a setup word of 0x50 covers carriers 0 to 5, six
    // in all.
    ch.num_carriers = static_cast<int>((setup >> 4) & 0xFu) - ch.first_carrier + 1;
    ch.bits_per_symbol = 2 * (static_cast<int>(Reg(kRegP0)) + 1);
    ch.symbols = static_cast<int>(Reg(kRegP1));
    ch.scale = static_cast<int>(Reg(kRegScale) >> 16);
    // The gateway's channels start on the main link's timing offset.
    if (Reg(kRegTiming) != (297u << 16 | 198u)) {
        Flag("timing word %08X, the main link's is %08X", Reg(kRegTiming), 297u << 16 | 198u);
    }
    open_.data_x = wr_x_;
    open_.mapped = true;
    if (!open_.encoded) {
        Flag("symbols mapped without an encoder operation");
    }
    if (ch.num_carriers < 1 || ch.first_carrier + ch.num_carriers > 6) {
        Flag("carriers %d to %d", ch.first_carrier, ch.first_carrier + ch.num_carriers - 1);
    }
    if (wr_y_ != ch.first_carrier) {
        Flag("symbols written from carrier %d, set up from carrier %d", wr_y_, ch.first_carrier);
    }
    if (rd_mem_ != kMemRate) {
        Flag("symbol mapper reads memory %d", rd_mem_);
    }
    if (!pn_set_) {
        Flag("no scrambling seed");
    } else if (pn_bps_ != ch.bits_per_symbol) {
        Flag("seed set for %d bits per symbol, symbols of %d", pn_bps_, ch.bits_per_symbol);
    }
    // Kept with the channel because Complete compares both preambles' seeds with it, after later
    // seed operations may have replaced pn_seed_.
    ch.seed = pn_seed_;
    // The rate matcher must deliver exactly what the symbols carry: 240 symbols of 2 bits need 480
    // bits.
    if (open_.rat_bits != ch.symbols * ch.bits_per_symbol) {
        Flag("rate-matched bits %d, %d symbols x %d bits", open_.rat_bits, ch.symbols,
             ch.bits_per_symbol);
    }
    // The chip's split of each block's encoded bits over its three streams: a short turbo
    // block keeps its systematic bits whole and halves the rest, else a third each with the
    // remainder to the first streams.
    for (const std::array<int, 4>& b : open_.rat_blocks) {
        const int k = b[0];
        const int e = b[1] + b[2] + b[3];
        int want[3];
        // Turbo with K = 40 and 101 output bits is below 3 x 40 + 12 = 132 and splits into 40, 30,
        // 31. With 200 bits the other branch gives 67, 67, 66.
        if (ch.turbo && e < 3 * k + 12) {
            want[0] = k;
            want[1] = (e - k) / 2;
            want[2] = e - k - (e - k) / 2;
        } else {
            want[0] = e / 3 + (e % 3 >= 1 ? 1 : 0);
            want[1] = e / 3 + (e % 3 == 2 ? 1 : 0);
            want[2] = e / 3;
        }
        if (b[1] != want[0] || b[2] != want[1] || b[3] != want[2]) {
            Flag(
                "rate matcher streams of %d, %d, %d bits, the chip splits %d bits into %d, %d, "
                "%d",
                b[1], b[2], b[3], e, want[0], want[1], want[2]);
            // Flag keeps the first reason, so checking further blocks would change nothing.
            break;
        }
    }
    // The seed is used up, so each preamble needs a seed operation of its own before it.
    pn_set_ = false;
}

void TxAccelerator::OpMap() {
    if (wr_mem_ != kMemSlot) {
        return;  // reference memory: not on the air
    }
    int scrambled = static_cast<int>(Reg(kRegP0));
    int kind = static_cast<int>(Reg(kRegP1));
    int count = static_cast<int>(Reg(kRegP2));
    uint32_t rd = Reg(kRegP3);
    // The sync belongs to the buffer named in the setup register and needs no open channel. Its
    // words are copied now, so later writes to source memory don't alter it.
    if (kind == kSourceSync) {
        Buffer& b = bufs_[Reg(kRegSetup) & 1u];
        b.has_sync = true;
        b.sync.assign(kSyncWords, 0);
        for (uint32_t i = 0; i < kSyncWords; i++) {
            b.sync[i] = rd + i < kSrcWords ? regs_[kRegSrc + rd + i] : 0;
        }
        b.sync_malformed = scrambled != 0 || count != kSyncPositions;
        b.sync_reason = b.sync_malformed ? "sync mapped scrambled or not over 148 positions" : "";
        return;
    }
    if (kind != kSourcePreamble || !open_.open) {
        return;
    }
    // Data symbols have to be mapped before either preamble, even though the first preamble lies
    // ahead of them in the slot. A preamble that comes too early is flagged and not recorded.
    if (!open_.mapped) {
        Flag("preamble before the data symbols");
        return;
    }
    if (open_.num_pre >= 2) {
        return;
    }
    Preamble& p = open_.pre[open_.num_pre++];
    p.x = wr_x_;
    p.y = wr_y_;
    p.count = count;
    p.scrambled = scrambled != 0;
    // Without a fresh seed this is 0, which makes the 2-bit check in Complete fail.
    p.bps = pn_set_ ? pn_bps_ : 0;
    p.seed = pn_seed_;
    pn_set_ = false;
    // The second preamble closes the channel, so the next one has to begin with a CRC operation.
    if (open_.num_pre == 2) {
        Complete();
    }
}

void TxAccelerator::OpFill() {
    // Counts as clearing a buffer only when it starts at the origin of slot memory and covers at
    // least 6000 positions; a smaller fill leaves the records alone.
    bool whole = wr_mem_ == kMemSlot && Reg(kRegP0) == 1 && wr_x_ == 0 && wr_y_ == 0 &&
                 static_cast<int>(Reg(kRegP1)) >= kBufferPositions;
    if (!whole) {
        return;
    }
    int buffer = static_cast<int>(Reg(kRegSetup) & 1u);
    // A channel not yet mapped survives the fill, since nothing of it is in the buffer yet.
    if (open_.open && open_.mapped && open_.ch.buffer == buffer) {
        open_ = Open();  // cleared away with the buffer
    }
    bufs_[buffer] = Buffer();
}

// The positions, kind and broadcast fields of a channel, from its preambles as far as they go.
void TxAccelerator::Finish(AirChannel& ch, const Open& o) const {
    // With a single preamble, post stands in as the same one, and the extent below then ends where
    // the data begins.
    const Preamble& pre = o.pre[0];
    const Preamble& post = o.num_pre > 1 ? o.pre[1] : o.pre[0];
    ch.size_pre = ch.num_carriers > 0 ? pre.count / ch.num_carriers : 0;
    // With preambles at 0 and 186, each 24 positions on 2 carriers, size_pre is 12 and size_x is
    // 186 + 12 = 198, one RB. With no preamble the channel starts at data_x and has size 0.
    ch.first_x = o.num_pre > 0 ? pre.x : o.data_x;
    ch.size_x = (o.num_pre > 1 ? post.x + ch.size_pre : o.data_x) - ch.first_x;
    ch.first_rb = ch.first_x / kRbPositions;
    ch.num_rb = ch.size_x / kRbPositions;
    if (ch.kind == AirChannelKind::kBroadcast && ch.payload.size() >= 3) {
        // The first three payload bytes form a 24-bit word: bits 23-22, 21-12 and 9-5 are the
        // three fields. 0x805140 gives hyperframe 2, frame 5 and tx_power 10.
        uint32_t w = static_cast<uint32_t>(ch.payload[0]) << 16 |
                     static_cast<uint32_t>(ch.payload[1]) << 8 | ch.payload[2];
        ch.hyperframe = static_cast<int>(w >> 22);
        ch.frame = static_cast<int>((w >> 12) & 0x3FFu);
        ch.tx_power = static_cast<int>((w >> 5) & 31u);
    }
}

// Runs Finish first, because the checks below need first_x, size_pre and size_x. A channel that
// fails them is still stored, marked malformed.
void TxAccelerator::Complete() {
    AirChannel& ch = open_.ch;
    Finish(ch, open_);
    const Preamble& pre = open_.pre[0];
    const Preamble& post = open_.pre[1];
    for (const Preamble* p : {&pre, &post}) {
        if (!p->scrambled || p->bps != 2 || p->seed != ch.seed) {
            Flag("preamble at %d not scrambled with the channel's seed for 2 bits", p->x);
        }
        // Both preambles must start on the channel's first carrier and have the same length, as
        // Finish uses the first one's length for both.
        if (p->y != ch.first_carrier || p->count != pre.count) {
            Flag("preamble at %d on carrier %d over %d positions", p->x, p->y, p->count);
        }
    }
    if (ch.num_carriers > 0 && pre.count % ch.num_carriers != 0) {
        Flag("preamble of %d positions on %d carriers", pre.count, ch.num_carriers);
    }
    if (open_.data_x != ch.first_x + ch.size_pre) {
        Flag("data symbols at %d, the preamble ends at %d", open_.data_x, ch.first_x + ch.size_pre);
    }
    // Data fills the gap between the preambles: from 12 to 186 is 174 positions, so 2 carriers
    // need 348 symbols.
    int data_positions = post.x - open_.data_x;
    if (ch.symbols != data_positions * ch.num_carriers) {
        Flag("%d symbols, %d data positions x %d carriers", ch.symbols, data_positions,
             ch.num_carriers);
    }
    if (ch.first_x < 0 || ch.first_x + ch.size_x > kBufferPositions / 6) {
        Flag("positions %d to %d off the slot", ch.first_x, ch.first_x + ch.size_x - 1);
    }
    // The K values must add up exactly, which leaves no room for filler bits.
    if (ch.turbo && open_.turbo_bits != open_.total_bits) {
        Flag("blocks of %d bits, source + CRC %d bits", open_.turbo_bits, open_.total_bits);
    }
    bufs_[ch.buffer].channels.push_back(std::move(ch));
    // The channel has been moved out, so the record must be replaced before anything uses it
    // again.
    open_ = Open();
}

void TxAccelerator::Abandon() {
    if (!open_.mapped) {
        open_ = Open();  // nothing of it reached a slot buffer
        return;
    }
    // Does nothing if an earlier fault is already recorded; that reason then stays with the
    // channel.
    Flag("preamble missing (%d of 2 written)", open_.num_pre);
    Finish(open_.ch, open_);
    bufs_[open_.ch.buffer].channels.push_back(std::move(open_.ch));
    open_ = Open();
}

AirSlot TxAccelerator::Snapshot(int buffer) const {
    const Buffer& b = bufs_[buffer & 1];
    AirSlot s;
    s.has_sync = b.has_sync;
    s.sync = b.sync;
    s.sync_malformed = b.sync_malformed;
    s.sync_reason = b.sync_reason;
    s.channels = b.channels;
    // Symbols already mapped go on the air even if a preamble is missing, so the open channel is
    // included. An unmapped one is left out.
    if (open_.open && open_.mapped && open_.ch.buffer == (buffer & 1)) {
        // Works on a copy, so taking a snapshot doesn't spoil the open channel: its remaining
        // preambles can still complete it.
        AirChannel ch = open_.ch;
        Finish(ch, open_);
        // Set by hand because Flag writes to open_, not to this copy.
        if (!ch.malformed) {
            ch.malformed = true;
            ch.reason = "preamble missing (" + std::to_string(open_.num_pre) +
                        " of 2 written) when the slot was sent";
        }
        s.channels.push_back(std::move(ch));
    }
    return s;
}
