// RLC uplink: the RLC PDUs of a MAC PDU, handed over as the MAC does (Rlc::snd_mac_rlc_pdu_ind),
// with now and then a MAC indication whose record is short, all through the task's queue and
// the RlcMac routing to RRC (lcid 0), the TM entity and the entity base.
//
// Input: a sequence of PDUs, each [selector][lc_id][length: 2 bytes][length bytes of PDU] (the
// last PDU takes what is left). Selector bits 0-1: logical channel type, bit 2: link, bits 3-4:
// which device (two known, one unknown), bit 5: a bare MAC indication with a record of
// length % 16 bytes instead.
#include <fuzzer/FuzzedDataProvider.h>
#include <string.h>

#include "fuzz_support.h"
#include "mac_msg.h"
#include "mw_block_pool.h"
#include "rlc_fuzz_stack.h"
#include "rlc_tm.h"
#include "rlc_upper_msg.h"

namespace {

constexpr uint16_t kRntis[] = {0x123, 0x2A0, 0x7FF};

// Every PDU RRC got is one whole uplink PDU of channel 0 as its record says.
void check_rrc(FuzzRecordingTask& rrc, int sent_to_rrc) {
    int got = 0;
    for (MwMsgBlock* m : rrc.TakeAll()) {
        FUZZ_CHECK(m->GetMsgID() == RLC_RRC_PDU_IND, "rlc_uplink: RRC got message 0x%x",
                   m->GetMsgID());
        auto* ind = static_cast<rlc_rrc_pdu_ind_t*>(m->GetParam());
        FUZZ_CHECK(ind != nullptr && m->GetParamSize() >= static_cast<int32_t>(sizeof(*ind)),
                   "rlc_uplink: RRC indication without its record");
        FUZZ_CHECK(ind->pdu_leng == m->Length(), "rlc_uplink: RRC record says %d bytes, block %d",
                   ind->pdu_leng, m->Length());
        m->Release();
        got++;
    }
    FUZZ_CHECK(got == sent_to_rrc, "rlc_uplink: %d channel-0 PDUs sent, RRC got %d", sent_to_rrc,
               got);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider in(data, size);
    RlcFuzzStack stack("rlc_uplink");
    Rlc* rlc = stack.rlc();
    rlc->RegisterPrintMask();
    for (uint8_t link = 0; link < 2; link++) {
        RlcRntiContext* ctxt = stack.AddContext(kRntis[link], link);
        stack.AddEntity<RlcTm>(ctxt, 0, rlc_config_type_tm);
        stack.AddEntity<RlcEntity>(ctxt, 1, rlc_config_type_am);
        stack.AddEntity<RlcEntity>(ctxt, 3, rlc_config_type_am);
        stack.AddEntity<RlcTm>(ctxt, 5, rlc_config_type_tm);
    }
    int sent_to_rrc = 0;
    while (in.remaining_bytes() > 0) {
        const uint8_t sel = in.ConsumeIntegral<uint8_t>();
        const uint8_t lc_id = in.ConsumeIntegral<uint8_t>();
        const uint16_t len = in.ConsumeIntegral<uint16_t>();
        const uint8_t lc_type = sel & 3;
        const uint8_t link = (sel >> 2) & 1;
        const uint16_t rnti = kRntis[((sel >> 3) & 3) % 3];
        if (sel & 0x20) {
            // A MAC indication straight to the task, its record cut short.
            MwMsgBlock* mblk =
                MwMsgBlockPool::Instance()->Assign(__func__, __LINE__, MDB_ALLOC, 8, true);
            FUZZ_CHECK(mblk != nullptr, "rlc_uplink: no block");
            mblk->SetMsgID(MAC_RLC_PDU_IND);
            const int32_t rec = len % 16;
            if (rec > 0) {
                void* p = mblk->AllocParam(rec, __func__, __LINE__);
                FUZZ_CHECK(p != nullptr, "rlc_uplink: no record");
                // The record area is padded: a sender clears it whole.
                memset(p, 0, static_cast<size_t>(mblk->GetParamSize()));
                if (mblk->GetParamSize() >= static_cast<int32_t>(sizeof(mac_rlc_pdu_ind_t))) {
                    auto* ind = static_cast<mac_rlc_pdu_ind_t*>(p);
                    ind->rnti = rnti;
                    ind->link = link;
                    ind->lc_id = lc_id;
                    ind->pdu_leng = 0;  // the block holds no PDU
                    if (lc_id == 0)
                        sent_to_rrc++;
                }
            }
            if (rlc->Put(mblk) < 0)
                mblk->Release();
        } else {
            std::vector<uint8_t> pdu = in.ConsumeBytes<uint8_t>(len);
            // The MAC hands over the PDU at whatever offset it stands in its buffer.
            std::vector<uint8_t> mac_buff(pdu.size() + 4);
            const size_t offset = sel >> 6;
            if (!pdu.empty())
                memcpy(mac_buff.data() + offset, pdu.data(), pdu.size());
            FUZZ_CHECK(
                rlc->snd_mac_rlc_pdu_ind(lc_type, rnti, link, lc_id, mac_buff.data() + offset,
                                         static_cast<uint16_t>(pdu.size())) == 0,
                "rlc_uplink: PDU refused");
            if (lc_id == 0)
                sent_to_rrc++;
        }
        stack.ServeAll();
    }
    check_rrc(stack.rrc(), sent_to_rrc);
    return 0;
}
