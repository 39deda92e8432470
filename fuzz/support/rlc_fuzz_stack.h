// A fresh RLC task per input, wired to recording MAC, PDCP and RRC tasks, with the entities a
// device's context holds; at the end everything is released and the pools must be whole again.
#pragma once

#include "fuzz_support.h"
#include "mw_mutex.h"
#include "rlc.h"
#include "rlc_buffer_stat.h"
#include "rlc_entity.h"
#include "rlc_rnti_context.h"

class RlcFuzzStack {
public:
    explicit RlcFuzzStack(const char* target) : target_(target), start_(FuzzPoolCounts::Now()) {
        rlc_ = *Rlc::Instance();
        RlcPorts ports;
        ports.mac_task = &mac_;
        ports.pdcp_task = &pdcp_;
        ports.rrc_task = &rrc_;
        ports.phy_mutex = &phy_mutex_;
        rlc_->SetPorts(ports);
    }
    ~RlcFuzzStack() {
        MwMsgBlock* mblk = nullptr;
        while (rlc_->Getq(mblk) >= 0 && mblk != nullptr) {
            mblk->Release();
            mblk = nullptr;
        }
        Rlc::ReleaseInstance();
        mac_.Drain();
        pdcp_.Drain();
        rrc_.Drain();
        fuzz_expect_pools(start_, target_);
    }
    RlcFuzzStack(const RlcFuzzStack&) = delete;
    RlcFuzzStack& operator=(const RlcFuzzStack&) = delete;

    // A listed context for (rnti, link).
    RlcRntiContext* AddContext(uint16_t rnti, uint8_t link) {
        auto* ctxt = new RlcRntiContext();
        ctxt->rnti = rnti;
        ctxt->link = link;
        FUZZ_CHECK(rlc_->AddRntiContext(ctxt) == 0, "%s: context not added", target_);
        return ctxt;
    }
    // Puts a new entity of kind E on lcid of ctxt (with its buffer status for lcid 0-4).
    template <typename E>
    E* AddEntity(RlcRntiContext* ctxt, uint8_t lcid, uint8_t type) {
        E* e = new E();
        e->rntiInstance = ctxt;
        e->ctxt_id = lcid;
        e->entity_type = type;
        ctxt->entity[lcid] = e;
        if (lcid < RLC_MAX_BUFF_STAT_LCID) {
            auto* stat = new RlcLcidBufferStat();
            stat->lc_id = lcid;
            stat->lcg = ctxt->lcg_of(lcid);
            ctxt->pbuff_stat[lcid] = stat;
            e->buf_stat = stat;
        }
        return e;
    }
    // Serves every block queued to the task.
    void ServeAll() {
        while (rlc_->Service() == 0) {
        }
    }

    Rlc* rlc() { return rlc_; }
    FuzzRecordingTask& pdcp() { return pdcp_; }
    FuzzRecordingTask& rrc() { return rrc_; }

private:
    const char* target_;
    FuzzPoolCounts start_;
    Rlc* rlc_ = nullptr;
    FuzzRecordingTask mac_;
    FuzzRecordingTask pdcp_;
    FuzzRecordingTask rrc_;
    MwMutex phy_mutex_;
};
