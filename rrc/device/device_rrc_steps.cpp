// Steps of the device role that its timers and primitives lead into: the fan-out of suspend,
// re-establish and release requests to PDCP over a context and its relayed descendants, the
// durations taken from the own connection configuration, and the MAC's SPS query.
#include <string.h>

#include "device_rrc.h"
#include "mac_msg.h"
#include "mac_types.h"
#include "mw_block_pool.h"
#include "mw_msg_block.h"
#include "rrc_msg.h"
#include "rrc_print.h"
#include "rrc_request.h"
#include "rrc_text.h"

#define RRC_RED "\033[1;31m"
#define RRC_CYAN "\033[1;36m"
#define RRC_RESET "\033[0m"

namespace {

// Relay chains are at most this deep; a longer chain of parents is a loop and ends the walk.
constexpr int RRC_MAX_CHAIN = 16;

template <typename T>
T* next_of(T* e) {
    return MwQueue<T>::next_of(e);
}

}  // namespace

// Returns true for the first call on a context and false from then on while it is releasing. The
// callers send to PDCP on true alone, so overlapping releases ask once per context. c must not be
// null.
bool DeviceRrc::begin_release(RrcContext* c) {
    if (c->m_release_state != _rrc_no_releasing)
        return false;
    c->m_release_state = _rrc_releasing;
    if (c != m_ctxt) {
        // A child on its way out uses no carrier and waits for none, as its parent takes back
        // what it lent for it when it releases it.
        m_RLR.free_rlr_with_equip_id(c->m_equipmentId);
        if (m_rlr_req.is_exist(c->m_crnti))
            m_rlr_req.clear_rnti(c->m_crnti);
    }
    return true;
}

// A context does not count as below itself, since the walk starts at its parent. Any other context
// is below m_ctxt even without a parent link, and a null anc gives false.
bool DeviceRrc::is_below(const RrcContext* ctxt, const RrcContext* anc) const {
    if (anc != nullptr && anc == m_ctxt && ctxt != m_ctxt)
        return true;
    const RrcContext* p = ctxt->m_relay_parent_ctxt;
    for (int depth = 0; p != nullptr && depth < RRC_MAX_CHAIN; ++depth, p = p->m_relay_parent_ctxt)
        if (p == anc)
            return true;
    return false;
}

// ---------------------------------------------------------------------------------------------
// The fan-out to PDCP: descendants first, then the context itself, each once.
// ---------------------------------------------------------------------------------------------

void DeviceRrc::proc_rrc_pdcp_suspend_req(uint16_t rnti, uint8_t link) {
    RrcContext* ctxt = GetRrcContext(rnti, link, 1, __func__, __LINE__);
    if (ctxt == nullptr)
        return;
    // The state changes before the request is sent, and contexts that are suspending or suspended
    // already are passed over, so a repeated call sends nothing twice.
    auto suspend = [this](RrcContext* c, uint8_t l) {
        if (c->m_suspendState != _rrc_not_suspend)
            return;
        c->m_suspendState = _rrc_suspending;
        snd_rrc_pdcp_suspend_req(c->m_crnti, l);
    };
    // On link 1 the rnti serves just to find that a context exists; the fan-out then covers the
    // link 1 contexts in the queue and m_ctxt last.
    if (link == 1) {
        for (RrcContext* c = m_rrcQueue.first(); c != nullptr; c = next_of(c))
            if (c->m_link == 1)
                suspend(c, 1);
        if (m_ctxt != nullptr)
            suspend(m_ctxt, 1);
        return;
    }
    for (RrcContext* c = m_rrcQueue.first(); c != nullptr; c = next_of(c)) {
        // Below the context through a master link: c itself or one of its ancestors is a
        // master link whose relay parent is the context.
        bool below = false;
        const RrcContext* x = c;
        // Take A as the context, B a master link with parent A, and C with parent B. For C the
        // first step sees parent B and goes up; the second finds B itself attached to A, so C is
        // below. The depth limit ends the walk if the parents form a loop.
        for (int depth = 0; x != nullptr && depth < RRC_MAX_CHAIN && !below;
             ++depth, x = x->m_relay_parent_ctxt)
            below = x->m_link == 0 && x->m_relay_parent_ctxt == ctxt;
        // The context is left out of the loop so that it comes after its descendants.
        if (below && c != ctxt)
            suspend(c, 0);
    }
    suspend(ctxt, 0);
}

void DeviceRrc::proc_rrc_pdcp_reestablish_req(uint16_t rnti, uint8_t link) {
    RrcContext* ctxt = GetRrcContext(rnti, link, 1, __func__, __LINE__);
    if (ctxt == nullptr)
        return;
    auto resume = [this](RrcContext* c) {
        // Only a completed suspension is resumed: a context still in _rrc_suspending is passed
        // over and keeps its state.
        if (c->m_suspendState != _rrc_suspend)
            return;
        c->m_suspendState = _rrc_resuming;
        snd_rrc_pdcp_reestablish_req(c->m_crnti, c->m_link);
    };
    if (link == 1) {
        for (RrcContext* c = m_rrcQueue.first(); c != nullptr; c = next_of(c))
            if (c->m_link == 1)
                resume(c);
        if (m_ctxt != nullptr)
            resume(m_ctxt);
        return;
    }
    // Membership is wider than for the suspension: is_below follows the parents without asking for
    // a master link. Each context is resumed on its own link.
    for (RrcContext* c = m_rrcQueue.first(); c != nullptr; c = next_of(c))
        if (is_below(c, ctxt))
            resume(c);
    resume(ctxt);
}

void DeviceRrc::proc_rrc_pdcp_rnti_release_req(uint16_t rnti, uint8_t link) {
    RrcContext* ctxt = GetRrcContext(rnti, link, 1, __func__, __LINE__);
    if (ctxt == nullptr)
        return;
    for (RrcContext* c = m_rrcQueue.first(); c != nullptr; c = next_of(c))
        if (is_below(c, ctxt) && begin_release(c))
            snd_rrc_pdcp_rnti_release_req(c->m_crnti, c->m_link);
    // The descendants were handled even if the context itself is already releasing and gets no
    // second request.
    if (begin_release(ctxt))
        snd_rrc_pdcp_rnti_release_req(ctxt->m_crnti, ctxt->m_link);
}

void DeviceRrc::proc_rrc_pdcp_rnti_release_req_all() {
    // Children go first and the own context last, the same order as for a single release.
    for (RrcContext* c = m_rrcQueue.first(); c != nullptr; c = next_of(c))
        if (begin_release(c))
            snd_rrc_pdcp_rnti_release_req(c->m_crnti, c->m_link);
    if (m_ctxt != nullptr && begin_release(m_ctxt))
        snd_rrc_pdcp_rnti_release_req(m_ctxt->m_crnti, m_ctxt->m_link);
}

// ---------------------------------------------------------------------------------------------
// Durations (ms; unsigned 32-bit).
// ---------------------------------------------------------------------------------------------

RrcPollConst DeviceRrc::get_poll_const_info() const {
    return rrc_poll_const_info(m_rrcConnectionConfiguration, m_devDB.m_service_mode,
                               m_devDB.m_num_sf);
}

// Adds up five stages, with d and u as multipliers from the caller. For M = 2, P = 100, N = 1, d =
// 1 and u = 1 they are 4200, 2200, 4200, 6400 and 200, together 17200 ms. A sum beyond 32 bits
// would wrap to a short wait.
uint32_t DeviceRrc::get_wait_for_m7_timeout(uint32_t d, uint32_t u) const {
    const RrcPollConst pc = get_poll_const_info();
    const uint32_t M = pc.maxRetx;
    const uint32_t P = pc.pollRetx;
    const uint32_t N = pc.n312;
    const uint32_t stage1 = M * (P + 1000u * N) + 2000u * N * u;
    const uint32_t stage2 = M * P + 2000u * u;
    const uint32_t stage3 = d * M * P + 2000u * N * (d + u);
    const uint32_t stage4 = M * (2u * P + 1000u * N) + 2000u * (d + u);
    const uint32_t stage5 = d * M * P;
    return stage1 + stage2 + stage3 + stage4 + stage5;
}

uint32_t DeviceRrc::get_ul_retx_timeout() const {
    const RrcPollConst pc = get_poll_const_info();
    // With the same M, P and N this gives 2 * (100 + 1000) = 2200 ms.
    return pc.maxRetx * (pc.pollRetx + 1000u * pc.n312);
}

uint32_t DeviceRrc::get_wait_for_m7OK_m8_timeout(uint32_t t, uint32_t m) const {
    const RrcPollConst pc = get_poll_const_info();
    const uint32_t M = pc.maxRetx;
    const uint32_t P = pc.pollRetx;
    const uint32_t N = pc.n312;
    // m matters just as zero or not. With M = 2, P = 100 and N = 1, t = 0 gives 2200 for m = 0 and
    // 2400 otherwise; t = 1 gives 2200 for m = 0 and 7200 otherwise.
    if (t == 0)
        return M * (P + 1000u * N) + (m > 0 ? M * P : 0u);
    if (m == 0)
        return 2000u * N * t + M * P;
    return M * (4u * P + 2000u * N) + 2u * t * M * P + 2000u * N * t;
}

uint32_t DeviceRrc::get_relay_WF_M6_timeout() const {
    const RrcPollConst pc = get_poll_const_info();
    const uint32_t M = pc.maxRetx;
    const uint32_t P = pc.pollRetx;
    const uint32_t N = pc.n312;
    // A missing context counts as depth 0 and gets the short wait. With M = 2, P = 100 and N = 1
    // that is 7400 ms, against 34600 ms at depth 1.
    const uint32_t d = m_ctxt != nullptr ? m_ctxt->m_tier_depth : 0u;
    if (d == 0)
        return M * (1000u * N + 2u * P) + 5000u;
    return 22000u * d + 2u * d * M * P + 3000u * M * N + 6u * M * P + 5000u;
}

// ---------------------------------------------------------------------------------------------
// The MAC's SPS query.
// ---------------------------------------------------------------------------------------------

void DeviceRrc::GetSpsResource(mac_rrc_get_sps_resource_req_t* req,
                               rrc_mac_get_sps_resource_rsp_t* rsp) {
    if (req == nullptr || rsp == nullptr)
        return;
    mw_print(RRC_PRINT_BLK, RRC_MASK_SRI, "%s] fr=%d sf=%d sl=%d\n", __func__, req->frame,
             req->subframe, req->slot);
    // The answer is cleared first, so a carrier without a match keeps isPresent at 0 and link at
    // 1.
    for (sps_reosurce_info_t& e : rsp->info) {
        memset(&e, 0, sizeof(e));
        e.link = 1;
    }
    // _sps_period is never 0 (set_sps_period refuses it).
    req->frame = static_cast<uint16_t>(req->frame % _sps_period);
    // The frame has been reduced in the caller's own record, so 130 with a period of 64 comes back
    // as 2. The own context is looked up first; if a queued context holds the same carrier in this
    // slot, its entry replaces the earlier one.
    if (m_ctxt != nullptr)
        GetCtxtSpsResource(req, rsp, m_ctxt);
    for (RrcContext* c = m_rrcQueue.first(); c != nullptr; c = next_of(c))
        GetCtxtSpsResource(req, rsp, c);
}

// Writes at most one entry per call, as the first slot that matches ends the search of the
// context. req->frame must already be reduced to the period, because the stored block frames are
// compared with it directly.
void DeviceRrc::GetCtxtSpsResource(const mac_rrc_get_sps_resource_req_t* req,
                                   rrc_mac_get_sps_resource_rsp_t* rsp, RrcContext* ctxt) {
    for (const RadioBearer* rb : ctxt->m_radioBearer) {
        if (rb == nullptr)
            continue;
        // The stored count is limited to the size of the block array before it serves as a loop
        // bound.
        const int groups =
            rb->m_numOfSlotGroup < RRC_MAX_SLOT_GROUP ? rb->m_numOfSlotGroup : RRC_MAX_SLOT_GROUP;
        for (int g = 0; g < groups; ++g) {
            const rsc_block_t& blk = rb->m_rsc_block[g];
            if (blk.frame != req->frame)
                continue;
            // The byte packs subframe, slot and carrier: 0x5A is subframe 5, slot 1, carrier 2.
            // Four slots from there are 5/1, 6/0, 6/1 and 7/0.
            int sf = blk.sf_slot_ca >> 4;
            const int first_slot = (blk.sf_slot_ca >> 3) & 1;
            const int car = blk.sf_slot_ca & 0x7;
            for (int k = 0; k < blk.num_of_slot; ++k) {
                const int slot = (first_slot + k) % 2;
                // Coming back to slot 0 means the next subframe, except at k = 0, where the block
                // may simply begin at slot 0.
                if (k >= 1 && slot == 0)
                    ++sf;
                // A block that runs past subframe 9 is logged; the count goes on upwards and is
                // not carried into the next frame.
                if (sf > 9)
                    mw_print(RRC_PRINT_BLK, MW_MASK_ABN, "%s] k=%d _sf=%d\n", __func__, k, sf);
                if (sf != req->subframe || slot != req->slot)
                    continue;
                mw_print(RRC_PRINT_BLK, RRC_MASK_SRI | MW_MASK_DBG,
                         RRC_CYAN "%s] r=0x%x l=%s ebid=%d (%4d/%2d/%d/%d)\n" RRC_RESET, __func__,
                         ctxt->m_crnti, get_rrc_link(ctxt->m_link), rb->m_ebid, blk.frame, sf, slot,
                         car);
                // Three bits allow carriers up to 7, so the value is checked before it indexes the
                // answer.
                if (car >= MAC_MAX_CARRIER)
                    return;
                sps_reosurce_info_t& e = rsp->info[car];
                e.rnti = ctxt->m_crnti;
                e.mcs = rb->m_sps_mcs;
                e.lcid = rb->m_lcid;
                e.link = ctxt->m_link;
                e.isPresent = 1;
                // Set just for the final slot of the final group: with two groups of four slots
                // that is g = 1 and k = 3.
                e.is_last = (g == groups - 1 && k == blk.num_of_slot - 1) ? 1 : 0;
                return;
            }
        }
    }
}
