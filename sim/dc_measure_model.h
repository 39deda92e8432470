// The loop-back measurement the transmit DC calibration reads: the power of the transmitter's
// residual carrier leak in one FFT bin. The leak of gain step s is a complex value
// k * ((re - opt_re[s]) + j (im - opt_im[s])), re and im the step's correction codes in the
// transceiver, so the power is a bowl whose minimum is at the step's optimum. A flat
// measurement answers one fixed word whatever the codes.
#pragma once

#include <stdint.h>

class RfTransceiverModel;

class DcMeasureModel {
public:
    static constexpr int kSteps = 13;
    static constexpr int32_t kScale = 400;

    DcMeasureModel();
    void Reset();

    void SetOptimum(int step, int re, int im);
    int OptimumRe(int step) const { return opt_re_[step]; }
    int OptimumIm(int step) const { return opt_im_[step]; }
    // Every measurement answers `word` (re in bits 31-16, im in 15-0) until ClearFlat.
    void SetFlat(uint32_t word);
    void ClearFlat() { flat_ = false; }

    // The gain step of a transmit gain word in transceiver register 90, or -1.
    static int StepOfGainWord(uint32_t word);
    // Code i of the 26 correction codes as the transceiver holds them.
    static int Code(const RfTransceiverModel& rf, int i);
    // The FFT bin word of the present transceiver state.
    uint32_t Measure(const RfTransceiverModel& rf) const;

private:
    int opt_re_[kSteps];
    int opt_im_[kSteps];
    bool flat_ = false;
    uint32_t flat_word_ = 0;
};
