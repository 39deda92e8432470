// PDCP uplink: PDUs from the RLC (RLC_PDCP_PDU_IND) into the signalling, AM and UM bearers of
// two devices, through the task's queue, with re-establishment, suspension and resumption asked
// by RRC between them. Every SDU handed on names its length truly, nothing is kept in the
// reorder store once the contexts are released, and the pools are whole again after each input.
//
// Input: a sequence of [selector][length: 2 bytes][length bytes of PDU]. Selector bits 0-1:
// device (two known, one unknown), bits 2-4: logical channel, bit 5: re-establishment flag,
// bits 6-7: 0-1 a PDU, 2 an indication whose record is length % 16 bytes long, 3 an RRC request
// (re-establish, suspend or resume by length % 3).
#include <fuzzer/FuzzedDataProvider.h>
#include <string.h>

#include "fuzz_support.h"
#include "mw_block_pool.h"
#include "pdcp_msg.h"
#include "pdcp_rrc.h"
#include "pdcp_task.h"
#include "pdcp_upper_msg.h"
#include "rlc_msg.h"
#include "rlc_types.h"

namespace {

constexpr uint16_t kRntis[] = {0x20, 0x21, 0x99, 0x20};

class PdcpFuzzStack {
public:
    PdcpFuzzStack() : start_(FuzzPoolCounts::Now()) {
        pdcp_ = Pdcp::Instance();
        // The layer's lines are written as in service: they print what arrived.
        pdcp_->RegisterPrintMask();
        PdcpPorts ports;
        ports.rlc_task = &rlc_;
        ports.rrc_task = &rrc_;
        ports.ddc_task = &ddc_;
        pdcp_->SetPorts(ports);
    }
    ~PdcpFuzzStack() {
        MwMsgBlock* mblk = nullptr;
        while (pdcp_->Getq(mblk) >= 0 && mblk != nullptr) {
            mblk->Release();
            mblk = nullptr;
        }
        pdcp_->ReleaseAllContexts();
        FUZZ_CHECK(pdcp_->m_reorder_pdu_pool->GetCount() == 0,
                   "pdcp_uplink: %u reorder items left after the release",
                   static_cast<unsigned>(pdcp_->m_reorder_pdu_pool->GetCount()));
        Pdcp::ReleaseInstance();
        rlc_.Drain();
        rrc_.Drain();
        ddc_.Drain();
        fuzz_expect_pools(start_, "pdcp_uplink");
    }
    PdcpFuzzStack(const PdcpFuzzStack&) = delete;
    PdcpFuzzStack& operator=(const PdcpFuzzStack&) = delete;

    // Puts a block with id, a record of rec_size bytes copied from rec and data, and serves it.
    void Send(uint16_t id, const void* rec, size_t rec_size, const std::vector<uint8_t>& data) {
        MwMsgBlock* mblk = MwMsgBlockPool::Instance()->Assign(
            __func__, __LINE__, MDB_ALLOC, static_cast<int32_t>(data.size() + 4), true);
        FUZZ_CHECK(mblk != nullptr, "pdcp_uplink: no block");
        if (!data.empty())
            memcpy(mblk->wr_ptr(), data.data(), data.size());
        mblk->wr_ptr(static_cast<int32_t>(data.size()));
        mblk->SetMsgID(id);
        if (rec_size > 0) {
            void* p = mblk->AllocParam(static_cast<int32_t>(rec_size), __func__, __LINE__);
            FUZZ_CHECK(p != nullptr, "pdcp_uplink: no record");
            // The record area is padded: a sender clears it whole.
            memset(p, 0, static_cast<size_t>(mblk->GetParamSize()));
            memcpy(p, rec, rec_size);
        }
        if (pdcp_->Put(mblk) < 0)
            mblk->Release();
        while (pdcp_->Service() == 0) {
        }
    }
    void Config(uint16_t rnti, uint8_t lc_id, uint8_t rlc_mode, int8_t eb_id, uint32_t discard) {
        rrc_pdcp_config_req_t req{};
        req.rnti = rnti;
        req.lc_id = lc_id;
        req.rlc_mode = rlc_mode;
        req.eb_id = eb_id;
        req.rb_id = 1;
        req.discard_timeout = discard;
        Send(RRC_PDCP_CONFIG_REQ, &req, sizeof(req), {});
    }
    void LinkReq(uint16_t id, uint16_t rnti) {
        rrc_pdcp_link_req_t req{};
        req.rnti = rnti;
        Send(id, &req, sizeof(req), {});
    }
    // Every SDU DDC got is as long as its record says.
    void CheckDdc() {
        for (MwMsgBlock* m : ddc_.TakeAll()) {
            auto* ind = static_cast<pdcp_ddc_data_ind_t*>(m->GetParam());
            if (m->GetMsgID() == PDCP_DDC_DATA_IND) {
                FUZZ_CHECK(
                    ind != nullptr && m->GetParamSize() >= static_cast<int32_t>(sizeof(*ind)),
                    "pdcp_uplink: DDC indication without its record");
                FUZZ_CHECK(ind->data_leng == m->Length(),
                           "pdcp_uplink: DDC record says %d bytes, block holds %d", ind->data_leng,
                           m->Length());
            }
            m->Release();
        }
    }
    FuzzRecordingTask& rrc() { return rrc_; }

private:
    FuzzPoolCounts start_;
    Pdcp* pdcp_ = nullptr;
    FuzzRecordingTask rlc_;
    FuzzRecordingTask rrc_;
    FuzzRecordingTask ddc_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider in(data, size);
    PdcpFuzzStack stack;
    // Device 0x20: signalling bearer, AM data bearer and the meters' UM bearer; 0x21: signalling
    // bearer and a UM data bearer.
    stack.Config(0x20, 1, RLC_MODE_AM, -1, 0);
    stack.Config(0x20, 3, RLC_MODE_AM, 1, 1000);
    stack.LinkReq(RRC_PDCP_METER_INFO_REQ, 0x20);
    stack.Config(0x21, 1, RLC_MODE_AM, -1, 0);
    stack.Config(0x21, 3, RLC_MODE_UM, 1, 0);
    stack.rrc().Drain();
    while (in.remaining_bytes() > 0) {
        const uint8_t sel = in.ConsumeIntegral<uint8_t>();
        const uint16_t len = in.ConsumeIntegral<uint16_t>();
        rlc_pdcp_pdu_ind_t ind{};
        ind.rnti = kRntis[sel & 3];
        ind.lc_id = (sel >> 2) & 7;
        ind.is_reest = (sel >> 5) & 1;
        switch (sel >> 6) {
            case 0:
            case 1: {
                std::vector<uint8_t> pdu = in.ConsumeBytes<uint8_t>(len);
                ind.pdu_leng = static_cast<uint16_t>(pdu.size());
                stack.Send(RLC_PDCP_PDU_IND, &ind, sizeof(ind), pdu);
                break;
            }
            case 2:
                stack.Send(RLC_PDCP_PDU_IND, &ind, len % (sizeof(ind) + 1), {});
                break;
            default: {
                static const uint16_t kReqs[] = {RRC_PDCP_REESTABLISH_REQ, RRC_PDCP_SUSPEND_REQ,
                                                 RRC_PDCP_RESUME_REQ};
                stack.LinkReq(kReqs[len % 3], ind.rnti);
                break;
            }
        }
        stack.CheckDdc();
        stack.rrc().Drain();
    }
    return 0;
}
