/*
 * Answers a measurement from the transceiver's registers: register 90 selects the gain step, the
 * step's two codes are read, and their distance from the stored optimum is scaled into one word. A
 * flat word, once set, overrides all of this.
 */
#include "dc_measure_model.h"

#include "rf_transceiver_model.h"

DcMeasureModel::DcMeasureModel() {
    Reset();
}

void DcMeasureModel::Reset() {
    // A leak that differs from step to step and from the codes' mid value 32.
    for (int s = 0; s < kSteps; s++) {
        opt_re_[s] = 20 + s;
        opt_im_[s] = 45 - 2 * s;
    }
    flat_ = false;
    flat_word_ = 0;
}

void DcMeasureModel::SetOptimum(int step, int re, int im) {
    if (step < 0 || step >= kSteps) {
        return;
    }
    opt_re_[step] = re;
    opt_im_[step] = im;
}

void DcMeasureModel::SetFlat(uint32_t word) {
    flat_ = true;
    flat_word_ = word;
}

// Steps count down from 0x1FFFFF by 0x20000: 0x1DFFFF is step 1, and words between steps give -1.
int DcMeasureModel::StepOfGainWord(uint32_t word) {
    if (word > 0x1FFFFFu) {
        return -1;
    }
    uint32_t down = 0x1FFFFFu - word;
    if (down % 0x20000u != 0 || down / 0x20000u >= kSteps) {
        return -1;
    }
    return static_cast<int>(down / 0x20000u);
}

int DcMeasureModel::Code(const RfTransceiverModel& rf, int i) {
    if (i < 0 || i > 25) {
        return 0;
    }
    if (i >= 24) {
        return static_cast<int>((rf.Reg(135) >> (i == 24 ? 6 : 0)) & 63u);
    }
    // Codes 0 to 23 sit three to a register from 127 on, so code 4 is bits 11-6 of register 128.
    static const int kShift[3] = {12, 6, 0};
    return static_cast<int>((rf.Reg(127 + i / 3) >> kShift[i % 3]) & 63u);
}

uint32_t DcMeasureModel::Measure(const RfTransceiverModel& rf) const {
    if (flat_) {
        return flat_word_;
    }
    int step = StepOfGainWord(rf.Reg(90));
    if (step < 0) {
        return 0;
    }
    int32_t re = kScale * (Code(rf, 2 * step) - opt_re_[step]);
    int32_t im = kScale * (Code(rf, 2 * step + 1) - opt_im_[step]);
    // Casting to 16 bits first keeps a negative im from spilling into re: 4800 and -5200 give
    // 0x12C0EBB0.
    return static_cast<uint32_t>(static_cast<uint16_t>(re)) << 16 | static_cast<uint16_t>(im);
}
