// SR and CQI polling: at sel 1 the PHY is asked to detect, in the next slot, the scheduling
// requests and channel-quality reports RRC's resources place there. A scheduling request queues
// its device for an uplink grant; a CQI report sets the device's link adaptation, timing advance
// and power headroom and is acknowledged, with the power and timing commands, on the next
// control channel. PHY thread, PHY mutex held.
#include <stdio.h>
#include <string.h>

#include "gateway_mac.h"
#include "mac_print.h"
#include "mw_print.h"
#include "phy_global.h"
#include "phy_helpers.h"
#include "phy_primitives.h"
#include "real_phy.h"

namespace {

constexpr int kSrNoContext = 849;
constexpr int kSrNotConnected = 850;
constexpr int32_t kSrBytes = 32;

}  // namespace

int GatewayMac::ResourceLogFrame() const {
    const PhyGlobal& g = phy_global();
    int parity = g.g_frame % MAC_RES_LOG_FRAMES;
    if (g.g_subfr == 0 && g.g_slot == 0 && g.g_int == 0)
        parity ^= 1;
    return parity;
}

void GatewayMac::PollCqiSr() {
    const int slot_n = _slot == 1 ? 0 : 1;
    const int subframe_n = _slot == 1 ? (_subframe + 1) % MAC_NUM_SUBFRAME : _subframe;
    // A frame count of 0 is refused by the configuration; one frame stands in until then.
    const int num_frame = m_config.num_frame > 0 ? m_config.num_frame : 1;
    const int frame_n = (subframe_n == 0 && slot_n == 0) ? (_frame + 1) % num_frame : _frame;
    RealPhy* phy = RealPhy::Instance();
    uint16_t* cqi_polled = cqi_polled_[subframe_n][slot_n];
    memset(cqi_polled, 0, sizeof(cqi_polled_[0][0]));
    if (m_ports.search_start_cqi_resource) {
        CqiResource* r = m_ports.search_start_cqi_resource(frame_n, subframe_n, slot_n);
        for (int i = 0, n = 0; r && i < kMaxPolledRecords; i++, r++) {
            if (r->m_slot != slot_n || r->m_sf != subframe_n)
                break;
            if (!r->m_used)
                continue;
            MacContext* ctx = GetContext(r->m_crnti);
            if (!ctx || !ctx->master_common)
                continue;
            ctx->master_common->ul_rx_time =
                static_cast<int16_t>(mac_slot_index(frame_n, subframe_n, slot_n));
            mw_print(MAC_PRINT_BLK, MAC_MASK_SPS, "-> RXCQI_req(%d.%d) Rnti=%03x, car=%d,loc=%d\n",
                     subframe_n, slot_n, r->m_crnti, r->m_carrier, r->m_location);
            const int refused =
                phy->RxCQI_req(r->m_crnti, static_cast<uint16_t>(subframe_n),
                               static_cast<uint8_t>(slot_n), r->m_location, r->m_carrier);
            // An element still armed for another request (or outside the table) brings no
            // report: the device missed one. Only a request the PHY took is polled: no report
            // comes for another, and none may be taken for it.
            if (refused == PHY_REQ_BUSY || refused == PHY_REQ_BAD_INDEX) {
                if (ctx->master)
                    CountCqiMiss(ctx);
                continue;
            }
            if (refused != 0)
                continue;
            cqi_polled[n++] = r->m_crnti;
        }
    }
    uintptr_t* polled = sr_polled_[subframe_n][slot_n];
    memset(polled, 0, sizeof(sr_polled_[0][0]));
    if (!m_ports.search_start_sr_resource)
        return;
    // A period of 0 never reaches sr_period: the configuration keeps the one it had.
    const int sr_sf = sr_period > 0 ? subframe_n % sr_period : subframe_n;
    SrResource* r = m_ports.search_start_sr_resource(sr_sf, slot_n);
    for (int i = 0, n = 0; r && i < kMaxPolledRecords; i++, r++) {
        if (r->m_sf != sr_sf || r->m_slot != slot_n)
            break;
        if (r->m_numOfShift == 0)
            continue;
        // Only a record the PHY took: an indication never names another.
        if (phy->RxSR_req(reinterpret_cast<uintptr_t>(r), static_cast<uint16_t>(subframe_n),
                          static_cast<uint8_t>(slot_n), r->m_location, r->m_carrier, 0) == 0)
            polled[n++] = reinterpret_cast<uintptr_t>(r);
    }
}

void GatewayMac::RxSR_ind(uintptr_t handle, uint8_t num_det, uint8_t* seq_det) {
    // Only a record handed to RxSR_req is followed; its slot's poll is the latest one.
    const SrResource* rsc = nullptr;
    for (auto& per_subframe : sr_polled_)
        for (auto& per_slot : per_subframe)
            for (uintptr_t h : per_slot)
                if (h != 0 && h == handle)
                    rsc = reinterpret_cast<const SrResource*>(h);
    if (!rsc || (num_det > 0 && !seq_det) || num_det > SR_NUM_SHIFT) {
        mw_print(MAC_PRINT_BLK, MW_MASK_ERR, "%s] bad indication H=%08x num_det=%d\n", "RxSR_ind",
                 static_cast<unsigned>(handle), num_det);
        return;
    }
    int report_subframe = 0, report_slot = 0;
    ReportSlot(report_subframe, report_slot);
    resource_log.Update_CCH(ResourceLogFrame(), report_subframe, report_slot, MAC_RES_LOG_SR,
                            num_det, 0, 0);
    char text[SR_NUM_SHIFT * 8 + 1] = {};
    size_t len = 0;
    auto add = [&](const char* fmt, int a, int b) {
        if (len >= sizeof(text))
            return;
        const int w = snprintf(text + len, sizeof(text) - len, fmt, a, b);
        if (w > 0)
            len += static_cast<size_t>(w) < sizeof(text) - len ? static_cast<size_t>(w)
                                                               : sizeof(text) - 1 - len;
    };
    for (int i = 0; i < num_det; i++) {
        const int k = seq_det[i];
        if (k >= SR_NUM_SHIFT)
            continue;
        const SrShift& sh = rsc->m_srShift[k];
        if (!sh.m_used) {
            add("(%d)", k, 0);
            continue;
        }
        MacContext* ctx = GetContext(sh.m_crnti);
        if (!ctx || !ctx->master) {
            mw_print(MAC_PRINT_BLK, MW_MASK_ERR, " [%s][%d]\n", "RxSR_ind", kSrNoContext);
            continue;
        }
        if (ctx->master->state < MAC_STATE_M5) {
            mw_print(MAC_PRINT_BLK, MW_MASK_ERR, " [%s][%d]\n", "RxSR_ind", kSrNotConnected);
            continue;
        }
        AppendScheduling(MAC_SCH_UL, sh.m_crnti, kSrBytes);
        add("[%d-%03x]", k, sh.m_crnti);
    }
    mw_print(MAC_PRINT_BLK, MAC_MASK_SR, "\033[1;33m<- RXSR_IND %s\n\033[0m", text);
}

void GatewayMac::ReportSlot(int& subframe, int& slot) const {
    const PhyGlobal& g = phy_global();
    const int phy_subframe = g.g_subfr % MAC_NUM_SUBFRAME;
    const int phy_slot = g.g_slot & 1;
    if (phy_subframe != _subframe || phy_slot != _slot || (g.g_int & 1) != _sel) {
        // Inside the PHY's step, before the MAC's tick of its interval: the slot the PHY
        // receives in it (interval 1: the current slot; interval 0: the one before), however
        // many intervals it missed since the MAC's last tick.
        subframe = phy_subframe;
        slot = phy_slot;
        if ((g.g_int & 1) == 0) {
            if (slot == 0)
                subframe = (subframe + MAC_NUM_SUBFRAME - 1) % MAC_NUM_SUBFRAME;
            slot = 1 - slot;
        }
        return;
    }
    // The MAC's tick is the PHY's last interval: the report is of the interval after it.
    subframe = _subframe;
    slot = _slot;
    if (_sel == 1) {
        subframe = _slot == 1 ? (_subframe + 1) % MAC_NUM_SUBFRAME : _subframe;
        slot = 1 - _slot;
    }
}

void GatewayMac::RxCQI_ind(uintptr_t handle, uint8_t cqi_data, int time_adjustment, int* str_output,
                           int pow_sig_db, int pow_nos_db) {
    const int ul_snr = pow_sig_db - pow_nos_db;
    const int dl_snr = static_cast<int>(cqi_data) - 1;
    int ta = time_adjustment < 0 ? 1 : (time_adjustment == 0 ? 0 : -1);
    if (is_stop_ta)
        ta = 0;
    // The handle carries the RNTI the MAC polled for; anything wider names no device.
    const uint16_t rnti = handle <= MAC_MAX_RNTI ? static_cast<uint16_t>(handle) : 0;
    int report_subframe = 0, report_slot = 0;
    ReportSlot(report_subframe, report_slot);
    MacContext* ctx = rnti ? GetContext(rnti) : nullptr;
    if (ctx && !CqiPolled(rnti, report_subframe, report_slot)) {
        // Not asked of this device in this slot: the report of a device released since, whose
        // RNTI another holds now.
        mw_print(MAC_PRINT_BLK, MW_MASK_ABN, "%s] r=%03x not polled in (%d.%d): nothing taken\n",
                 "RxCQI_ind", rnti, report_subframe, report_slot);
        return;
    }
    const uint32_t equip = RrcEquipment(rnti);
    resource_log.Update_CCH(ResourceLogFrame(), report_subframe, report_slot, equip, ul_snr, dl_snr,
                            ta + 1);
    if (!ctx || !ctx->master || !ctx->master_common) {
        mw_print(MAC_PRINT_BLK, 1 << 2, "<- RxCQI_ind r=%03x ctxt=NULL\n",
                 static_cast<unsigned>(handle));
        return;
    }
    if (ctx->master_common->isSuspend) {
        mw_print(MAC_PRINT_BLK, 1 << 2, "<- RxCQI_ind r=%03x SNR=%d(S=%d,N=%d) DLSNR=%d\n", rnti,
                 ul_snr, pow_sig_db, pow_nos_db, dl_snr);
        return;
    }
    const int tpc = Get_TPC(pow_sig_db);
    TakeCqiReport(ctx, ul_snr, dl_snr, ta, tpc, str_output, pow_sig_db, pow_nos_db);
    const int32_t* s = ctx->master_common->str_output;
    mw_print(MAC_PRINT_BLK, MAC_MASK_CQI,
             "<- RxCQI_ind e=%X r=%x ULSNR=%d(S=%d,N=%d) DLSNR=%d ta=%d STR[%d,%d,%d] tpc=%d\n",
             equip, rnti, ul_snr, pow_sig_db, pow_nos_db, dl_snr, ta, static_cast<int>(s[0]),
             static_cast<int>(s[1]), static_cast<int>(s[2]), tpc);
}

bool GatewayMac::CqiPolled(uint16_t rnti, int subframe, int slot) const {
    if (rnti == 0 || subframe < 0 || subframe >= MAC_NUM_SUBFRAME || slot < 0 ||
        slot >= MAC_NUM_SLOT)
        return false;
    for (uint16_t polled : cqi_polled_[subframe][slot])
        if (polled == rnti)
            return true;
    return false;
}

void GatewayMac::CountCqiMiss(MacContext* ctx) {
    MacMasterContext* m = ctx->master;
    if (++m->cqi.fail_count > m->cqi.max_cqi_cnt) {
        TxMacRrcReportInd(ctx->rnti, 0, Cqi_Over);
        m->cqi.fail_count = 0;
    }
}

void GatewayMac::TakeCqiReport(MacContext* ctx, int ul_snr, int dl_snr, int ta, int tpc,
                               int* str_output, int sig, int nos) {
    MacMasterContext* m = ctx->master;
    MacCommonContext* c = ctx->master_common;
    if (ul_snr < 0) {
        // The report is not trusted: only the misses are counted.
        CountCqiMiss(ctx);
        return;
    }
    // RRC's channel report reads the published fields without a lock (MacCommonContext).
    c->rxSigPower = static_cast<int8_t>(sig);
    m->cqi.fail_count = 0;
    c->SetULMCS(ul_snr);
    c->SetDLMCS(dl_snr);
    c->time_advance = ta;
    if (str_output)
        for (int i = 0; i < 3; i++)
            c->str_output[i] = str_output[i];
    LowerHeadroom(*c, tpc);
    c->cqi__pow_sig_db = static_cast<int16_t>(sig);
    c->cqi__pow_nos_db = static_cast<int16_t>(nos);
    // Acknowledged on the control channel of the slot after the report's.
    int report_subframe = 0, report_slot = 0;
    ReportSlot(report_subframe, report_slot);
    int subframe = report_slot == 1 ? (report_subframe + 1) % MAC_NUM_SUBFRAME : report_subframe;
    const int slot = 1 - report_slot;
    if (m_config.service_mode == AMI_Mode && subframe == m_config.start_relay_subfr && slot == 0)
        subframe = 0;
    MacTxRxBuff& b = macTxRxBuff[subframe][slot];
    if (b.num_cqi_ack >= MAC_MAX_CQI_ACK) {
        mw_print(MAC_PRINT_BLK, MW_MASK_ABN, "%s] no CQI ACK room r=%03x\n", "RxCQI_ind",
                 ctx->rnti);
        return;
    }
    MacCqiAck& a = b.cqi_ack[b.num_cqi_ack++];
    a.dev_id = ctx->rnti;
    a.idx = static_cast<uint8_t>(m->cqi.carrier * 2 + m->cqi.loc);
    a.ta_tpc = static_cast<uint8_t>((((ta + 1) % 4) << 4) | (tpc % 16));
}
