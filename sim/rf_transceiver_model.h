// Model of the RF transceiver behind the modem chip: 256 registers of 23 bits reached through
// a 4-wire serial slave (chip select active low, data sampled on the rising clock edge, most
// significant bit first). A write frame is 32 bits: 0, 8 address bits, 23 value bits. A read
// frame is 1 and 8 address bits, after which the slave drives the 23 value bits on its data
// line, one per rising clock edge. Read-back equals what was written. While chip select is
// high the data line is low (unless a test sets another idle level).
#pragma once

#include <stdint.h>

#include <vector>

struct RfTransfer {
    bool read;
    uint32_t addr;
    uint32_t value;  // written value, or the value sent back
    uint32_t word;   // the bits clocked in, left-aligned in 32 bits
    int bits;        // clock edges seen while selected
    bool valid;      // a whole frame (32 bits for a write, 32 for a read)
};

class RfTransceiverModel {
public:
    static constexpr uint32_t kValueMask = 0x7FFFFFu;

    RfTransceiverModel();
    void Reset();

    // The lines as the host drives them.
    void SetLines(bool sdo, bool sck, bool csb);
    bool Sdi() const;

    uint32_t Reg(uint32_t addr) const { return regs_[addr & 0xFFu]; }
    void SetReg(uint32_t addr, uint32_t value) { regs_[addr & 0xFFu] = value & kValueMask; }
    // Level of the data line while not selected (the real part keeps it low).
    void SetIdleSdi(bool level) { idle_sdi_ = level; }

    const std::vector<RfTransfer>& Transfers() const { return transfers_; }
    void ClearTransfers() { transfers_.clear(); }
    int BadFrames() const { return bad_frames_; }
    // Write frames in order (addr, value), the last 65536; the transfers are the last 4096.
    const std::vector<std::pair<uint32_t, uint32_t>>& Writes() const { return writes_; }
    void ClearWrites() { writes_.clear(); }

private:
    void EndFrame();

    uint32_t regs_[256];
    bool sdo_ = false;
    bool sck_ = false;
    bool csb_ = true;
    bool sdi_ = false;
    bool idle_sdi_ = false;
    int bits_ = 0;
    uint32_t shift_ = 0;
    uint32_t read_value_ = 0;
    std::vector<RfTransfer> transfers_;
    std::vector<std::pair<uint32_t, uint32_t>> writes_;
    int bad_frames_ = 0;
};
