// The receive chain: what the gateway hears in a slot. At each interval event it measures the
// noise of the broadcast slot, runs the detections the MAC armed, and demodulates and decodes
// every uplink shared-channel reception whose resource blocks have been received, driving the
// chip's receive accelerator and decoder one operation at a time and handing each result to
// the MAC (RxSCH_ind).
#pragma once

#include <stdint.h>

#include "qphy_cm_drv.h"

// The description of one reception.
struct QPHY_RX_PARA {
    int32_t en_cch;
    int32_t mod_order;
    int32_t size_src;
    int32_t size_crc;
    int32_t cinit_scr;
    int32_t sptr_x;  // first data position
    int32_t size_x;  // data positions (preamble and postamble excluded)
    int32_t sptr_y;
    int32_t size_y;
    int32_t inc_cch;
    int32_t sptr_cch;
    int32_t size_cch;
    int32_t sptr_pre;
    int32_t sptr_pst;
    int32_t size_pre;
};

// The frequency offset estimate of the reception being demodulated (the PHY's unit: 2^24 is
// 20 kHz), applied by the accelerator's reads.
extern int32_t g_foffset_dem;

// The receive work of one interval event for the received position.
void qphy_rx_proc(int hframe_rx, int frame_rx, int subfr_rx, int slot_rx, int sel_int);

// Estimates the frequency offset from the preamble and postamble and loads the phase
// correction: the estimate.
int32_t qphy_set_rx_phase(int sel_slot, const QPHY_RX_PARA& para, int cinit);
// Per-carrier complex means of the 8 first positions of a preamble or postamble.
void qphy_dem_msr_pre(int sptr_car, int size_car, int sptr_x, int size_pre, int cinit,
                      icomplx* buf_out);
// Registers 89 and 90 + carrier from the carriers' phase references.
void qphy_set_phase_reg(int sptr_car, int size_car, const icomplx* buf_in);
// Signal and noise power of the reception in dBm.
void qphy_msr_rx_snr(int slot_rx, const QPHY_RX_PARA& para, int& rx_sig_pow, int& rx_nos_pow);
// Decodes the reception into (size_src + 7) / 8 bytes of buf_out, no more than its size_buf:
// 0 CRC good, 1 failed (also when the accelerator or the decoder stayed busy).
int qphy_run_dec(int use_conv, int sel_mem, int sel_slot, const QPHY_RX_PARA& para,
                 uint8_t* buf_out, int32_t size_buf);
// One stream's de-rate-matching words into registers 112 and 113, then decoder operation 10.
void qphy_rx_set_rat(int sel_code, int flg_first, int size_rat, int size_rout);

// Level in dBm of a linear chip power (0 taken as 1).
int qphy_rx_level(uint32_t power);
// Whether an accelerator or decoder wait failed since the last call (the flag is cleared).
bool qphy_rx_take_stuck();
