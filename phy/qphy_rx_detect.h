// The detections of the short uplink signals that carry no transport block: random-access
// preambles, ACKs, scheduling requests and channel-quality reports. Each drives the chip's
// receive accelerator against a reference sequence and reports to the MAC inside the PHY step.
#pragma once

#include <stdint.h>

constexpr int kMaxDet = 24;

// Collects the flagged candidates (flag words 106 to 103), strongest first: at most
// max_num_det (and kMaxDet) entries, indices counted down from init_idet over every intv_sft-th
// flag bit; an index below 0 is not examined.
void det_cz_shift(int max_num_det, uint8_t& num_det, int init_idet, int intv_sft, uint8_t* det_idx,
                  int* det_val);

void qphy_rach_proc(int subfr_rx, int slot_rx, int sel_car);
void qphy_rxack_proc(int subfr_rx, int slot_rx, uintptr_t handle, int sptr_x, int sptr_y);
void qphy_rxsr_proc(int subfr_rx, int slot_rx, uintptr_t handle, int sptr_x, int sptr_y,
                    int thresh);
void qphy_rxcqi_proc(int subfr_rx, int slot_rx, uintptr_t handle, int sptr_x, int sptr_y);
