// An acknowledged-mode entity as its peer and time drive it: uplink AMD PDUs, segments and
// STATUS PDUs on its channel, SDUs from PDCP, grants taken by the MAC and timer ticks, in any
// order. The receive window never moves backwards, nothing is written past a grant, every SDU
// handed to PDCP is as long as its record says, and once the context is released every PDU
// buffer, element, timer and block is back.
//
// Input: a sequence of [selector][length: 2 bytes] and, for an uplink PDU, length bytes of it.
// Selector bits 5-7: 0-3 an uplink PDU, 4 an SDU of length % 700 bytes from PDCP, 5 a grant of
// length % 1500 bytes, 6 length % 8 timer ticks, 7 a re-establishment of the entity.
#include <string.h>

#include <vector>

#include "fuzz_support.h"
#include "mw_alloc.h"
#include "mw_block_pool.h"
#include "mw_timer.h"
#include "pdcp_msg.h"
#include "rlc_am.h"
#include "rlc_fuzz_stack.h"
#include "rlc_msg.h"

namespace {

constexpr uint16_t kRnti = 0x41;
constexpr uint8_t kLcid = 3;

MwMsgBlock* sdu_block(uint16_t len, uint8_t sn) {
    MwMsgBlock* mblk = MwMsgBlockPool::Instance()->Assign(__func__, __LINE__, MDB_ALLOC,
                                                          static_cast<int32_t>(len) + 4, true);
    FUZZ_CHECK(mblk != nullptr, "rlc_am: no block");
    uint8_t* p = mblk->wr_ptr();
    for (uint16_t i = 0; i < len; i++)
        p[i] = static_cast<uint8_t>(sn + i);
    mblk->wr_ptr(len);
    mblk->SetMsgID(PDCP_RLC_PDU_REQ);
    auto* req = static_cast<pdcp_rlc_pdu_req_t*>(
        mblk->AllocParam(sizeof(pdcp_rlc_pdu_req_t), __func__, __LINE__));
    FUZZ_CHECK(req != nullptr, "rlc_am: no record");
    memset(req, 0, static_cast<size_t>(mblk->GetParamSize()));
    req->rnti = kRnti;
    req->lc_id = kLcid;
    req->eb_id = 5;
    req->pdu_leng = len;
    return mblk;
}

void check_pdcp(FuzzRecordingTask& pdcp) {
    for (MwMsgBlock* m : pdcp.TakeAll()) {
        if (m->GetMsgID() == RLC_PDCP_PDU_IND) {
            auto* ind = static_cast<rlc_pdcp_pdu_ind_t*>(m->GetParam());
            FUZZ_CHECK(ind != nullptr && m->GetParamSize() >= static_cast<int32_t>(sizeof(*ind)),
                       "rlc_am: PDCP indication without its record");
            FUZZ_CHECK(ind->pdu_leng == m->Length(), "rlc_am: record says %d bytes, block %d",
                       ind->pdu_leng, m->Length());
            FUZZ_CHECK(m->Length() > 0, "rlc_am: an empty SDU went up");
        }
        m->Release();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzReader in(data, size);
    const uint32_t timers_at_start = MwTimer::Instance()->GetEntryCount();
    const uint32_t tp_start = mw_alloc_outstanding(MW_ALLOC_TP);
    const uint32_t rp_start = mw_alloc_outstanding(MW_ALLOC_RP);
    {
        RlcFuzzStack stack("rlc_am");
        Rlc* rlc = stack.rlc();
        RlcRntiContext* ctxt = stack.AddContext(kRnti, 0);
        RlcAm* am = stack.AddEntity<RlcAm>(ctxt, kLcid, rlc_config_type_am);
        // As the configuration handler books it; the context's release books it out.
        s_new(am, sizeof(RlcAm), __func__, __LINE__);
        am->config.t_poll_retransmit = 20;
        am->config.poll_pdu = 4;
        am->config.poll_byte = 25;
        am->config.max_retx_threshold = 4;
        am->config.t_reordering = 10;
        am->config.t_status_prohibit = 0;
        uint8_t sdu_sn = 0;
        while (in.remaining() > 0) {
            const uint8_t sel = in.u8();
            const uint16_t len = in.u16();
            const uint16_t vrr_before = am->_vrr;
            switch (sel >> 5) {
                case 4:
                    am->rcv_pdu_req(sdu_block(static_cast<uint16_t>(len % 700 + 1), sdu_sn++));
                    break;
                case 5: {
                    constexpr uint8_t kGuard = 0xEE;
                    const uint16_t tb = static_cast<uint16_t>(len % 1500 + 1);
                    std::vector<uint8_t> buff(tb + 16u, kGuard);
                    mac_rlc_get_mpdu_req_t req = {};
                    req.rnti = kRnti;
                    req.tb_size = tb;
                    req.lc_id = kLcid;
                    uint32_t remained = 0;
                    const int16_t n = rlc->GetMacPDU(&req, buff.data(), tb, &remained);
                    FUZZ_CHECK(n <= static_cast<int16_t>(tb), "rlc_am: %d bytes for a %u grant", n,
                               tb);
                    for (size_t i = tb; i < buff.size(); i++)
                        FUZZ_CHECK(buff[i] == kGuard, "rlc_am: written past the grant at %zu", i);
                    break;
                }
                case 6:
                    for (int i = 0; i < len % 8; i++)
                        MwTimer::Instance()->Tick();
                    break;
                case 7:
                    am->reestablish();
                    break;
                default: {
                    std::vector<uint8_t> pdu = in.bytes(len % 2048);
                    std::vector<uint8_t> mac_buff(pdu.size() + 1);
                    if (!pdu.empty())
                        memcpy(mac_buff.data(), pdu.data(), pdu.size());
                    FUZZ_CHECK(rlc->snd_mac_rlc_pdu_ind(3, kRnti, 0, kLcid, mac_buff.data(),
                                                        static_cast<uint16_t>(pdu.size())) == 0,
                               "rlc_am: PDU refused");
                    break;
                }
            }
            stack.ServeAll();
            if ((sel >> 5) != 7)
                FUZZ_CHECK(rlc_am_sn_offset(am->_vrr, vrr_before) < RLC_AM_SN_MOD / 2,
                           "rlc_am: VR(R) moved back from %u to %u", vrr_before, am->_vrr);
            check_pdcp(stack.pdcp());
        }
        FUZZ_CHECK(rlc->DeleteRntiContext(kRnti, 0) == 0, "rlc_am: context not deleted");
        stack.ServeAll();
        check_pdcp(stack.pdcp());
        // Expiries of timers that were stopped while due.
        for (int i = 0; i < 2; i++)
            MwTimer::Instance()->Tick();
        stack.ServeAll();
        check_pdcp(stack.pdcp());
        FUZZ_CHECK(rlc->m_pool_tx_pdu_seg->GetCount() == 0, "rlc_am: elements left out");
        FUZZ_CHECK(rlc->m_pool_rx_pdu_seg->GetCount() == 0, "rlc_am: receive elements left out");
        FUZZ_CHECK(rlc->m_rx_pdu_chunk_pool->GetCount() == 0, "rlc_am: receive records left out");
    }
    FUZZ_CHECK(MwTimer::Instance()->GetEntryCount() == timers_at_start, "rlc_am: timers left");
    FUZZ_CHECK(mw_alloc_outstanding(MW_ALLOC_TP) == tp_start, "rlc_am: PDU buffers left out");
    FUZZ_CHECK(mw_alloc_outstanding(MW_ALLOC_RP) == rp_start, "rlc_am: receive records left");
    return 0;
}
