// Modem initialisation: the AFC DAC, the chip's analogue front end, the RF channel plan of the
// band with the intermediate-frequency mixer, the RF transceiver and its control lines, and
// the reset of the PHY state, which leaves the PHY idle. The time base keeps running.
#pragma once

#include <stdint.h>

// 0, or -1 when the RF calibration measured nothing (a line says so; the rest is done and the
// PHY is idle). en_tdd is kept in the system settings; tdd_mode is not used.
int ModemInit(int en_tdd, int tdd_mode, int rf_band);
// ModemInit at run time ("mi", "mdm_init"): every request armed before is disarmed, and a cell
// that was started runs again as it was last configured. The result of ModemInit: when it
// failed the cell stays stopped.
int ModemReinit(int rf_band);
// Back to idle: state 0, position 0, transmit table disarmed, statistics and dump options
// reset. The expected position and the interval flag keep their values.
void init_global();
// The front-end set-up (freq_io_k is not used); num_ch 1 to 6.
void init_reg_afe(int freq_io_k, int num_ch, int num_frame, int num_subfr);

// The word init_reg_afe writes to register `reg` (129 to 146), for tests and the shell.
uint32_t afe_reg_word(uint32_t reg, int num_ch, int num_frame, int num_subfr);
