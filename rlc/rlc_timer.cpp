#include "rlc_timer.h"

#include "mw_timer.h"
#include "rlc.h"
#include "rlc_context_timer.h"
#include "rlc_print.h"

void RlcTimer::ReceiveHandler(MwMsgBlock* mblk) {
    switch (mblk->GetMsgID()) {
        case RLC_TIMER_DISCARD: {
            auto* timer = reinterpret_cast<MwTimerData*>(mblk->rd_ptr());
            rlc_print(MW_MASK_TMR, "%s]\n", __func__);
            // An expiry of a discard timer the task no longer keeps is stale.
            if (timer == m_rlcInstance->m_timer_discard)
                m_rlcInstance->timeout_discard_timer();
            break;
        }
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
    m_rlcInstance->m_timer_discard = m_rlcInstance->StartTimer(RLC_TIMER_DISCARD, 1000, &param, 0);
    rlc_print(MW_MASK_TMR, "%s] T=0x%08X to=%d\n", __func__,
              static_cast<unsigned>(reinterpret_cast<uintptr_t>(m_rlcInstance->m_timer_discard)),
              1000);
}
