/*
 * Moves user data between PDCP and the applications and keeps the DDC statistics in step. An
 * uplink block is checked, its DDC header read, its payload passed to the application chosen by
 * svc_id, and only then are the device and bearer counters updated. Downlink data is copied into a
 * fresh block and queued to PDCP, and the later delivery report is confirmed to app. The work
 * hangs on the shared Ddc instance, whose interface objects and counters are used without a lock
 * here.
 */
#include "ddc_pdcp.h"

#include <string.h>

#include "ddc_app.h"
#include "ddc_data_header.h"
#include "ddc_msg.h"
#include "ddc_peer_msg.h"
#include "ddc_print.h"
#include "ddc_route.h"
#include "ddc_rrc.h"
#include "ddc_svc_app_info.h"
#include "ddc_task.h"
#include "ddc_timer.h"
#include "mw_block_pool.h"

namespace {

// For log lines only; a link value other than 0 or 1 is shown, not rejected.
const char* link_text(uint8_t link) {
    return link == 0 ? "mst" : (link == 1 ? "slv" : "unknown");
}

}  // namespace

void DdcPdcp::ReceiveHandler(MwMsgBlock* mblk) {
    if (mblk == nullptr)
        return;
    switch (mblk->GetMsgID()) {
        case PDCP_DDC_DATA_IND:
            rcv_pdcp_ddc_data_ind(mblk);
            // Released here and not in the handler, so rcv_pdcp_ddc_data_ind can return early at
            // any check without leaking the block or freeing it twice.
            mblk->Release(__func__, __LINE__);
            break;
        case PDCP_DDC_REPORT_CNF:
            // No release here: this handler gives the block back itself on both of its paths.
            rcv_pdcp_ddc_report_cnf(mblk);
            break;
        default:
            ddc_route_release(nullptr, 0, mblk, "DdcPdcp");
            break;
    }
}

// data must point to data_leng readable bytes. A return of -1 needs no clean-up by the caller, as
// the block made here is already given back.
int DdcPdcp::snd_ddc_pdcp_data_req(uint16_t rnti, uint8_t link, uint8_t eb_id, uint8_t eb_sn,
                                   uint16_t report_msg_type, const uint8_t* data,
                                   uint16_t data_leng, uint8_t svc_id) {
    const int32_t offset = 4;
    MwMsgBlock* mblk =
        MwMsgBlockPool::Instance()->Assign(__func__, __LINE__, MDB_ALLOC, data_leng + 16, true);
    if (mblk == nullptr) {
        ddc_print(MW_MASK_ERR, DDC_RED "%s] mblk err\n" DDC_COLOR_END, __func__);
        return -1;
    }
    auto* req = static_cast<ddc_pdcp_data_req_t*>(
        mblk->AllocParam(sizeof(ddc_pdcp_data_req_t), __func__, __LINE__));
    // The order matters: the buffer is tested first, then the write and read positions are both
    // moved past the headroom, so that the copy below starts at the offset reported in
    // data_offset.
    if (req == nullptr || mblk->rd_ptr() == nullptr || mblk->wr_ptr(offset) != 0 ||
        mblk->rd_ptr(offset) != 0) {
        ddc_print(MW_MASK_ERR, DDC_RED "%s] param err\n" DDC_COLOR_END, __func__);
        mblk->Release(__func__, __LINE__);
        return -1;
    }
    memcpy(mblk->wr_ptr(), data, data_leng);
    // memcpy leaves the block's write position alone; this moves it past the copied data.
    mblk->wr_ptr(data_leng);
    mblk->SetMsgID(DDC_PDCP_DATA_REQ);
    // Cleared first, so that whatever is not assigned below goes out as 0.
    memset(req, 0, sizeof(*req));
    req->rnti = rnti;
    req->link = link;
    req->eb_id = static_cast<int8_t>(eb_id);
    req->report_msg_type = report_msg_type;
    req->data_offset = offset;
    req->eb_sn = eb_sn;
    req->data_leng = data_leng;
    req->svc_id = svc_id;
    // Logged before the hand-over, because req lies in the block and the block is no longer ours
    // after ddc_put_to.
    ddc_mix_print(DDC_MASK_DLD, req, static_cast<int>(sizeof(*req)),
                  "-> DDC_PDCP_DATA_REQ rnti=%d link=%s eb_id=%d sn=%d svc_id=0x%x len=%d", rnti,
                  link_text(link), eb_id, eb_sn, svc_id, data_leng);
    // On failure ddc_put_to has already released the block; a second release here would be wrong.
    if (ddc_put_to(m_ddcInstance->ports().pdcp_task, mblk, __func__) != 0)
        return -1;
    // Reached only when PDCP's queue took the block, so dropped requests are not counted.
    ddc_time_line_stat_t& tl = m_ddcInstance->m_timerInterface->tl_stat_ddc;
    tl_count(tl.vorel_tx.data_req_cnt, tl.vorel_tx_total.data_req_cnt);
    return 0;
}

void DdcPdcp::rcv_pdcp_ddc_data_ind(MwMsgBlock* mblk) {
    const auto* ind = static_cast<const pdcp_ddc_data_ind_t*>(mblk->GetParam());
    if (ind == nullptr || mblk->GetParamSize() < static_cast<int32_t>(sizeof(*ind))) {
        ddc_print(MW_MASK_ERR, DDC_RED "%s] param err\n" DDC_COLOR_END, __func__);
        return;
    }
    const uint8_t* sdu = mblk->rd_ptr();
    // A block without data counts as length 0 and ends at the header check below.
    const int32_t len = sdu != nullptr ? mblk->Length() : 0;
    // Counted before the SDU is checked, so the counters include SDUs that are dropped further
    // down.
    rcv_pdu_cnt++;
    ddc_time_line_stat_t& tl = m_ddcInstance->m_timerInterface->tl_stat_ddc;
    tl_count(tl.vorel_rx.data_ind_cnt, tl.vorel_rx_total.data_ind_cnt);
    // The logged ebid is the upper six bits of the first byte: 0x0D >> 2 = 3. An empty SDU logs -1
    // and no byte is read.
    ddc_mix_print(DDC_MASK_ULD, sdu, len,
                  "<- PDCP_DDC_DATA_IND rnti=%d link=%s rbid=%d ebid=%d len=%d rcv_pdu_cnt=%d",
                  ind->rnti, link_text(ind->link), ind->rb_id, len >= 1 ? sdu[0] >> 2 : -1, len,
                  rcv_pdu_cnt);
    // Nothing is read of an SDU too short to hold its DDC header.
    if (len < DDC_DATA_HEADER_LEN) {
        ddc_print(MW_MASK_ERR, DDC_RED "%s] r=0x%x len=%d: no DDC header, dropped\n" DDC_COLOR_END,
                  __func__, ind->rnti, len);
        return;
    }
    const ddc_data_header_t h = ddc_read_data_header(sdu);
    const uint8_t eb_id = h.eb_id;
    const uint8_t sn = h.sn;
    const uint8_t svc_id = h.svc_id;
    // Id 0 and ids above DDC_METER_EB_ID_MAX are dropped before they reach the applications or the
    // per-bearer counters.
    if (eb_id < 1 || eb_id > DDC_METER_EB_ID_MAX) {
        ddc_mix_print(MW_MASK_ERR, sdu, len, DDC_RED "%s] eb_id=%d (%d~%d)" DDC_COLOR_END, __func__,
                      eb_id, 1, DDC_METER_EB_ID_MAX);
        return;
    }
    ddc_print(DDC_MASK_ULD, "%s] ebid=%d sn=%d svc_id=0x%x\n", __func__, eb_id, sn, svc_id);
    rcv_pdcp_ddc_data_ind_gw(ind, eb_id, svc_id, sn, sdu, static_cast<uint16_t>(len));
}

// pdu_leng must be at least 2: a length of 1 would give a payload length of 65535. The caller's
// header check comes first for that reason.
void DdcPdcp::rcv_pdcp_ddc_data_ind_gw(const pdcp_ddc_data_ind_t* ind, uint8_t eb_id,
                                       uint8_t svc_id, uint8_t sn, const uint8_t* pdu,
                                       uint16_t pdu_leng) {
    Ddc* d = m_ddcInstance;
    const uint16_t rnti = ind->rnti;
    // The payload starts behind the first 2 bytes: a PDU of 10 bytes passes on 8, one of 2 bytes
    // passes on a length of 0.
    const uint8_t* payload = pdu + 2;
    const uint16_t leng = static_cast<uint16_t>(pdu_leng - 2);
    // Returns no result, so the counting below also happens for data whose svc_id has no
    // registered application.
    rcv_data_ind(rnti, svc_id, payload, leng);
    // The application's sequence index is the payload's second byte, when it has one.
    if (leng >= 2)
        d->rcvDataCnt_equip_info(rnti, svc_id, payload[1]);
    if (eb_id >= DDC_METER_EB_ID_MIN) {
        // A meter id on a bearer below 3 is only logged; the notification to RRC and the counting
        // go on as usual.
        if (ind->rb_id < 3)
            ddc_print(MW_MASK_ERR, DDC_RED "%s] METER r=0x%x rbid=%d ebid=%d sn=%d\n" DDC_COLOR_END,
                      __func__, rnti, ind->rb_id, eb_id, sn);
        d->m_rrcInterface->snd_ddc_rrc_sps_rx_notify(rnti, eb_id, sn);
    }
    // From here on both meter and on-demand bearers are counted.
    d->indTotalCnt(eb_id, ind->rb_id);
    d->checkMeterLossCnt_EquipInfo(rnti, eb_id, ind->rb_id, sn);
    d->indCnt_EquipInfo(rnti, eb_id, ind->rb_id);
    d->dataIndCnt_rnti_reg_info(rnti);
}

// svc_id 0 goes to the address stored in Ddc; another id needs an entry found by isSvcAppInfo,
// else the data is logged and dropped.
void DdcPdcp::rcv_data_ind(uint16_t rnti, uint8_t svc_id, const uint8_t* data, uint16_t leng) {
    Ddc* d = m_ddcInstance;
    if (svc_id == 0) {
        d->m_appInterface->sndDataInd(rnti, data, leng, d->app_peer_ip, d->app_peer_port);
        return;
    }
    DdcSvcAppInfo* s = d->isSvcAppInfo(svc_id, 0);
    if (s == nullptr) {
        ddc_print(MW_MASK_ABN, "%s] r=0x%x svc_id=0x%x not exist\n", __func__, rnti, svc_id);
        return;
    }
    // Fits the longest dotted IPv4 address, 15 characters, and its terminating zero.
    char text[16];
    d->m_appInterface->sndDataInd(rnti, data, leng, ddc_ip_text(s->_u_peer_ip, text), s->_peer_port,
                                  s->device_identifier_type);
}

void DdcPdcp::rcv_pdcp_ddc_report_cnf(MwMsgBlock* mblk) {
    const auto* cnf = static_cast<const pdcp_ddc_report_cnf_t*>(mblk->GetParam());
    if (cnf == nullptr || mblk->GetParamSize() < static_cast<int32_t>(sizeof(*cnf))) {
        ddc_print(MW_MASK_ERR, DDC_RED "%s] param err\n" DDC_COLOR_END, __func__);
        mblk->Release(__func__, __LINE__);
        return;
    }
    Ddc* d = m_ddcInstance;
    // The result is logged and passed on but not tested, so a failed delivery takes the same path
    // and raises the same counters as a good one.
    ddc_mix_print(DDC_MASK_DCF, cnf, static_cast<int>(sizeof(*cnf)),
                  "<- PDCP_DDC_REPORT_CNF rnti=%d ebid=%d svcid=0x%x seq_idx=%d result=%d",
                  cnf->rnti, cnf->eb_id, cnf->svc_id, cnf->msg_type, cnf->result);
    ddc_time_line_stat_t& tl = d->m_timerInterface->tl_stat_ddc;
    tl_count(tl.vorel_rx.data_cnf_cnt, tl.vorel_rx_total.data_cnf_cnt);
    // Confirmed to app, also for data of a service application.
    d->m_appInterface->sndDataCnf(cnf->rnti, cnf->msg_type, cnf->result, d->app_peer_ip,
                                  d->app_peer_port);
    d->RegRntiDataCnf(cnf->rnti);
    d->ondCnfEquipInfoCnt(cnf->rnti);
    // Last, because cnf points into this block and is read up to the line above.
    mblk->Release(__func__, __LINE__);
}
