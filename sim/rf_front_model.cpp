#include "rf_front_model.h"

namespace {
constexpr size_t kLoadsKept = 4096;
constexpr uint32_t kHostMode = 1u << 3;
constexpr uint32_t kBankBitFirst = 15;
constexpr uint32_t kMeasureBank = 2;
constexpr uint32_t kBinMode0 = 10;
constexpr uint32_t kBinMode1 = 20;

// Keeps the newest loads: the older half goes when the record is full.
void record_load(std::vector<RfSlotLoad>& loads, const RfSlotLoad& load) {
    if (loads.size() >= kLoadsKept) {
        loads.erase(loads.begin(), loads.begin() + kLoadsKept / 2);
    }
    loads.push_back(load);
}
}  // namespace

void RfFrontModel::Reset() {
    std::lock_guard<std::mutex> g(lock_);
    rf_.Reset();
    meas_.Reset();
    for (auto& w : gain_) {
        w = 0;
    }
    for (auto& w : ctl_) {
        w = 0;
    }
    loads_.clear();
    captures_ = 0;
    have_bin_ = false;
    bin_word_ = 0;
    for (auto& w : afe_) {
        w = 0;
    }
    afe_loads_ = 0;
}

void RfFrontModel::AfterWrite(uint32_t addr, uint32_t prev, uint32_t value, const uint32_t* regs) {
    std::lock_guard<std::mutex> g(lock_);
    uint32_t rising = value & ~prev;
    switch (addr) {
        case kRegHostLines:
            // Outside host mode the chip's own engine owns the lines and leaves them idle.
            if (value & kHostMode) {
                rf_.SetLines(value & 1u, (value >> 1) & 1u, (value >> 2) & 1u);
            } else {
                rf_.SetLines(false, false, true);
            }
            return;
        case kRegStrobe:
            if (rising & 1u) {
                captures_++;
                bin_word_ = meas_.Measure(rf_);
                have_bin_ = true;
            }
            for (int n = 0; n < kGainSlots; n++) {
                if (rising & (1u << (5 + n))) {
                    gain_[n] = regs[kRegGainSlot0 + 2 * n];
                    record_load(loads_, {false, n, gain_[n]});
                }
            }
            for (int n = 0; n < kCtlSlots; n++) {
                if (rising & (1u << (7 + n))) {
                    ctl_[n] = regs[kRegCtlSlot0 + 2 * n];
                    record_load(loads_, {true, n, ctl_[n]});
                }
            }
            return;
        case kRegAfeStrobe:
            if (rising & 1u) {
                for (uint32_t r = kRegAfeFirst; r <= kRegAfeLast; r++) {
                    afe_[r - kRegAfeFirst] = regs[r];
                }
                afe_loads_++;
            }
            return;
        default:
            return;
    }
}

uint32_t RfFrontModel::SerialIn(uint32_t stored) {
    std::lock_guard<std::mutex> g(lock_);
    // Bit 1 (the chip's serial engine busy) is never set: timed words are not modelled.
    return (stored & ~0x3u) | (rf_.Sdi() ? 1u : 0u);
}

bool RfFrontModel::MeasuredBin(uint32_t mem_ctrl, uint32_t mem_addr, uint32_t* word) {
    std::lock_guard<std::mutex> g(lock_);
    if (!have_bin_ || !(mem_ctrl & (1u << (kBankBitFirst + kMeasureBank)))) {
        return false;
    }
    if (mem_ctrl & ((1u << (kBankBitFirst + kMeasureBank)) - (1u << kBankBitFirst))) {
        return false;  // a lower bank is selected first
    }
    uint32_t a = mem_addr & 0xFFFFFFu;
    if (a == kBinMode0) {
        *word = bin_word_;
        return true;
    }
    if (a == kBinMode1) {
        *word = 0;
        return true;
    }
    return false;
}

uint32_t RfFrontModel::LoadedAfe(uint32_t reg) const {
    if (reg < kRegAfeFirst || reg > kRegAfeLast) {
        return 0;
    }
    return afe_[reg - kRegAfeFirst];
}
