// The equipment statistics table and the gateway's own sequence counters.
#include "ddc_booked.h"
#include "ddc_print.h"
#include "ddc_task.h"

// Deregistration leaves a record in the registered state with its C-RNTI, so it is still found
// here. The first match is enough because regIndCnt_equip_info takes the C-RNTI away from other
// records.
DdcEquipInfo* Ddc::EquipInfoOf(uint16_t rnti) {
    for (DdcEquipInfo& e : equip_info) {
        if (e._state == EQUIP_STATE__REG && e._rnti == rnti)
            return &e;
    }
    return nullptr;
}

// Searches by equip_id, not C-RNTI, so an equipment that returns under a new C-RNTI goes on with
// its old record.
void Ddc::regIndCnt_equip_info(uint16_t rnti, uint32_t equip_id, uint8_t vorel_attach) {
    DdcEquipInfo* rec = nullptr;
    for (DdcEquipInfo& e : equip_info) {
        if (e._state == EQUIP_STATE__REG && e._equip_id == equip_id) {
            rec = &e;
            break;
        }
    }
    if (rec != nullptr) {
        ddc_print(MW_MASK_ABN, "%s] re-regEquipInfo r=0x%x equip=0x%08x\n", __func__, rnti,
                  equip_id);
        // reg() takes over the new C-RNTI; the two resets after it act only when vorel_attach is
        // 0. A new record needs neither, as its constructor has already set these fields.
        rec->reg(rnti, equip_id, vorel_attach);
        rec->init_rx_sn(vorel_attach);
        rec->init_meter_rx(vorel_attach);
    } else {
        for (DdcEquipInfo& e : equip_info) {
            // Deregistering does not return a record to EQUIP_STATE__NONE, so each new equip_id
            // uses up one more of the DDC_EQUIP_NUM records.
            if (e._state == EQUIP_STATE__NONE) {
                rec = &e;
                break;
            }
        }
        if (rec == nullptr) {
            ddc_print(MW_MASK_ERR,
                      DDC_RED
                      "%s] r=0x%x equip=0x%08x: all %d equipment records in use, no "
                      "statistics\n" DDC_COLOR_END,
                      __func__, rnti, equip_id, DDC_EQUIP_NUM);
            return;
        }
        ddc_print(MW_MASK_ABN, "%s] new-regEquipInfo r=0x%x equip=0x%08x\n", __func__, rnti,
                  equip_id);
        rec->reg(rnti, equip_id, vorel_attach);
    }
    // RRC has given this C-RNTI to this equipment: any other record holding it gives it up.
    for (DdcEquipInfo& e : equip_info) {
        // If A holds 0x100 and B registers with 0x100, A is set to DDC_NO_RNTI. Otherwise
        // EquipInfoOf(0x100) could find A first and count B's traffic there.
        if (&e != rec && e._state == EQUIP_STATE__REG && e._rnti == rnti)
            e._rnti = DDC_NO_RNTI;
    }
}

void Ddc::deregEquipInfoCnt(uint16_t rnti) {
    DdcEquipInfo* e = EquipInfoOf(rnti);
    if (e == nullptr) {
        ddc_print(MW_MASK_ABN, "%s] r=0x%x not exist\n", __func__, rnti);
        return;
    }
    ddc_print(MW_MASK_ABN, "%s] deregEquipInfo r=0x%x equip=0x%08x\n", __func__, rnti,
              e->_equip_id);
    // Only raises the detach count; the state, C-RNTI and counters stay for a later
    // re-registration.
    e->dereg();
}

void Ddc::rcvDataCnt_equip_info(uint16_t rnti, uint8_t svc_id, uint8_t seq_idx) {
    // An unknown C-RNTI is passed over without a line here, unlike in the methods below.
    if (DdcEquipInfo* e = EquipInfoOf(rnti))
        e->seqInfo__rcv_cnt(svc_id, seq_idx);
}

void Ddc::indCnt_EquipInfo(uint16_t rnti, int eb_id, int rb_id) {
    DdcEquipInfo* e = EquipInfoOf(rnti);
    if (e == nullptr) {
        ddc_print(MW_MASK_ABN, "%s] r=0x%x not exist\n", __func__, rnti);
        return;
    }
    if (eb_id >= DDC_METER_EB_ID_MIN && eb_id <= DDC_METER_EB_ID_MAX) {
        e->meterIndCnt(eb_id);
        // Counted in addition to the total, so the on-demand row of a meter bearer is a part of
        // its meter row. Bearer DDC_METER_EB_ID_MIN + 2 on rb_id 1 raises entry 2 of both.
        if (rb_id < 3)
            e->meterIndOndCnt(eb_id);
    } else if (eb_id < DDC_METER_EB_ID_MIN) {
        e->ondIndCnt(eb_id);
    }
}

void Ddc::checkMeterLossCnt_EquipInfo(uint16_t rnti, int eb_id, int rb_id, uint8_t sn) {
    // This check must come first, as checkMeterLoss indexes its arrays without one. The mask in
    // the call below brings sn into the 0 to 3 that it compares with.
    if (eb_id < DDC_METER_EB_ID_MIN || eb_id > DDC_METER_EB_ID_MAX)
        return;
    DdcEquipInfo* e = EquipInfoOf(rnti);
    if (e == nullptr) {
        ddc_print(MW_MASK_ABN, "%s] r=0x%x not exist\n", __func__, rnti);
        return;
    }
    e->checkMeterLoss(eb_id, rb_id, sn & 3);
}

void Ddc::ondReqEquipInfoCnt(uint16_t rnti) {
    if (DdcEquipInfo* e = EquipInfoOf(rnti))
        e->ondReqCnt();
    else
        ddc_print(MW_MASK_ABN, "%s] r=0x%x not exist\n", __func__, rnti);
}

void Ddc::ondCnfEquipInfoCnt(uint16_t rnti) {
    if (DdcEquipInfo* e = EquipInfoOf(rnti))
        e->ondCnfCnt();
    else
        ddc_print(MW_MASK_ABN, "%s] r=0x%x not exist\n", __func__, rnti);
}

// Gateway-wide totals that need no registered equipment. An rb_id of 3 or more is left out, the
// same limit that indCnt_EquipInfo uses for on-demand receptions on meter bearers.
void Ddc::indTotalCnt(int eb_id, int rb_id) {
    if (rb_id >= 3)
        return;
    if (eb_id >= DDC_METER_EB_ID_MIN && eb_id <= DDC_METER_EB_ID_MAX)
        reg_meter_eb_but_on_demand_rx_cnt[eb_id - DDC_METER_EB_ID_MIN]++;
    else if (eb_id == 1 || eb_id == 2)
        on_demand_eb_rx_cnt[eb_id - 1]++;
}

// Adds to the gateway's own queue, separate from the one in each equipment record. Null means
// nothing was queued.
DdcSeqInfo* Ddc::allocSeqInfo(uint8_t svc_id) {
    DdcSeqInfo* s = ddc_booked_new<DdcSeqInfo>(__func__, __LINE__, svc_id);
    if (s != nullptr)
        m_seqInfoQueue.fifo_put(s);
    return s;
}

// A service without a record in the gateway's queue is not counted, and no record is created for
// it.
void Ddc::seqInfo__snd_cnt(uint8_t svc_id, uint8_t seq_idx) {
    if (DdcSeqInfo* s = ddc_seq_info_of(m_seqInfoQueue, svc_id))
        s->snd_cnt(seq_idx);
}

// Confirmations use the same cnf_cnt counter type that an equipment record uses for its
// receptions.
void Ddc::seqInfo__cnf_cnt(uint8_t svc_id, uint8_t seq_idx) {
    if (DdcSeqInfo* s = ddc_seq_info_of(m_seqInfoQueue, svc_id))
        s->cnf_cnt(seq_idx);
}
