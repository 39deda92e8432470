// MCS from SNR.
#pragma once

#include <stdint.h>

// 0 for a negative SNR, else half the SNR (dB), at most 16.
int snr_to_mcs(int snr);
