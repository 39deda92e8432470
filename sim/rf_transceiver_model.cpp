/*
 * Decodes line levels into 32-bit serial frames on a register bank. SetLines compares the new
 * levels with the stored ones, samples on a rising clock while selected, and calls EndFrame on
 * deselect. A write reaches the registers there, so a frame cut short changes none.
 */
#include "rf_transceiver_model.h"

#include <string.h>

namespace {
constexpr size_t kTransfersKept = 4096;
constexpr size_t kWritesKept = 65536;
constexpr int kHeaderBits = 9;
constexpr int kFrameBits = 32;
}  // namespace

RfTransceiverModel::RfTransceiverModel() {
    Reset();
}

// idle_sdi_ is not touched, so an idle level set by a test outlives the reset.
void RfTransceiverModel::Reset() {
    memset(regs_, 0, sizeof regs_);
    sdo_ = sck_ = false;
    csb_ = true;
    sdi_ = false;
    bits_ = 0;
    shift_ = 0;
    read_value_ = 0;
    transfers_.clear();
    writes_.clear();
    bad_frames_ = 0;
}

bool RfTransceiverModel::Sdi() const {
    return csb_ ? idle_sdi_ : sdi_;
}

void RfTransceiverModel::SetLines(bool sdo, bool sck, bool csb) {
    if (csb_ && !csb) {  // selected: a new frame
        bits_ = 0;
        shift_ = 0;
        sdi_ = false;
    } else if (!csb_ && csb) {
        EndFrame();
    }
    if (!csb && !sck_ && sck) {  // rising clock edge while selected
        // Bits past 32 are counted but not stored, so a frame of 33 clocks fails the length check
        // in EndFrame.
        if (bits_ < kFrameBits) {
            shift_ |= static_cast<uint32_t>(sdo) << (31 - bits_);
        }
        bits_++;
        bool read = (shift_ >> 31) != 0;
        if (read && bits_ == kHeaderBits) {
            read_value_ = regs_[(shift_ >> 23) & 0xFFu];
        }
        // After the header of a read the value goes out, most significant bit first.
        int out = bits_ - kHeaderBits - 1;
        // Edge 10 gives out 0 and sends bit 22 of the value; edge 32 gives out 22 and sends bit 0,
        // which ends the frame.
        if (read && out >= 0 && out < 23) {
            sdi_ = (read_value_ >> (22 - out)) & 1u;
        } else {
            sdi_ = false;
        }
    }
    sdo_ = sdo;
    sck_ = sck;
    csb_ = csb;
}

void RfTransceiverModel::EndFrame() {
    RfTransfer t{};
    t.read = (shift_ >> 31) != 0;
    t.addr = (shift_ >> 23) & 0xFFu;
    t.word = shift_;
    t.bits = bits_;
    t.valid = bits_ == kFrameBits;
    if (t.valid && !t.read) {
        t.value = shift_ & kValueMask;
        regs_[t.addr] = t.value;
        if (writes_.size() >= kWritesKept) {
            writes_.erase(writes_.begin(), writes_.begin() + kWritesKept / 2);
        }
        writes_.push_back({t.addr, t.value});
    } else if (t.valid) {
        t.value = read_value_;
    } else if (bits_ != 0) {
        bad_frames_++;
    }
    sdi_ = false;
    if (bits_ == 0) {
        return;  // select without clock: nothing happened
    }
    if (transfers_.size() >= kTransfersKept) {
        transfers_.erase(transfers_.begin(), transfers_.begin() + kTransfersKept / 2);
    }
    transfers_.push_back(t);
}
