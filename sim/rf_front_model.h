// What sits behind the modem chip's RF registers: the host lines of the transceiver's serial
// interface (register 192 out, register 180 bit 0 in), the real-time gain and control slots
// with their load strobes on register 152, the sample capture of the DC measurement (start
// pulse on register 152 bit 0) and the analogue front-end set-up loaded by the strobes of
// register 128. The measurement follows what the code set up: the capture sees the leak only
// with the loop-back selected (154), the test tone on (155) and 256 samples (153), in the FFT
// bin of the tone; the receive accelerator must move the capture from memory 0 to memory 1
// and transform it into memory 2 (256 points, forward) before bank 2 holds the bins. The chip calls
// it with its own lock held; a test that inspects it while other threads run does so inside With().
#pragma once

#include <stdint.h>

#include <mutex>
#include <vector>

#include "dc_measure_model.h"
#include "rf_transceiver_model.h"

struct RfSlotLoad {
    bool control;  // control slot, else gain slot
    int slot;
    uint32_t word;
};

class RfFrontModel {
public:
    static constexpr uint32_t kRegHostLines = 192;
    static constexpr uint32_t kRegSerialIn = 180;
    static constexpr uint32_t kRegStrobe = 152;
    static constexpr uint32_t kRegCaptureLen = 153;
    static constexpr uint32_t kRegCalSelect = 154;
    static constexpr uint32_t kRegToneGen = 155;
    static constexpr uint32_t kRegRxPara1 = 81;
    static constexpr uint32_t kRegGainSlot0 = 195;
    static constexpr uint32_t kRegCtlSlot0 = 198;
    static constexpr uint32_t kRegAfeStrobe = 128;
    static constexpr uint32_t kRegAfeFirst = 129;
    static constexpr uint32_t kRegAfeLast = 146;
    static constexpr int kGainSlots = 2;
    static constexpr int kCtlSlots = 7;

    // Called by the chip (its lock held).
    void Reset();
    void AfterWrite(uint32_t addr, uint32_t prev, uint32_t value, const uint32_t* regs);
    uint32_t SerialIn(uint32_t stored);
    // A receive-accelerator operation (register 80's operation bits, parameters in 81 to 84);
    // not ready: started before the capture or the operation before it was done.
    void RxOperation(uint32_t op, const uint32_t* regs, bool ready);
    // The word of a receive-memory read when a measurement result is selected.
    bool MeasuredBin(uint32_t mem_ctrl, uint32_t mem_addr, uint32_t* word);

    // Inspection and set-up by tests.
    template <class F>
    auto With(F f) {
        std::lock_guard<std::mutex> g(lock_);
        return f(*this);
    }
    RfTransceiverModel& Transceiver() { return rf_; }
    DcMeasureModel& Measurement() { return meas_; }
    uint32_t LoadedGain(int slot) const { return gain_[slot]; }
    uint32_t LoadedCtl(int slot) const { return ctl_[slot]; }
    const std::vector<RfSlotLoad>& SlotLoads() const { return loads_; }
    int Captures() const { return captures_; }
    // The front-end words (registers 129 to 146) as the last load strobe found them.
    uint32_t LoadedAfe(uint32_t reg) const;
    int AfeLoads() const { return afe_loads_; }

private:
    std::mutex lock_;
    RfTransceiverModel rf_;
    DcMeasureModel meas_;
    uint32_t gain_[kGainSlots] = {};
    uint32_t ctl_[kCtlSlots] = {};
    std::vector<RfSlotLoad> loads_;
    int captures_ = 0;
    // The measured bin word as each receive memory holds it (valid: the capture went there).
    struct MemWord {
        bool valid = false;
        uint32_t word = 0;
    };
    MemWord mem_[3];
    uint32_t tone_bin_ = 0;
    uint32_t rd_mem_ = 0;
    uint32_t wr_mem_ = 0;
    uint32_t afe_[kRegAfeLast - kRegAfeFirst + 1] = {};
    int afe_loads_ = 0;
};
