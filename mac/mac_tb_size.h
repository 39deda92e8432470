// Transport-block sizes of grants and the MCS that RRC gives SPS slots. Read only constant
// tables: safe on any thread.
#pragma once

#include <stdint.h>

// Subtracted from the SNR-derived MCS in mac_get_mcs.
constexpr int32_t mac_snr_mcs_offset = 6;
// Preamble size of a cell that has not been configured yet.
constexpr int MAC_DEFAULT_SIZE_PRE = 10;

// Bytes of a grant of size_car channels by size_rb RBs at mcs (0-15); size_pre is the
// configured preamble size (one preamble and one postamble per transmission). -1 for counts
// below 1 or an MCS out of the table.
int32_t mac_tb_size_byte(int size_car, int size_rb, int mcs, int size_pre);
// The same with the modulation order m and code rate c (1/40) given directly.
int32_t mac_tb_size_byte(int size_car, int size_rb, int m, int c, int size_pre);
// MCS for an SNR in dB: half the SNR (0 to 16) less mac_snr_mcs_offset, within 0 to 21.
int mac_get_mcs(int snr);
// Transport block of the relay control channel.
constexpr int32_t MAC_RELAY_DLCCH_TB_SIZE_BYTE = 6;
