// Traffic counters of one link: transmit counters count downlink transmissions, receive
// counters uplink receptions; sizes are in bytes.
#pragma once

#include <stdint.h>

#include "mac_text.h"

struct MacStatistics {
    int32_t txCount;
    int32_t reTxCount;
    int32_t rxCount;
    int32_t reRxCount;
    int32_t spsTxCount;
    int32_t spsRxCount;
    int32_t txSize;
    int32_t reTxSize;
    int32_t rxSize;
    int32_t reRxSize;
    int32_t spsTxSize;
    int32_t spsRxSize;
    int32_t txFailCount;
    int32_t txFailSize;
    int32_t rxFailCount;
    int32_t rxFailSize;
    int32_t spsRxCrcCount;
    int32_t spsRxCrcSize;

    // result 0 new transmission, 1 re-transmission, 2 failure; any other value zeroes the six.
    void UpdateTxInfo(int result, int32_t tbSize);
    void UpdateRxInfo(int result, int32_t tbSize);
    // result 0 SPS transmission, 1 SPS reception, 2 SPS CRC error, 3 zeroes the six.
    void UpdateSpsInfo(int result, int32_t tbSize);
    void Clear();
    void Show() const;
    void Show(MacText& out) const;
};
