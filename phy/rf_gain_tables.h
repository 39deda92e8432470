// Gain codes of the RF transceiver. Transmit tables: index max(305 - 4 x g, 0) for a gain g
// in dB (four entries per dB, the highest gain at the lowest index). Receive tables: index
// 94 - g (one dB per entry).
#pragma once

#include <stdint.h>

constexpr int kRfTxGainEntries = 306;
constexpr int kRfRxGainEntries = 95;

extern const uint32_t RF380_TX_GAIN[kRfTxGainEntries];
extern const uint32_t RF940_TX_GAIN[kRfTxGainEntries];
extern const uint32_t RF380_RX_GAIN[kRfRxGainEntries];
extern const uint32_t RF940_RX_GAIN[kRfRxGainEntries];
