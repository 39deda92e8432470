/*
 * Takes in RRC's messages, hands each to a handler by its id, and builds the requests that go back
 * to RRC. A registration is entered in the device table before app and the service applications
 * hear of it, and then T3450 is started. A deregistration moves the entry to DEREG_TRIG; the code
 * returned by that step decides whether it waits for app under T3451 or ends at once. Requests
 * share one helper that supplies a zeroed record, which the sender fills, logs and passes to RRC's
 * queue.
 */
#include "ddc_rrc.h"

#include <string.h>

#include "ddc_app.h"
#include "ddc_msg.h"
#include "ddc_peer_msg.h"
#include "ddc_print.h"
#include "ddc_record.h"
#include "ddc_route.h"
#include "ddc_task.h"
#include "ddc_timer.h"
#include "mw_block_pool.h"

namespace {

// The lists hold 30 meters: a larger count is cut to them.
uint8_t meters_of(uint8_t num_of_meter, uint16_t rnti, const char* func) {
    // A count of 30 passes unchanged and 35 comes back as 30. The handlers use this result, not
    // the count in the record, as the bound for reading eb_id.
    if (num_of_meter <= DDC_MAX_METER)
        return num_of_meter;
    ddc_print(MW_MASK_ABN,
              DDC_YELLOW "%s] r=0x%x num_of_meter=%d over %d, taken as %d\n" DDC_COLOR_END, func,
              rnti, num_of_meter, DDC_MAX_METER, DDC_MAX_METER);
    return DDC_MAX_METER;
}

// A block with a zeroed record T for RRC, or null after "mblk err" / "param err".
template <typename T>
MwMsgBlock* rrc_request(uint16_t id, T*& rec, const char* func) {
    // T is deduced from the caller's pointer, so the size allocated always fits the record being
    // filled. On success the block belongs to the caller until it is put into a queue.
    MwMsgBlock* mblk = MwMsgBlockPool::Instance()->Assign(func, __LINE__, MDB_ALLOC, 0, false);
    if (mblk == nullptr) {
        ddc_print(MW_MASK_ERR, DDC_RED "%s] mblk err\n" DDC_COLOR_END, func);
        return nullptr;
    }
    rec = static_cast<T*>(mblk->AllocParam(sizeof(T), func, __LINE__));
    if (rec == nullptr) {
        ddc_print(MW_MASK_ERR, DDC_RED "%s] param err\n" DDC_COLOR_END, func);
        // Without a parameter area the block is of no use and nobody else holds it, so it goes
        // back to the pool before null is returned.
        mblk->Release(func, __LINE__);
        return nullptr;
    }
    // Fields that the sender does not set, and any padding, read as zero instead of as what the
    // memory held before; the whole record is also passed to the log.
    memset(rec, 0, sizeof(T));
    mblk->SetMsgID(id);
    return mblk;
}

}  // namespace

// Owns the block for the length of the call. A handler only reads it: it must neither release it
// nor keep a pointer into its record, since the release after the switch covers the handled ids.
void DdcRrc::ReceiveHandler(MwMsgBlock* mblk) {
    if (mblk == nullptr)
        return;
    switch (mblk->GetMsgID()) {
        case RRC_DDC_REG_IND:
            rcv_rrc_ddc_reg_ind(mblk);
            break;
        case RRC_DDC_DEREG_IND:
            rcv_rrc_ddc_dereg_ind(mblk);
            break;
        // Only the device role of RRC sends these.
        case RRC_DDC_EST_CNF:
            rcv_rrc_ddc_est_cnf(mblk);
            break;
        case RRC_DDC_RELEASE_IND:
            rcv_rrc_ddc_release_ind(mblk);
            break;
        case RRC_DDC_MIB_IND:
            rcv_rrc_ddc_mib_ind(mblk);
            break;
        case RRC_DDC_STOP_IND:
            rcv_rrc_ddc_stop_ind(mblk);
            break;
        case RRC_DDC_M6_IND:
            rcv_rrc_ddc_m6_ind(mblk);
            break;
        case RRC_DDC_RSYNC_IND:
            rcv_rrc_ddc_rsync_ind(mblk);
            break;
        case RRC_DDC_RE_SYNC_IND:
            rcv_rrc_ddc_re_sync_ind(mblk);
            break;
        case RRC_DDC_END_DEVICE_IND:
            rcv_rrc_ddc_end_device_ind(mblk);
            break;
        case RRC_DDC_WAIT_FOR_EST_CNF:
            rcv_rrc_ddc_wait_for_est_cnf(mblk);
            break;
        default:
            // With no table there is no route to find, so the id is logged as unlisted. This call
            // releases the block itself, hence the return, which avoids a second release below.
            ddc_route_release(nullptr, 0, mblk, "DdcRrc");
            return;
    }
    mblk->Release(__func__, __LINE__);
}

// The order matters: the table entry comes first, since registering tells receivers the end of an
// older registration before they hear of the new one, and the entry must exist to be marked as
// indicated.
void DdcRrc::rcv_rrc_ddc_reg_ind(MwMsgBlock* mblk) {
    const rrc_ddc_reg_ind_t* ind = ddc_record_of<rrc_ddc_reg_ind_t>(mblk, __func__);
    if (ind == nullptr)
        return;
    Ddc* d = m_ddcInstance;
    ddc_mix_print(DDC_MASK_REG, ind, static_cast<int>(sizeof(*ind)),
                  "<- RRC_DDC_REG_IND r=0x%x svc=%d tier=%d equp=0x%x num_of_meter=%d "
                  "vorel_attach=%d",
                  ind->rnti, ind->svc_type, ind->tier_depth, ind->equip_id, ind->num_of_meter,
                  ind->vorel_attach);
    tl_count(d->m_timerInterface->tl_stat_ddc.vorel_rx.reg_ind_cnt,
             d->m_timerInterface->tl_stat_ddc.vorel_rx_total.reg_ind_cnt);
    const uint8_t meters = meters_of(ind->num_of_meter, ind->rnti, __func__);
    for (int i = 0; i < meters; i++) {
        ddc_print(DDC_MASK_REG, "%s] [%d] id=%d\n", __func__, i, ind->eb_id[i]);
        // This list belongs to Ddc and not to a table entry, so the next registration writes over
        // it.
        d->toup_meter_eb_id[i] = ind->eb_id[i];
    }
    // The cut count goes into the table, so the entry's num_of_meter also keeps within the limit.
    d->RegTrigRntiRegInfo(ind->rnti, ind->tier_depth, ind->equip_id, meters, __func__, __LINE__);
    d->regIndCnt_equip_info(ind->rnti, ind->equip_id, ind->vorel_attach);
    // The repeat of T3450 announces every pending device with the latest service type.
    d->_svc_type = ind->svc_type;
    if (d->is_gw_app_connected) {
        d->m_appInterface->sndRegInd(ind->rnti, ind->svc_type, ind->tier_depth, d->app_peer_ip,
                                     d->app_peer_port);
        // Null when the table was full. The mark makes a later deregistration wait for app's
        // answer even if the registration is still in REG_TRIG by then.
        if (ddc_rnti_reg_info_t* e = d->GetRntiInfo(ind->rnti))
            e->reg_ind_to_app = 1;
    } else
        ddc_print(MW_MASK_ABN, "%s] GW APP is not connected\n", __func__);
    d->sndRegInd_toSvcAppInfo(ind->rnti, ind->svc_type, ind->tier_depth);
    // Started whether or not app is connected, so a registration that could not be indicated now
    // still gets its repeat.
    d->start_T3450(__func__, __LINE__);
}

// Acts on the result of DeregTrigRntiRegInfo: -1 and 2 send nothing, 1 tells the service
// applications and frees the entry, 0 tells app as well and leaves the entry waiting.
void DdcRrc::rcv_rrc_ddc_dereg_ind(MwMsgBlock* mblk) {
    const rrc_ddc_dereg_ind_t* ind = ddc_record_of<rrc_ddc_dereg_ind_t>(mblk, __func__);
    if (ind == nullptr)
        return;
    Ddc* d = m_ddcInstance;
    ddc_mix_print(DDC_MASK_DRG, ind, static_cast<int>(sizeof(*ind)),
                  DDC_RED "<- RRC_DDC_DEREG_IND r=0x%x num_of_meter=%d" DDC_COLOR_END, ind->rnti,
                  ind->num_of_meter);
    tl_count(d->m_timerInterface->tl_stat_ddc.vorel_rx.dereg_ind_cnt,
             d->m_timerInterface->tl_stat_ddc.vorel_rx_total.dereg_ind_cnt);
    const uint8_t meters = meters_of(ind->num_of_meter, ind->rnti, __func__);
    for (int i = 0; i < meters; i++)
        ddc_print(DDC_MASK_DRG, "%s] [%d] id=%d\n", __func__, i, ind->eb_id[i]);
    // Comes before the table lookup, so it is also called for an unknown rnti and for a repeat.
    d->deregEquipInfoCnt(ind->rnti);
    const int8_t r = d->DeregTrigRntiRegInfo(ind->rnti);
    if (r < 0) {
        ddc_print(MW_MASK_ABN, "%s] r=0x%x not exist\n", __func__, ind->rnti);
        return;
    }
    if (r == 2)
        return;  // a repeat: announced already
    if (r == 1) {
        // Never indicated to app: nothing to wait for. The service applications were told of
        // it (at its indication, or in their registration's list) and hear its end.
        d->sndDeregInd_toSvcAppInfo(ind->rnti);
        // Freed after the service applications were told, so that the entry is still in DEREG_TRIG
        // while its end is announced.
        d->RegNoneRntiRegInfo(ind->rnti);
        return;
    }
    if (d->is_gw_app_connected)
        d->m_appInterface->sndDeregInd(ind->rnti, d->app_peer_ip, d->app_peer_port, "");
    else
        ddc_print(MW_MASK_ABN, "%s] GW APP is not connected\n", __func__);
    // The timer also starts when app is not connected. The entry then stays in DEREG_TRIG, and
    // ReregTrigRntiRegInfo frees it if it is still there when it runs.
    d->start_T3451(__func__, __LINE__);
    d->sndDeregInd_toSvcAppInfo(ind->rnti);
}

int DdcRrc::snd_ddc_rrc_sps_rx_notify(uint16_t rnti, uint8_t eb_id, uint8_t sps_sn) {
    ddc_rrc_sps_rx_notify_t* r = nullptr;
    MwMsgBlock* mblk = rrc_request(DDC_RRC_SPS_RX_NOTIFY, r, __func__);
    if (mblk == nullptr)
        return -1;
    r->rnti = rnti;
    r->eb_id = eb_id;
    r->sps_sn = sps_sn;
    // The record is logged before the block is queued, because after the hand-over RRC may already
    // be using or releasing it. The other requests keep the same order.
    ddc_mix_print(DDC_MASK_SPS, r, static_cast<int>(sizeof(*r)),
                  "-> DDC_RRC_SPS_RX_NOTIFY r=0x%x ebid=%d sps_sn=%d", rnti, eb_id, sps_sn);
    return ddc_put_to(m_ddcInstance->ports().rrc_task, mblk, __func__);
}

int DdcRrc::snd_ddc_rrc_release_req(uint16_t rnti) {
    ddc_rrc_release_req_t* r = nullptr;
    MwMsgBlock* mblk = rrc_request(DDC_RRC_RELEASE_REQ, r, __func__);
    if (mblk == nullptr)
        return -1;
    r->rnti = rnti;
    ddc_mix_print(DDC_MASK_DRG, r, static_cast<int>(sizeof(*r)), "-> DDC_RRC_RELEASE_REQ r=0x%x",
                  rnti);
    return ddc_put_to(m_ddcInstance->ports().rrc_task, mblk, __func__);
}

int DdcRrc::snd_ddc_rrc_reg_rsp(uint16_t rnti) {
    ddc_rrc_reg_rsp_t* r = nullptr;
    MwMsgBlock* mblk = rrc_request(DDC_RRC_REG_RSP, r, __func__);
    if (mblk == nullptr)
        return -1;
    r->rnti = rnti;
    ddc_mix_print(DDC_MASK_REG, r, static_cast<int>(sizeof(*r)), "-> DDC_RRC_REG_RSP r=0x%x", rnti);
    return ddc_put_to(m_ddcInstance->ports().rrc_task, mblk, __func__);
}

int DdcRrc::snd_ddc_rrc_est_req(uint32_t equip_id, uint8_t svc_type, uint8_t num_of_meter) {
    ddc_rrc_est_req_t* r = nullptr;
    MwMsgBlock* mblk = rrc_request(DDC_RRC_EST_REQ, r, __func__);
    if (mblk == nullptr)
        return -1;
    r->equip_id = equip_id;
    r->svc_type = svc_type;
    r->num_of_meter = num_of_meter;
    // Decided by the session state at the moment of the request: ST_DDC_IDLE gives the app type,
    // whatever else gives the vorel type.
    r->is_vorel_attach =
        m_ddcInstance->state != ST_DDC_IDLE ? attach_type__vorel : attach_type__app;
    ddc_mix_print(DDC_MASK_EST, r, static_cast<int>(sizeof(*r)),
                  "-> DDC_RRC_EST_REQ equip_id=%d svc_type=%d num_of_meter=%d is_vorel_attach=%d",
                  equip_id, svc_type, num_of_meter, r->is_vorel_attach);
    return ddc_put_to(m_ddcInstance->ports().rrc_task, mblk, __func__);
}
