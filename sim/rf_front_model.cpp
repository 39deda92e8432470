/*
 * Follows a DC leak measurement through the registers and lets its result appear where the set-up
 * was right. AfterWrite turns strobe edges into captures, slot loads and front-end loads. A
 * capture puts the measured word in memory 0, RxOperation carries it through memory 1 into memory
 * 2, and MeasuredBin hands it out at the tone's bin. LoadedAfe takes no lock, so that it can run
 * inside With, whose mutex is not recursive.
 */
#include "rf_front_model.h"

namespace {
constexpr size_t kLoadsKept = 4096;
constexpr uint32_t kHostMode = 1u << 3;
constexpr uint32_t kBankBitFirst = 15;
constexpr uint32_t kMeasureBank = 2;
constexpr uint32_t kCaptureSamples = 256;
constexpr uint32_t kLoopBack = (6 << 4) | 4;
constexpr uint32_t kOpWrMux = 1;
constexpr uint32_t kOpRdMux = 2;
constexpr uint32_t kOpFft = 64;
constexpr uint32_t kOpMove = 2048;
constexpr uint32_t kFftMemoryForm = 32;
constexpr uint32_t kFftForward = 8;

// Keeps the newest loads: the older half goes when the record is full.
void record_load(std::vector<RfSlotLoad>& loads, const RfSlotLoad& load) {
    if (loads.size() >= kLoadsKept) {
        // Half goes at once so that a full record does not shift on each further load; indexes
        // into SlotLoads move down by 2048 when this happens.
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
    for (MemWord& m : mem_) {
        m = MemWord{};
    }
    tone_bin_ = 0;
    rd_mem_ = 0;
    wr_mem_ = 0;
    for (auto& w : afe_) {
        w = 0;
    }
    afe_loads_ = 0;
}

void RfFrontModel::AfterWrite(uint32_t addr, uint32_t prev, uint32_t value, const uint32_t* regs) {
    std::lock_guard<std::mutex> g(lock_);
    // Strobes act on 0-to-1 edges: with prev 0x20 and value 0x60 just 0x40 is rising, which loads
    // gain slot 1 and not slot 0 again.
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
                // Without the loop-back and its tone the capture holds no leak to measure.
                captures_++;
                uint32_t tone = regs[kRegToneGen];
                bool loop = (tone & 1u) && regs[kRegCalSelect] == kLoopBack &&
                            regs[kRegCaptureLen] == kCaptureSamples;
                tone_bin_ = (tone >> 4) & 0xFFu;
                // The word counts as valid even without the loop, with a leak of 0; valid says
                // that a capture ran, which MeasuredBin asks for first.
                mem_[0] = MemWord{true, loop ? meas_.Measure(rf_) : 0u};
            }
            for (int n = 0; n < kGainSlots; n++) {
                if (rising & (1u << (5 + n))) {
                    // Slot registers lie two apart: gain slots 0 and 1 load from 195 and 197 on
                    // bits 5 and 6.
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
                    // The words are copied at the edge, so later writes to 129 to 146 do not show
                    // in LoadedAfe before the next strobe.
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

void RfFrontModel::RxOperation(uint32_t op, const uint32_t* regs, bool ready) {
    std::lock_guard<std::mutex> g(lock_);
    uint32_t p1 = regs[kRegRxPara1];
    uint32_t p2 = regs[kRegRxPara1 + 1];
    // Both selections take register 81 and last until changed, so source and destination need
    // separate operations to differ.
    if (op & kOpRdMux) {
        rd_mem_ = p1;
    }
    if (op & kOpWrMux) {
        wr_mem_ = p1;
    }
    bool move = (op & kOpMove) != 0;
    bool fft = (op & kOpFft) != 0;
    if (!move && !fft) {
        return;
    }
    // Any other source, size or form leaves the destination without the measurement.
    bool good;
    if (move) {
        good = p1 == 0 && p2 == kCaptureSamples && rd_mem_ == 0 && wr_mem_ == 1;
    } else {
        good = p1 == (1u | kFftForward | kFftMemoryForm) && p2 == kCaptureSamples && rd_mem_ == 1 &&
               wr_mem_ == 2;
    }
    if (wr_mem_ > 2) {
        return;
    }
    MemWord src = rd_mem_ <= 2 ? mem_[rd_mem_] : MemWord{};
    mem_[wr_mem_] = ready && good && src.valid ? src : MemWord{};
}

bool RfFrontModel::MeasuredBin(uint32_t mem_ctrl, uint32_t mem_addr, uint32_t* word) {
    std::lock_guard<std::mutex> g(lock_);
    if (!mem_[0].valid || !(mem_ctrl & (1u << (kBankBitFirst + kMeasureBank)))) {
        return false;
    }
    // For bank 2 the mask is 0x18000, the select bits 15 and 16 of banks 0 and 1.
    if (mem_ctrl & ((1u << (kBankBitFirst + kMeasureBank)) - (1u << kBankBitFirst))) {
        return false;  // a lower bank is selected first
    }
    uint32_t a = mem_addr & 0xFFFFFFu;
    if (a >= kCaptureSamples) {
        return false;
    }
    // The leak lies in the tone's bin of the transformed capture.
    *word = mem_[2].valid && a == tone_bin_ ? mem_[2].word : 0u;
    return true;
}

uint32_t RfFrontModel::LoadedAfe(uint32_t reg) const {
    if (reg < kRegAfeFirst || reg > kRegAfeLast) {
        return 0;
    }
    return afe_[reg - kRegAfeFirst];
}
