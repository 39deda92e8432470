/*
 * Dispatches timer expiries that arrive as message blocks. ReceiveHandler picks the owner by
 * message id: the task itself for the discard tick, route_entity_timer for the three entity
 * timers, and rlc_route_context_timer for the context timers. The timer record is read in place
 * from the block, so the block is released only after the handler has returned.
 * start_discard_timer leaves its handle in m_timer_discard, and ReceiveHandler acts on a discard
 * expiry only if it carries that same handle.
 */
#include "rlc_timer.h"

#include "mw_alloc.h"
#include "mw_block_pool.h"
#include "mw_timer.h"
#include "rlc.h"
#include "rlc_am.h"
#include "rlc_context_timer.h"
#include "rlc_print.h"
#include "rlc_rnti_context.h"
#include "rlc_text.h"

namespace {

// An entity timer goes to the entity of (rnti, link, lcid) named by its parameters; those of
// the acknowledged mode only to an AM entity.
void route_entity_timer(Rlc* rlc, MwTimerData* timer) {
    const MwTimerParam& p = timer->GetParam();
    const uint32_t id = timer->GetTimerID();
    // The first three values are the rnti, link and lcid read below, so a shorter list cannot be
    // routed.
    if (p.num < 3) {
        rlc_print(MW_MASK_ABN, "%s] id=0x%x num=%d\n", __func__, id, p.num);
        return;
    }
    const uint16_t rnti = static_cast<uint16_t>(p.val[0]);
    const uint8_t link = static_cast<uint8_t>(p.val[1]);
    // Kept at 32 bits so that the range test sees the whole value: 256 fails it, whereas narrowed
    // to 8 bits it would become 0 and reach the entity of lcid 0.
    const uint32_t lcid = p.val[2];
    if (id == RLC_TIMER_POLL_RETX)
        rlc_print(MW_MASK_TMR, "%s] r=0x%x l=%s lcid=%d poll_sn=%d\n", __func__, rnti,
                  get_rlc_link(link), lcid, static_cast<int32_t>(p.val[3]));
    else
        rlc_print(id == RLC_TIMER_REORDERING ? RLC_MASK_ROD | MW_MASK_TMR : MW_MASK_TMR,
                  "%s] r=0x%x l=%d lc_id=%d\n", __func__, rnti, link, lcid);
    RlcRntiContext* ctxt = rlc->SearchRntiContext(rnti, link, 1, __func__, __LINE__);
    // The bound is tested before the index is used; a lost context, an lcid of 6 or more and an
    // empty slot all end as null.
    RlcEntity* entity = ctxt != nullptr && lcid < RLC_MAX_LCID ? ctxt->entity[lcid] : nullptr;
    if (entity == nullptr) {
        rlc_print(MW_MASK_TMR, "%s] id=0x%x r=0x%x lcid=%d no entity, ignored\n", __func__, id,
                  rnti, lcid);
        return;
    }
    // Handled before the AM test because timeout_reordering is virtual and a UM entity overrides
    // it too.
    if (id == RLC_TIMER_REORDERING) {
        entity->timeout_reordering(timer);
        return;
    }
    // The static_cast below has no run-time check, so this test is what makes it valid.
    if (entity->entity_type != rlc_config_type_am) {
        rlc_print(MW_MASK_ABN, "%s] id=0x%x r=0x%x lcid=%d entity_type=%d is not AM\n", __func__,
                  id, rnti, lcid, entity->entity_type);
        return;
    }
    RlcAm* am = static_cast<RlcAm*>(entity);
    // Only two ids can get here, as ReceiveHandler passes three and reordering has returned
    // already.
    if (id == RLC_TIMER_POLL_RETX)
        am->timeout_poll_retx(timer, static_cast<int16_t>(p.val[3]));
    else
        am->timeout_status_prohibit(timer);
}

}  // namespace

void RlcTimer::ReceiveHandler(MwMsgBlock* mblk) {
    switch (mblk->GetMsgID()) {
        case RLC_TIMER_TEST:
            // The memory summary and the block-pool report.
            rlc_print(MW_MASK_TMR, "%s] test\n", __func__);
            show_mem_status();
            MwMsgBlockPool::Instance()->ShowInfo();
            break;
        case RLC_TIMER_PHY_REG:
            phy_reg_cnt++;
            break;
        case RLC_TIMER_DISCARD: {
            auto* timer = reinterpret_cast<MwTimerData*>(mblk->rd_ptr());
            rlc_print(MW_MASK_TMR, "%s]\n", __func__);
            // An expiry of a discard timer the task no longer keeps is stale.
            if (timer == m_rlcInstance->m_timer_discard)
                m_rlcInstance->timeout_discard_timer();
            break;
        }
        case RLC_TIMER_POLL_RETX:
        case RLC_TIMER_REORDERING:
        case RLC_TIMER_STATUS_PROHIBIT:
            route_entity_timer(m_rlcInstance, reinterpret_cast<MwTimerData*>(mblk->rd_ptr()));
            break;
        case RLC_TIMER_RETX_BSR:
        case RLC_TIMER_PERIODIC_BSR:
        case RLC_TIMER_REEST_PDU_NOTI:
        case RLC_TIMER_LAST_SPS_RSC:
            // The contexts' own timers.
            rlc_route_context_timer(m_rlcInstance, reinterpret_cast<MwTimerData*>(mblk->rd_ptr()));
            break;
        default:
            rlc_print(MW_MASK_ABN, "%s] msgId=0x%x\n", __func__, mblk->GetMsgID());
            break;
    }
    mblk->Release(__func__, __LINE__);
}

void RlcTimer::start_discard_timer() {
    MwTimerParam param = {};
    // The stored handle is what ReceiveHandler compares by address; another call replaces it, and
    // expiries of the earlier timer then no longer match.
    m_rlcInstance->m_timer_discard = m_rlcInstance->StartTimer(RLC_TIMER_DISCARD, 1000, &param, 0);
    rlc_print(MW_MASK_TMR, "%s] T=0x%08X to=%d\n", __func__,
              static_cast<unsigned>(reinterpret_cast<uintptr_t>(m_rlcInstance->m_timer_discard)),
              1000);
}
