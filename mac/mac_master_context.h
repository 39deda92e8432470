// Per-link state of a device where the gateway is master (and its device-role mirror): MAC
// state, SR and CQI resources, one ARQ entity per direction, queue membership.
#pragma once

#include "mw_stat_counter.h"

#include <stdint.h>

#include "mac_arq.h"

struct SR_Info {
    uint8_t isPresent;
    uint8_t enableSR;
    uint8_t tx_count;
    uint8_t rx_count;
    uint8_t is_odd_frame;
    uint8_t subframe;
    uint8_t slot;
    uint8_t carrier;
    uint8_t loc;
    uint8_t shift;
    uint8_t sr_period;
    uint8_t rsvd;
};

struct CQI_Info {
    uint8_t isPresent;
    uint8_t enableCQI;
    uint8_t frame;
    uint8_t subframe;
    uint8_t slot;
    uint8_t carrier;
    uint8_t loc;
    uint8_t max_cqi_cnt;
    uint8_t fail_count;  // reports missed in a row
    uint8_t cqi_period;
    uint8_t rsvd[2];
};

class MacMasterContext {
public:
    MacMasterContext();
    // Resets the link: state, flags, queue marks and lengths, both ARQs (held PDUs released),
    // SR and CQI resources.
    void Release();
    void Show() const;
    void Show(MacText& out) const;

    MwStatCounter<uint8_t> state;  // MAC_STATE; read by RRC's channel report without a lock
    uint8_t isRelay;
    uint8_t isReestablishEnable;
    uint8_t reestablish_cause;
    SR_Info ul_sr;
    SR_Info dl_sr;
    CQI_Info cqi;
    MacARQ tx_arq;  // downlink
    MacARQ rx_arq;  // uplink
    uint8_t isTxAckEnable, txAckResult;
    uint8_t isInsert_UL_SrQueue, isInsert_DL_SrQueue;
    int32_t _txRemainedLength, _rxRemainedLength;
};

// Device role only; the gateway never creates one.
class MacSlaveContext {
public:
    MacSlaveContext();
    void Release();
    void Show() const;
    void Show(MacText& out) const;

    uint8_t state;
    uint8_t isRelay;
    uint8_t rsvd;
    uint8_t isRxAckEnable;
    SR_Info ul_sr;
    SR_Info dl_sr;
    CQI_Info cqi;
    MacARQ tx_arq;
    MacARQ rx_arq;
};
