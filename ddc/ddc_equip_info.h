// DdcEquipInfo: the statistics of one equipment (device), kept from its first registration for
// the life of the process: meter receptions, losses and duplicates per meter bearer, on-demand
// traffic and per-service reception counters.
#pragma once

#include <stdint.h>

#include "ddc_seq_info.h"
#include "ddc_types.h"
#include "mw_queue.h"

#define DDC_METER_NUM 30

class DdcEquipInfo : public QueueElem {
public:
    DdcEquipInfo();
    virtual ~DdcEquipInfo();
    DdcEquipInfo(const DdcEquipInfo&) = delete;
    DdcEquipInfo& operator=(const DdcEquipInfo&) = delete;

    // A first registration gives the record its per-service records (service 0 and the low
    // byte of equip_id); a re-registration with vorel_attach 0 zeroes their counters.
    void reg(uint16_t rnti, uint32_t equip_id, uint8_t vorel_attach);
    void dereg() { detach_count++; }
    void init_meter_rx(uint8_t vorel_attach);
    void init_rx_sn(uint8_t vorel_attach);
    void meterIndCnt(int ebid);
    void meterIndOndCnt(int ebid);
    void ondIndCnt(int eb_id);
    void ondReqCnt() { ond_req_cnt++; }
    void ondCnfCnt() { ond_cnf_cnt++; }
    DdcSeqInfo* allocSeqInfo(uint8_t svc_id);
    void seqInfo__rcv_cnt(uint8_t svc_id, uint8_t seq_idx);
    // Loss and duplicate count of the 2-bit sequence number sn on meter bearer eb_id.
    void checkMeterLoss(int eb_id, int rb_id, uint8_t sn);
    void show() const;
    void show_seq_info() const;

    uint32_t _equip_id;
    uint16_t _rnti;
    uint16_t rsvd;
    uint8_t rsvd1;
    uint8_t _state;  // ddc_equip_state_t
    uint8_t attach_count;
    uint8_t detach_count;
    uint32_t ond_req_cnt;
    uint32_t ond_cnf_cnt;
    uint32_t meter_rx_cnt[DDC_METER_NUM];
    uint32_t meter_rx_ond_cnt[DDC_METER_NUM];
    uint32_t ond_ind_cnt[2];
    int8_t meter_rx_sn[DDC_METER_NUM];
    uint8_t rsvd2[2];
    uint16_t meter_loss_cnt[DDC_METER_NUM];
    uint16_t meter_duplicate_cnt[DDC_METER_NUM];
    MwQueue<DdcSeqInfo> m_seqInfoQueue;
};
