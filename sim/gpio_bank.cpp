/*
 * Keeps the bank as an array of 32-bit words that register accesses and the per-line calls both
 * work on, so each sees the other's changes. Read and Write can be traced; the per-line calls
 * leave no trace. A change of data-out or direction calls the listener with the lock held, and
 * because the lock is recursive the listener may call back into the bank on the same thread.
 */
#include "gpio_bank.h"

#include <algorithm>

GpioBank3::GpioBank3() : regs_(kSize / 4, 0) {
    Reset();
}

void GpioBank3::Reset() {
    std::lock_guard<std::recursive_mutex> g(lock_);
    // The listener, the trace switch and the listener's last known pin state stay as they were,
    // since a reset sends no notification.
    std::fill(regs_.begin(), regs_.end(), 0);
    regs_[kDirection / 4] = 0xFFFFFFFFu;  // every line an input after reset
    ext_mask_ = 0;
    ext_value_ = 0;
    trace_.clear();
}

uint32_t GpioBank3::ReadLocked(uint32_t offset) {
    if (offset == kDataIn) {
        uint32_t dir = regs_[kDirection / 4];
        uint32_t out = regs_[kDataOut / 4];
        // Output lines read back their own level and input lines the outside's; an input nobody
        // drives reads 0. With direction 0xF0, data-out 0x3C, external mask 0x30 and value 0x10,
        // the result is 0x0C | 0x10 = 0x1C.
        return (out & ~dir) | (ext_value_ & ext_mask_ & dir);
    }
    return regs_[(offset % kSize) / 4];
}

uint32_t GpioBank3::Read(uint32_t offset) {
    std::lock_guard<std::recursive_mutex> g(lock_);
    uint32_t v = ReadLocked(offset);
    if (trace_on_) {
        trace_.push_back({offset, v, false});
    }
    return v;
}

void GpioBank3::Write(uint32_t offset, uint32_t value) {
    std::lock_guard<std::recursive_mutex> g(lock_);
    // Recorded before the read-only check, so an ignored write to data-in still shows in the
    // trace.
    if (trace_on_) {
        trace_.push_back({offset, value, true});
    }
    if (offset == kDataIn) {
        return;  // read-only
    }
    regs_[(offset % kSize) / 4] = value;
    if (offset == kDataOut || offset == kDirection) {
        Notify();
    }
}

void GpioBank3::SetLineLevel(int line, int level) {
    std::lock_guard<std::recursive_mutex> g(lock_);
    // Masking with 31 lets a line number or a GPIO number select the same bit: 1 and 97 both give
    // bit 1.
    uint32_t bit = 1u << (line & 31);
    uint32_t& out = regs_[kDataOut / 4];
    // The level is stored even while the line is an input, and shows on data-in once the line
    // becomes an output.
    out = level ? (out | bit) : (out & ~bit);
    Notify();
}

void GpioBank3::SetLineOutput(int line, bool output) {
    std::lock_guard<std::recursive_mutex> g(lock_);
    uint32_t bit = 1u << (line & 31);
    uint32_t& dir = regs_[kDirection / 4];
    dir = output ? (dir & ~bit) : (dir | bit);
    Notify();
}

int GpioBank3::LineLevel(int line) {
    std::lock_guard<std::recursive_mutex> g(lock_);
    return (ReadLocked(kDataIn) >> (line & 31)) & 1;
}

bool GpioBank3::LineIsOutput(int line) {
    std::lock_guard<std::recursive_mutex> g(lock_);
    return ((regs_[kDirection / 4] >> (line & 31)) & 1) == 0;
}

void GpioBank3::SetExternalDrive(uint32_t mask, uint32_t value) {
    std::lock_guard<std::recursive_mutex> g(lock_);
    ext_mask_ = mask;
    ext_value_ = value;
}

void GpioBank3::SetPinListener(PinListener listener) {
    std::lock_guard<std::recursive_mutex> g(lock_);
    listener_ = std::move(listener);
}

uint32_t GpioBank3::Direction() {
    std::lock_guard<std::recursive_mutex> g(lock_);
    return regs_[kDirection / 4];
}

uint32_t GpioBank3::DataOut() {
    std::lock_guard<std::recursive_mutex> g(lock_);
    return regs_[kDataOut / 4];
}

void GpioBank3::SetTrace(bool on) {
    std::lock_guard<std::recursive_mutex> g(lock_);
    trace_on_ = on;
}

std::vector<BankAccess> GpioBank3::Trace() {
    std::lock_guard<std::recursive_mutex> g(lock_);
    return trace_;
}

void GpioBank3::ClearTrace() {
    std::lock_guard<std::recursive_mutex> g(lock_);
    trace_.clear();
}

// The caller must hold lock_, so the listener gets a matching pair of registers.
void GpioBank3::Notify() {
    if (listener_) {
        listener_(regs_[kDataOut / 4], regs_[kDirection / 4]);
    }
}
