// Calibration of the transmitter's DC offset by loop-back: a test tone is sent, captured and
// transformed, and for every one of the 13 transmit gain steps the two correction codes that
// give the least power in the measured bin are searched and kept in the transceiver.
#pragma once

#include <stdint.h>

#include "rf_dc_codes.h"

// The codes found (all 32 before a calibration).
extern int32_t buf_txdc[kRfDcCodes];

// What a measurement gives when its capture or transform did not end: above every power a
// bin can have (at most 2 x 32768^2).
constexpr uint32_t kRfMeasureFailed = 0xFFFFFFFFu;

// One loop-back power measurement: the power of FFT bin 10 (mode 0) or 20 (other modes), or
// kRfMeasureFailed.
uint32_t cal_rf_read_meas_rslt(int mode);
// Searches the two codes of one gain step (0 to 12): 0, or -1 when a measurement did not come
// (the search stops at it).
int cal_rf_dc_tx_step(int step);
// 0, or -1 when a measurement did not come: the search stops at it, and the codes in use before
// are kept in the buffer and written back to the transceiver.
int cal_rf_dc_tx();
// Writes the register or registers holding the codes of a step (later codes as 0).
void cal_rf_write_step(int step);
