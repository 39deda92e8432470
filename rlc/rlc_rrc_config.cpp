// RRC's configuration of a device's RLC: the RNTI context and the entity of each logical
// channel, the meter channel and its bearer pairs, the release of the whole context and the
// device-role buffer-status timers.
#include <new>

#include "mw_alloc.h"
#include "rlc.h"
#include "rlc_am.h"
#include "rlc_print.h"
#include "rlc_record.h"
#include "rlc_rnti_context.h"
#include "rlc_rrc.h"
#include "rlc_text.h"
#include "rlc_tm.h"
#include "rlc_um.h"
#include "rrc_code_tables.h"

namespace {

// Both ranges hold RLC_SPS_MAP_NUM values, here 30, and the maps are indexed by the value minus
// its minimum: lcid 5 and ebid 3 use index 0, lcid 34 and ebid 32 use index 29. The pairing itself
// is free; equal indexes do not imply a pair.
constexpr int kMeterLcidMin = RLC_SPS_LCID;                        // 5
constexpr int kMeterLcidMax = RLC_SPS_LCID + RLC_SPS_MAP_NUM - 1;  // 34
constexpr int kMeterEbidMin = 3;
constexpr int kMeterEbidMax = kMeterEbidMin + RLC_SPS_MAP_NUM - 1;  // 32

// A new entity of kind t (TM, AM or UM), or null for another kind.
RlcEntity* new_entity(uint32_t t, size_t* size) {
    // nothrow makes a failed allocation return null as well, so the caller sees the same result
    // for no memory and for an unknown kind. size is set only for a known kind and is the figure
    // to book with s_new.
    switch (t) {
        case rlc_config_type_tm:
            *size = sizeof(RlcTm);
            return new (std::nothrow) RlcTm();
        case rlc_config_type_am:
            *size = sizeof(RlcAm);
            return new (std::nothrow) RlcAm();
        case rlc_config_type_um_tx:
        case rlc_config_type_um_rx:
            *size = sizeof(RlcUm);
            return new (std::nothrow) RlcUm();
        default:
            return nullptr;
    }
}

// Copies the transmit values from the request's uplink part and the receive values from its
// downlink part. Each trace shows the requested value and, in brackets, the stored one, so a value
// altered by the type of its field would be noticed.
void copy_am_config(RlcAm* am, const rlc_config_am__ex_t& ex) {
    rlc_am_config_t& c = am->config;
    c.t_poll_retransmit = ex.ul__ex.t_poll_retransmit;
    rlc_print(MW_MASK_CFG, "%s] t_poll_retransmit=%d[%d]\n", __func__, ex.ul__ex.t_poll_retransmit,
              c.t_poll_retransmit);
    c.poll_pdu = ex.ul__ex.poll_pdu;
    rlc_print(MW_MASK_CFG, "%s] poll_pdu=%d[%d]\n", __func__, ex.ul__ex.poll_pdu, c.poll_pdu);
    c.poll_byte = ex.ul__ex.poll_byte;
    rlc_print(MW_MASK_CFG, "%s] poll_byte=%d[%d]\n", __func__, ex.ul__ex.poll_byte, c.poll_byte);
    c.max_retx_threshold = ex.ul__ex.max_retx_threshold;
    rlc_print(MW_MASK_CFG, "%s] max_retx_threshold=%d[%d]\n", __func__,
              ex.ul__ex.max_retx_threshold, c.max_retx_threshold);
    c.t_reordering = ex.dl__ex.t_reordering;
    rlc_print(MW_MASK_CFG, "%s] t_reordering=%d[%d]\n", __func__, ex.dl__ex.t_reordering,
              c.t_reordering);
    c.t_status_prohibit = ex.dl__ex.t_status_prohibit;
    rlc_print(MW_MASK_CFG, "%s] t_status_prohibit=%d[%d]\n", __func__, ex.dl__ex.t_status_prohibit,
              c.t_status_prohibit);
    // Prints am->ctxt_id, so the caller has to set that before the copy. vrmr is not a stored
    // variable but is worked out here as the lower window edge plus the window size.
    rlc_print(MW_MASK_ESS, "lcid=%d vta=%d vts=%d vrr=%d vrms=%d vrh=%d vrmr=%d vrx=%d\n",
              am->ctxt_id, am->_vta, am->_vts, am->_vrr, am->_vrms, am->_vrh,
              am->_vrr + RLC_AM_WINDOW_SIZE, am->_vrx);
}

}  // namespace

// Configures one logical channel. The first request for an rnti and link also creates the context;
// requests for further channels find it and add their entity to it.
int RlcRrc::rcv_rrc_rlc_config_req(MwMsgBlock* mblk, ReqKey* key) {
    auto* req = rlc_record_of<rrc_rlc_config_req_t>(mblk, __func__);
    if (req == nullptr)
        return -1;
    *key = {req->rnti, req->link, req->lc_id};
    rlc_mix_print(MW_MASK_PRI, req, sizeof(*req), "<- RRC_RLC_CONFIG_REQ r=0x%x l=%d lcid=%d ",
                  req->rnti, req->link, req->lc_id);
    RlcRntiContext* ctxt =
        m_rlcInstance->SearchRntiContext(req->rnti, req->link, 0, __func__, __LINE__);
    if (ctxt == nullptr) {
        ctxt = new (std::nothrow) RlcRntiContext();
        if (ctxt == nullptr) {
            rlc_print(MW_MASK_ERR, "%s] new RlcRntiContext\n", __func__);
            return -1;
        }
        // The identifying fields are set before the context joins the list, because later searches
        // look it up by rnti and link.
        ctxt->rnti = req->rnti;
        ctxt->link = req->link;
        ctxt->tier_depth = req->tier_depth;
        // Keeps the lowest bit only, so the flag is 0 or 1: a 3 is stored as 1 and a 2 as 0.
        ctxt->is_end_dev_rnti = req->is_end_dev_rnti & 1;
        // The list element's allocation failure has its own line.
        if (m_rlcInstance->AddRntiContext(ctxt) != 0) {
            // The list did not take the context, so it is still owned here. Once it has been
            // added, the failure returns below must not delete it.
            delete ctxt;
            return -1;
        }
        // Counts contexts created here, not channels: three channels configured for one new rnti
        // and link add 1.
        m_rlcInstance->config_cnt++;
    }
    // Must come before the first use of lc_id as an index.
    if (req->lc_id >= RLC_MAX_LCID)
        return -1;
    // A second configuration of a channel is refused and the running entity stays as it is. This
    // also meets install_entity's need for an empty slot.
    if (ctxt->entity[req->lc_id] != nullptr) {
        rlc_print(MW_MASK_ERR, "%s] r=0x%x l=%d lcid=%d already exist\n", __func__, req->rnti,
                  req->link, req->lc_id);
        return -1;
    }
    const uint32_t t = req->rlc_config__ex.t;
    size_t size = 0;
    RlcEntity* entity = new_entity(t, &size);
    if (entity == nullptr) {
        rlc_print(MW_MASK_ABN, "%s] r=0x%x lcid=%d rlc_config.t=%d unknown type\n", __func__,
                  req->rnti, req->lc_id, t);
        return -1;
    }
    // These fields are filled in before the entity is installed, as a walk may call it from then
    // on. delete_entity later relies on entity_type to book the right size.
    entity->entity_type = static_cast<uint8_t>(t);
    entity->ctxt_id = req->lc_id;
    entity->rntiInstance = ctxt;
    // Only AM takes parameters from the request here. The cast holds because new_entity built an
    // RlcAm for this same t.
    if (t == rlc_config_type_am)
        copy_am_config(static_cast<RlcAm*>(entity), req->rlc_config__ex.u.am__ex);
    // Booked with the size of the concrete class, the same figure S_DELETE_RLC_ENTITY takes off
    // again for this kind.
    s_new(entity, size, __func__, __LINE__);
    install_entity(ctxt, req->lc_id, entity);
    // Also keeps the pbuff_stat index below in range.
    if (req->lc_id >= RLC_MAX_BUFF_STAT_LCID)
        return 0;  // the meter channel has no buffer status
    if (ctxt->pbuff_stat[req->lc_id] != nullptr) {
        rlc_print(MW_MASK_ABN, "%s] r=0x%x lcid=%d pbuff_stat exist\n", __func__, req->rnti,
                  req->lc_id);
        return 0;
    }
    // The entity is already installed and working at this point, so a failure to get the buffer
    // status is traced but does not fail the request.
    auto* stat = new (std::nothrow) RlcLcidBufferStat();
    if (stat == nullptr) {
        rlc_print(MW_MASK_ABN, "%s] r=0x%x lcid=%d pbuff_stat new error\n", __func__, req->rnti,
                  req->lc_id);
        return 0;
    }
    s_new(stat, sizeof(RlcLcidBufferStat), __func__, __LINE__);
    stat->lc_id = req->lc_id;
    stat->lcg = ctxt->lcg_of(req->lc_id);
    // The context owns the record and deletes it in its destructor; the entity merely points to
    // it. So the entity has to be destroyed before the context.
    ctxt->pbuff_stat[req->lc_id] = stat;
    entity->buf_stat = stat;
    return 0;
}

int RlcRrc::rcv_rrc_rlc_rnti_release_req(MwMsgBlock* mblk, ReqKey* key) {
    auto* req = rlc_record_of<rrc_rlc_rnti_release_req_t>(mblk, __func__);
    if (req == nullptr)
        return -1;
    *key = {req->rnti, req->link, 0};
    rlc_print(MW_MASK_PRI | MW_MASK_ABN, "<- RRC_RLC_RNTI_RELEASE_REQ r=0x%x l=%d\n", req->rnti,
              req->link);
    RlcRntiContext* ctxt =
        m_rlcInstance->SearchRntiContext(req->rnti, req->link, 1, __func__, __LINE__);
    if (ctxt == nullptr)
        return -1;
    // Entities go first because each points back to the context through rntiInstance, and may
    // point to a buffer status the context owns. Empty slots are skipped inside delete_entity.
    for (uint8_t lcid = 0; lcid < RLC_MAX_LCID; lcid++)
        delete_entity(ctxt, lcid, __func__, __LINE__);
    // The context's destructor then deletes its buffer status and stops its timers.
    m_rlcInstance->DeleteRntiContext(req->rnti, req->link);
    // ctxt is dangling from here on. The request's block still exists, and the answer takes its
    // values from key.
    m_rlcInstance->release_cnt++;
    return 0;
}

// Opens the meter channel: stores the reordering time in the context and puts a UM entity on
// RLC_SPS_LCID. Meter pairs can be added only after this.
int RlcRrc::rcv_rrc_rlc_meter_info_req(MwMsgBlock* mblk, ReqKey* key) {
    auto* req = rlc_record_of<rrc_rlc_meter_info_req_t>(mblk, __func__);
    if (req == nullptr)
        return -1;
    *key = {req->rnti, req->link, 0};
    rlc_mix_print(MW_MASK_PRI, req, sizeof(*req), "<- RRC_RLC_METER_INFO_REQ");
    RlcRntiContext* ctxt =
        m_rlcInstance->SearchRntiContext(req->rnti, req->link, 1, __func__, __LINE__);
    if (ctxt == nullptr)
        return -1;
    const uint32_t t = req->rlc_config__ex.t;
    // Of the two UM kinds only the receive form is accepted in this request; the transmit form
    // gets its own trace line, apart from unknown types.
    if (t == rlc_config_type_um_tx) {
        rlc_print(MW_MASK_ABN, "%s] r=%d l=%d This is GW\n", __func__, req->rnti, req->link);
        return -1;
    }
    if (t != rlc_config_type_um_rx) {
        rlc_print(MW_MASK_ABN, "%s] rlc_config.t=%d unknown type\n", __func__, t);
        return -1;
    }
    // Stored ahead of the duplicate check, so a repeated request still updates the reordering
    // time, though it is answered with fail and the entity is kept.
    ctxt->_um_dl_config.t_reordering =
        static_cast<int>(req->rlc_config__ex.u.um_rx__ex.t_reordering);
    // Raised before the entity exists. If the allocation below fails, the flag stays 1 with an
    // empty slot, which is why the add request tests both.
    ctxt->is_meter_info_config = 1;
    if (ctxt->entity[RLC_SPS_LCID] != nullptr) {
        rlc_print(MW_MASK_ABN, "%s] r=%d l=%d sps_lc_id=%d already exist\n", __func__, req->rnti,
                  req->link, RLC_SPS_LCID);
        return -1;
    }
    auto* um = new (std::nothrow) RlcUm();
    if (um == nullptr)
        return -1;
    // The direction follows the link and not the type in the request: the slave link transmits and
    // any other link receives. Both kinds are RlcUm objects, so the booked size is the same.
    um->entity_type = req->link == _L2__LINK_SLAVE ? rlc_config_type_um_tx : rlc_config_type_um_rx;
    um->ctxt_id = RLC_SPS_LCID;
    um->rntiInstance = ctxt;
    um->_um_service_type = um_service_type_sps;
    s_new(um, sizeof(RlcUm), __func__, __LINE__);
    install_entity(ctxt, RLC_SPS_LCID, um);
    return 0;
}

// Pairs one meter lcid with one bearer id in the two maps of the context. No entity is created:
// the one on RLC_SPS_LCID must already exist.
int RlcRrc::rcv_rrc_rlc_meter_add_req(MwMsgBlock* mblk, ReqKey* key) {
    auto* req = rlc_record_of<rrc_rlc_meter_add_req_t>(mblk, __func__);
    if (req == nullptr)
        return -1;
    *key = {req->rnti, req->link, req->lc_id};
    rlc_print(MW_MASK_PRI, "<- RRC_RLC_METER_ADD_REQ r=0x%x l=%d lc_id=%d\n", req->rnti, req->link,
              req->lc_id);
    RlcRntiContext* ctxt =
        m_rlcInstance->SearchRntiContext(req->rnti, req->link, 1, __func__, __LINE__);
    if (ctxt == nullptr)
        return -1;
    if (ctxt->is_meter_info_config != 1) {
        rlc_print(MW_MASK_ABN, "%s] r=%d l=%d is_meter_info_config=0\n", __func__, req->rnti,
                  req->link);
        return -1;
    }
    if (ctxt->entity[RLC_SPS_LCID] == nullptr) {
        rlc_print(MW_MASK_ABN, "%s] r=%d l=%d lcid=%d not exist\n", __func__, req->rnti, req->link,
                  RLC_SPS_LCID);
        return -1;
    }
    // Both ids are checked before either map is touched, so a refused request leaves the existing
    // pairs unchanged.
    if (req->eb_id < kMeterEbidMin || req->eb_id > kMeterEbidMax) {
        rlc_print(MW_MASK_ABN, "%s] r=%d l=%d ebid=%d (%d~%d)\n", __func__, req->rnti, req->link,
                  req->eb_id, kMeterEbidMin, kMeterEbidMax);
        return -1;
    }
    if (req->lc_id < kMeterLcidMin || req->lc_id > kMeterLcidMax) {
        rlc_print(MW_MASK_ABN, "%s] r=%d l=%d lcid=%d (%d~%d)\n", __func__, req->rnti, req->link,
                  req->lc_id, kMeterLcidMin, kMeterLcidMax);
        return -1;
    }
    int8_t* lcid_to_ebid = ctxt->_sps_lcid_to_ebid;
    int8_t* ebid_to_lcid = ctxt->_sps_ebid_to_lcid;
    // A re-pairing frees the old partners of both, so the two maps stay each other's inverse.
    const int8_t old_ebid = lcid_to_ebid[req->lc_id - kMeterLcidMin];
    // An unpaired entry holds -1, and the range test keeps it from being used as index -4.
    if (old_ebid >= kMeterEbidMin && old_ebid <= kMeterEbidMax)
        ebid_to_lcid[old_ebid - kMeterEbidMin] = -1;
    // Example: with pairs 5-3 and 6-4, a request for lcid 5 and ebid 4 finds old_ebid 3 and clears
    // ebid index 0, then finds old_lcid 6 and clears lcid index 1. The writes below then store
    // 5-4, leaving lcid 6 and ebid 3 unpaired. Repeating an existing pair ends with the same pair.
    const int8_t old_lcid = ebid_to_lcid[req->eb_id - kMeterEbidMin];
    if (old_lcid >= kMeterLcidMin && old_lcid <= kMeterLcidMax)
        lcid_to_ebid[old_lcid - kMeterLcidMin] = -1;
    // The casts lose nothing, as the checks above limit the values to 32 and 34.
    lcid_to_ebid[req->lc_id - kMeterLcidMin] = static_cast<int8_t>(req->eb_id);
    ebid_to_lcid[req->eb_id - kMeterEbidMin] = static_cast<int8_t>(req->lc_id);
    return 0;
}

// Removes the pair of one meter lcid. The bearer id is looked up in the map, so the request needs
// to name the lcid only.
int RlcRrc::rcv_rrc_rlc_meter_del_req(MwMsgBlock* mblk, ReqKey* key) {
    auto* req = rlc_record_of<rrc_rlc_meter_del_req_t>(mblk, __func__);
    if (req == nullptr)
        return -1;
    *key = {req->rnti, req->link, req->lc_id};
    rlc_print(MW_MASK_PRI, "<- RRC_RLC_METER_DEL_REQ r=0x%x l=%d lc_id=%d\n", req->rnti, req->link,
              req->lc_id);
    RlcRntiContext* ctxt =
        m_rlcInstance->SearchRntiContext(req->rnti, req->link, 1, __func__, __LINE__);
    if (ctxt == nullptr)
        return -1;
    if (!ctxt->is_meter_info_config) {
        rlc_print(MW_MASK_ABN, "%s] meter_info is not configured\n", __func__);
        return -1;
    }
    if (req->lc_id < kMeterLcidMin) {
        rlc_print(MW_MASK_ABN, "%s] r=0x%x l=%d lc_id=%d smaller than %d\n", __func__, req->rnti,
                  req->link, req->lc_id, kMeterLcidMin);
        return -1;
    }
    if (req->lc_id > kMeterLcidMax) {
        rlc_print(MW_MASK_ABN, "%s] r=0x%x l=%d lc_id=%d larger than %d\n", __func__, req->rnti,
                  req->link, req->lc_id, kMeterLcidMax);
        return -1;
    }
    const int8_t eb_id = ctxt->_sps_lcid_to_ebid[req->lc_id - kMeterLcidMin];
    // An lcid without a partner is answered with fail, so deleting the same pair twice succeeds
    // only the first time.
    if (eb_id < kMeterEbidMin || eb_id > kMeterEbidMax) {
        rlc_print(MW_MASK_ABN, "%s] r=0x%x l=%d lcid=%d eb_id=-1\n", __func__, req->rnti, req->link,
                  req->lc_id);
        return -1;
    }
    // Both directions are cleared together to keep the maps inverse. For lcid 7 paired with ebid
    // 3, that is index 0 of the ebid map and index 2 of the lcid map.
    ctxt->_sps_ebid_to_lcid[eb_id - kMeterEbidMin] = -1;
    ctxt->_sps_lcid_to_ebid[req->lc_id - kMeterLcidMin] = -1;
    return 0;
}

int RlcRrc::rcv_rrc_rlc_meter_info_del_req(MwMsgBlock* mblk, ReqKey* key) {
    auto* req = rlc_record_of<rrc_rlc_meter_info_del_req_t>(mblk, __func__);
    if (req == nullptr)
        return -1;
    *key = {req->rnti, req->link, 0};
    rlc_print(MW_MASK_PRI, "<- RRC_RLC_METER_INFO_DEL_REQ\n");
    RlcRntiContext* ctxt =
        m_rlcInstance->SearchRntiContext(req->rnti, req->link, 1, __func__, __LINE__);
    if (ctxt == nullptr)
        return -1;
    if (!ctxt->is_meter_info_config) {
        rlc_print(MW_MASK_ABN, "%s] meter_info_config is not configured\n", __func__);
        return -1;
    }
    // Cleared before the entity is looked at, so meter adds and deletes are refused from here on
    // even when the slot turns out empty and this request fails.
    ctxt->is_meter_info_config = 0;
    if (ctxt->entity[RLC_SPS_LCID] == nullptr) {
        rlc_print(MW_MASK_ABN, "%s] r=%d l=%d sps_lc_id=%d not exist\n", __func__, req->rnti,
                  req->link, RLC_SPS_LCID);
        return -1;
    }
    // Empties the slot, so a later meter info request can install a new entity.
    delete_entity(ctxt, RLC_SPS_LCID, __func__, __LINE__);
    return 0;
}

// Sets the buffer-status timers of the slave link's context. The request names no link, so the
// slave link is fixed both in the search and in the key.
int RlcRrc::rcv_rrc_rlc_param_req(MwMsgBlock* mblk, ReqKey* key) {
    auto* req = rlc_record_of<rrc_rlc_param_req_t>(mblk, __func__);
    if (req == nullptr)
        return -1;
    *key = {req->rnti, _L2__LINK_SLAVE, 0};
    rlc_mix_print(MW_MASK_PRI, req, sizeof(*req), "<- RRC_RLC_PARAM_REQ");
    RlcRntiContext* ctxt =
        m_rlcInstance->SearchRntiContext(req->rnti, _L2__LINK_SLAVE, 0, __func__, __LINE__);
    if (ctxt == nullptr) {
        // Parameters may arrive before any channel is configured. The context made here is the one
        // a later config request for the same rnti on the slave link will find.
        ctxt = new (std::nothrow) RlcRntiContext();
        if (ctxt == nullptr)
            return -1;
        ctxt->rnti = req->rnti;
        ctxt->link = _L2__LINK_SLAVE;
        if (m_rlcInstance->AddRntiContext(ctxt) != 0) {
            delete ctxt;
            return -1;
        }
    }
    // A repeat is only traced; the new values then replace the old ones.
    if (ctxt->is_param_config)
        rlc_print(MW_MASK_ABN, "%s] r=0x%x l=%d is already configured\n", __func__, req->rnti,
                  _L2__LINK_SLAVE);
    // The request carries a table index and not a time. Index 7 is the last one accepted and 8 is
    // refused before the table is read.
    if (req->retxBSR_timer >= 8) {
        rlc_print(MW_MASK_ERR, "%s] retxBSR_timer=%d max=%d\n", __func__, req->retxBSR_timer, 7);
        return -1;
    }
    ctxt->_config.t_retxBSR = tbl_retx_bsr_timeout[req->retxBSR_timer];
    // The same check for the 16 indexes 0 to 15. The retransmission time is already stored when
    // this one fails, but the configured flag has not been raised by this request.
    if (req->periodicBSR_timer >= 16) {
        rlc_print(MW_MASK_ERR, "%s] periodicBSR_timer=%d max=%d\n", __func__,
                  req->periodicBSR_timer, 15);
        return -1;
    }
    ctxt->_config.t_periodicBSR = tbl_periodic_bsr_timeout[req->periodicBSR_timer];
    // Raised only after both indexes were accepted, so a first request that fails leaves the
    // context marked as not configured.
    ctxt->is_param_config = 1;
    return 0;
}
