// Uplink grants: each sel-0 tick grants the next slot to the devices of the uplink queue, one
// device per carrier from the highest carrier down, each grant a run of RBs for new data or a
// re-transmission of a failed uplink process. The grants are announced by the control channel
// of this tick and received at the next. PHY thread, PHY mutex held.
#include "gateway_mac.h"
#include "mac_print.h"
#include "mw_debug.h"
#include "mw_print.h"
#include "phy_helpers.h"

namespace {

constexpr uint16_t MAC_UL_SCH_MSG_ID = 0x1005;
constexpr int kHyperFrames = 900;
constexpr int kTpcNeutral = 5;
constexpr int kMaxPhr = 70;
constexpr int kGrantMinSnr = 30;
const char* const kGrantSource = "mac/GatewayMac";
constexpr int kGrantAllocError = 2008;

int active_carriers(const MacConfig& c) {
    return c.num_ch < 1 ? 1 : (c.num_ch > MAC_MAX_CARRIER ? MAC_MAX_CARRIER : c.num_ch);
}

// With one carrier the control channel names only the runs that end at its top RB and hold at
// least two: 4 RBs from RB 0, 3 from RB 1, 2 from RB 2. The grant of rbs RBs at start within
// the free run (sptr, run) becomes the largest such run that fits it (a re-transmission keeps
// its size); false when none does.
bool single_carrier_grant(int sptr, int run, bool keep_size, int& start, int& rbs) {
    for (int s = rbs; s >= 2 && (!keep_size || s == rbs); s--) {
        const int st = MAC_NUM_RB - s;
        if (s <= MAC_NUM_RB && st >= sptr && st + s <= sptr + run) {
            start = st;
            rbs = s;
            return true;
        }
    }
    return false;
}

}  // namespace

void GatewayMac::LowerHeadroom(MacCommonContext& c, int tpc) {
    if (tpc == kTpcNeutral)
        return;
    const int phr = static_cast<int>(c.rx_phr) - tpc_table[tpc & 0xF];
    c.rx_phr = static_cast<uint8_t>(phr < 0 ? 0 : (phr > kMaxPhr ? kMaxPhr : phr));
}

void GatewayMac::GrantUplink() {
    const int num_ch = active_carriers(m_config);
    const int slot_n = _slot == 1 ? 0 : 1;
    int subframe_n = _slot == 1 ? (_subframe + 1) % MAC_NUM_SUBFRAME : _subframe;
    const int frame_n = (subframe_n == 0 && slot_n == 0) ? (_frame + 1) % kHyperFrames : _frame;
    // Over the semi-persistent subframes the grant goes to the first slot of the next frame.
    if (m_config.service_mode == AMI_Mode && subframe_n == m_config.start_relay_subfr)
        subframe_n = 0;

    const int queued = static_cast<int>(sched.ul_sr_q.count());
    int wait = device_duplex_mode() == Full_Duplex ? queued - 1 : (queued < 2 ? 1 : queued - 1);
    if (wait < 0)
        wait = 0;
    const int wait_cap = m_config.max_ul_scheduling_session_num / num_ch;
    if (wait > wait_cap)
        wait = wait_cap;
    int car = num_ch - 1;
    int grants = 0;
    // The devices granted go to the tail after the walk, so the next slot starts with those
    // that waited.
    SR_QueueElem* served[MAC_MAX_CARRIER];

    SR_QueueElem* next = nullptr;
    for (SR_QueueElem* e = sched.ul_sr_q.first(); e; e = next) {
        next = MwQueue<SR_QueueElem>::next_of(e);
        int sptr = 0, run = 0;
        if (car >= 0) {
            RB_Info* rb = rbTable.GetRB_Info(subframe_n, slot_n, car);
            if (!rb || !rb->IsAvaliable_UL_RB(sptr, run))
                run = 0;
        }
        MacContext* ctx = GetContext(e->rnti);
        if (!ctx || !ctx->master || !ctx->master_common) {
            mw_print(MAC_PRINT_BLK, MW_MASK_ERR, "%s] Not Found MacContext! rnti=%03x\n",
                     "ULSCH_Process", e->rnti);
            sched.ul_sr_q.fifo_del(e);
            SR_QueueElem::Free(e);
            continue;
        }
        MacMasterContext* m = ctx->master;
        MacCommonContext* c = ctx->master_common;
        MacContext* delegate = GetContext(ctx->delegate_rnti);
        // The check is made for every queued device: it counts the device's wait down.
        if (!ctx->IsUplinkTransmittableSlot(delegate, frame_n, subframe_n, slot_n) || car < 0 ||
            run <= 0)
            continue;
        const int size = run < maxScheduledRB ? run : maxScheduledRB;
        mac_arq_info_t* retx = nullptr;
        if (m->rx_arq.MayTxNewData() && (m->_rxRemainedLength > 0 || !m->rx_arq.IsRun())) {
            if (m->_rxRemainedLength <= 0) {
                // Nothing more to receive and no process waits: the device leaves the queue.
                m->isInsert_UL_SrQueue = 0;
                if (c->num_of_ul_run_child != 0 && --c->num_of_ul_run_child == 0)
                    c->ul_wait_count = 0;
                sched.ul_sr_q.fifo_del(e);
                SR_QueueElem::Free(e);
                continue;
            }
        } else {
            retx = m->rx_arq.GetReTxInfo();
            if (!retx || retx->seg_num == 0 || retx->size_rb > size)
                continue;
        }
        int rbs = retx ? retx->size_rb : size;
        int start = sptr;
        if (retx && rbs < MAC_NUM_RB && sptr == 0)
            start = MAC_NUM_RB - rbs;
        // Only what the control channel can name goes out: the device would not send on it.
        if (num_ch == 1 && !single_carrier_grant(sptr, run, retx != nullptr, start, rbs))
            continue;
        int mcs, segs;
        int32_t tb;
        if (retx) {
            mcs = retx->mcs;
            segs = retx->seg_num;
            tb = segs * GetTBSizeByte(1, rbs / segs, mcs);
        } else {
            mcs = c->GetULMCS();
            segs = rbs;
            tb = segs * GetTBSizeByte(1, 1, mcs);
        }
        MacSchBuff* s = nullptr;
        MwMsgBlock* mblk = NewSchBlock(MAC_UL_SCH_MSG_ID, tb, &s);
        if (!mblk) {
            MwDebug::Instance()->ErrorInsert(kGrantSource, kGrantAllocError, "UL grant alloc");
            break;
        }
        mac_arq_info_t* proc = retx;
        if (!proc) {
            proc = m->rx_arq.Run(1, static_cast<uint8_t>(rbs), static_cast<uint8_t>(mcs),
                                 static_cast<uint8_t>(segs), nullptr);
            // A grant never goes out without a process to settle it.
            if (!proc) {
                mw_print(MAC_PRINT_BLK, MW_MASK_ABN, "%s] no free uplink process rnti=%03x\n",
                         "ULSCH_Process", e->rnti);
                mblk->Release();
                continue;
            }
        }
        s->state = SCH_STATE_RESERVATION;
        s->type = SCH_ON_DEMAND;
        s->link_type = Main_Uplink;
        s->rnti = e->rnti;
        s->subfr = static_cast<uint8_t>(subframe_n);
        s->slot = static_cast<uint8_t>(slot_n);
        s->mcs = static_cast<uint8_t>(mcs);
        s->sptr_car = static_cast<uint8_t>(car);
        s->size_car = 1;
        s->sptr_rb = static_cast<uint8_t>(start);
        s->size_rb = static_cast<uint8_t>(rbs);
        s->ack_pos_index = static_cast<uint8_t>(grants);
        s->seg_num = static_cast<uint8_t>(segs);
        s->rx_seg_cnt = 0;
        for (uint8_t& r : s->seg_result)
            r = 1;
        s->min_snr = kGrantMinSnr;
        s->max_snr = 0;
        s->ta = static_cast<uint8_t>(c->time_advance);
        s->tpc = c->tpc;
        LowerHeadroom(*c, c->tpc);
        c->time_advance = 0;
        c->tpc = kTpcNeutral;
        c->ul_wait_count = static_cast<uint8_t>(wait);
        c->ul_rx_time = static_cast<int16_t>(mac_slot_index(frame_n, subframe_n, slot_n));
        if (retx) {
            retx->en_re_tx = 0;
            c->statistics.UpdateRxInfo(1, tb);
        } else {
            m->_rxRemainedLength = m->_rxRemainedLength > tb ? m->_rxRemainedLength - tb : 0;
            c->statistics.UpdateRxInfo(0, tb);
        }
        grants++;
        s->sv = proc->re_tx_count % 2;
        s->pid = proc->pid;
        s->ndi = proc->ndi;
        mw_print(MAC_PRINT_BLK, MAC_MASK_RXR,
                 "ULSCH_Process] grant(%d.%d)(%d.%d.%d.%d) rnti=%03x %s\n", subframe_n, slot_n, car,
                 1, start, rbs, e->rnti, retx ? "ReTx" : "New");
        macTxRxBuff[subframe_n][slot_n].RxBuffPut(mblk);
        served[grants - 1] = e;
        car--;
    }
    MacSchedQueues::ToTail(sched.ul_sr_q, served, grants);
}
