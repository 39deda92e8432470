// Model of the modem chip's transmit accelerator at the level of operations. It does not
// compute samples: it follows the register protocol (parameter registers 65-72, the operation
// bit in 64, busy register 73, CRC in 74, encoder-memory word in 75, source memory 4096-8191)
// and records what each operation sequence puts into the two slot buffers, checking that the
// operations add up (see air_port.h for the records).
//
// Source memory is a byte stream: byte 0 is bits 7-0 of register 4096. The CRC operation
// reads its source bits from it, most significant bit of each byte first; register 74 holds
// the CRC of the last CRC operation (chip_crc.h), published when that operation is done.
// While register 64 holds 0x10000, register 75 shows the encoder-memory word whose index is in
// register 65 (the source words and what was appended to them).
//
// Two engines work behind register 73: the CRC unit and the coding/mapping pipeline. Each has
// the chip's busy phase of a settable number of polls of 73 (0: done at once); 73 reads busy
// while either runs. An operation started on an engine that has not finished the one before
// spoils the channel it belongs to (flagged malformed).
#pragma once

#include <stdint.h>

#include <array>
#include <string>
#include <vector>

#include "air_port.h"
#include "chip_busy_phase.h"

// The chip's turbo interleaver ROM: (f1, f2) of K = 40 + 8 x row.
extern const uint16_t kChipTurboRom[60][2];

class TxAccelerator {
public:
    explicit TxAccelerator(std::vector<uint32_t>& regs) : regs_(regs) {}

    void Reset();
    void SetBusyPolls(int polls) { busy_polls_ = polls > 0 ? polls : 0; }

    // A write of register 64 (already stored).
    void Operation(uint32_t value);
    uint32_t ReadBusy();     // register 73
    uint32_t ReadEncData();  // register 75

    // What slot buffer `buffer` holds now, as it goes on the air.
    AirSlot Snapshot(int buffer) const;

private:
    struct Buffer {
        bool has_sync = false;
        std::vector<uint32_t> sync;
        bool sync_malformed = false;
        std::string sync_reason;
        std::vector<AirChannel> channels;
    };
    struct Preamble {
        int x = 0;
        int y = 0;
        int count = 0;
        bool scrambled = false;
        int bps = 0;
        uint32_t seed = 0;
    };
    // The channel whose operations are under way.
    struct Open {
        bool open = false;
        AirChannel ch;
        int total_bits = 0;  // source + CRC
        int crc_bytes = 0;
        bool encoded = false;
        int turbo_bits = 0;  // K of the turbo blocks so far
        int rat_bits = 0;    // rate-matcher output so far
        int rat_ops = 0;     // rate-matcher operations so far: stream rat_ops % 3 is next
        // Per block: its input bits (stream 0) and the output bits of its three streams.
        std::vector<std::array<int, 4>> rat_blocks;
        bool mapped = false;
        int data_x = 0;
        int num_pre = 0;
        Preamble pre[2];
    };

    uint32_t Reg(uint32_t addr) const { return regs_[addr]; }
    uint8_t SourceByte(uint32_t i) const;
    void Flag(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void StartMain(const char* what);

    void OpCrc();
    void OpConv();
    void OpTurbo();
    void OpRate();
    void OpSymbolMap();
    void OpMap();
    void OpFill();
    void Complete();
    void Abandon();
    void Finish(AirChannel& ch, const Open& o) const;

    std::vector<uint32_t>& regs_;
    int busy_polls_ = 0;
    ChipBusyPhase main_busy_, crc_busy_;
    bool crc_pending_ = false;
    uint32_t crc_result_ = 0;
    // Selects and seed as last set.
    int wr_mem_ = 0, wr_x_ = 0, wr_y_ = 0;
    int rd_mem_ = 0, rd_ptr_ = 0;
    bool pn_set_ = false;
    int pn_bps_ = 0;
    uint32_t pn_seed_ = 0;
    Open open_;
    Buffer bufs_[2];
};
