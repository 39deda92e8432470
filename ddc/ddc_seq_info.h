// DdcSeqInfo: counters per 8-bit application sequence index of one service: data requests sent
// and confirmed (the gateway's own records) or uplink data received (an equipment's records).
#pragma once

#include <stdint.h>

#include "mw_queue.h"

class DdcSeqInfo : public QueueElem {
public:
    explicit DdcSeqInfo(uint8_t svc_id = 0);
    virtual ~DdcSeqInfo() {}

    void init_cnt();
    void snd_cnt(uint8_t seq_idx) { snd_count[seq_idx]++; }
    void cnf_cnt(uint8_t seq_idx) { cnf_count[seq_idx]++; }
    void show() const;

    uint8_t _svc_id;
    uint8_t rsvd[3];
    uint16_t snd_count[256];
    uint16_t cnf_count[256];
};

// Frees every record of q.
void ddc_seq_info_clear(MwQueue<DdcSeqInfo>& q);
// The first record of svc_id in q, or null.
DdcSeqInfo* ddc_seq_info_of(const MwQueue<DdcSeqInfo>& q, uint8_t svc_id);
