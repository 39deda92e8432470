/*
 * Maps SNR to MCS: 15 gives 7, 40 gives 16.
 */
#include "mac_link_adaptation.h"

int snr_to_mcs(int snr) {
    if (snr < 0) {
        return 0;
    }
    int mcs = snr / 2;
    return mcs > 16 ? 16 : mcs;
}
