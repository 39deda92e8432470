/*
 * Carries out RRC's requests on PDCP's contexts and entities, passes RRC's signalling PDUs to
 * their entities and sends PDCP's answers and indications to RRC. ReceiveHandler checks the
 * record's size once, calls the handler and, for requests that are answered, sends the result back
 * in the same block. Configuration creates the context and its entities, release deletes them, and
 * suspend, re-establish and resume go over the entities in between. Meter bearers share one UM
 * entity, which must be set up before bearers are added. Additions to the context list and writes
 * to the entity slots are made under mutex_rnti_q.
 */
#include "pdcp_rrc.h"

#include <new>

#include "mw_alloc.h"
#include "mw_block_pool.h"
#include "pdcp_drb_am.h"
#include "pdcp_drb_um.h"
#include "pdcp_print.h"
#include "pdcp_rlc.h"
#include "pdcp_srb.h"
#include "pdcp_task.h"
#include "pdcp_upper_msg.h"
#include "rlc_block_check.h"
#include "rlc_types.h"

namespace {

constexpr int32_t kTrace = MW_MASK_PRI;
constexpr int32_t kTraceRes = MW_MASK_PRI | PDCP_MASK_RES;

// The identities every answer carries, copied from the request before anything is checked.
template <typename T>
void identities_of(const T& req, uint16_t* rnti, uint8_t* link) {
    *rnti = req.rnti;
    *link = req.link;
}

// Returns null instead of throwing when memory runs out. entity_type is stored because
// delete_entity later has only a PdcpEntity pointer and needs the type for S_DELETE_PDCP_ENTITY,
// so type must match E. The caller fills in the rest before it puts the entity in a slot.
template <typename E>
E* new_entity(uint8_t type, const char* func, int line) {
    E* e = new (std::nothrow) E();
    if (e == nullptr)
        return nullptr;
    s_new(e, sizeof(E), func, line);
    e->entity_type = type;
    return e;
}

}  // namespace

// Configuration, meter and link requests are answered whether they fail or not, and the answer
// uses up the block. The signalling PDU goes to its entity with the block, or is released on -1,
// and the SPS result is released in either case; neither gets an answer.
void PdcpRrc::ReceiveHandler(MwMsgBlock* msgBlock) {
    uint16_t rnti = 0;
    uint8_t link = 0;
    uint8_t lc_id = 0;
    const uint16_t id = msgBlock->GetMsgID();
    // Only -1 counts as failure; a handler that returned another negative value would be reported
    // as successful.
    auto result = [](int ret) {
        return ret == -1 ? pdcp_rrc_result_fail : pdcp_rrc_result_success;
    };
    // A request without its record carries no identities to answer with.
    const int32_t need = id == RRC_PDCP_CONFIG_REQ ? sizeof(rrc_pdcp_config_req_t)
                         : id == RRC_PDCP_METER_ADD_REQ || id == RRC_PDCP_METER_DEL_REQ
                             ? sizeof(rrc_pdcp_meter_bearer_req_t)
                         : id == RRC_PDCP_PDU_REQ       ? sizeof(rrc_pdcp_pdu_req_t)
                         : id == RRC_PDCP_SPS_TX_RESULT ? sizeof(rrc_pdcp_sps_tx_result_t)
                                                        : sizeof(rrc_pdcp_link_req_t);
    // The handlers cast GetParam() to their record without a test, so a new message id with a
    // larger record needs its own entry above. Ids without an entry are held to
    // rrc_pdcp_link_req_t, and an unknown id with less than that ends here and not in the default
    // branch.
    if (msgBlock->GetParam() == nullptr || msgBlock->GetParamSize() < need) {
        pdcp_print(MW_MASK_ABN, "%s] msgId=0x%x without its record\n", __func__, id);
        msgBlock->Release(__func__, __LINE__);
        return;
    }
    int ret;
    switch (id) {
        case RRC_PDCP_CONFIG_REQ:
            // The handler runs in a statement of its own because it fills rnti, link and lc_id;
            // called inside the sender's argument list, it might run after they had been read.
            ret = rcv_rrc_pdcp_config_req(msgBlock, &rnti, &link, &lc_id);
            snd_pdcp_rrc_config_rsp(msgBlock, rnti, link, lc_id, result(ret));
            return;
        case RRC_PDCP_RNTI_RELEASE_REQ:
            ret = rcv_rrc_pdcp_rnti_release_req(msgBlock, &rnti, &link);
            snd_pdcp_rrc_rnti_release_rsp(msgBlock, rnti, link, result(ret));
            return;
        case RRC_PDCP_METER_INFO_REQ:
            ret = rcv_rrc_pdcp_meter_info_req(msgBlock, &rnti, &link);
            snd_pdcp_rrc_meter_info_rsp(msgBlock, rnti, link, result(ret));
            return;
        case RRC_PDCP_METER_ADD_REQ:
            ret = rcv_rrc_pdcp_meter_add_req(msgBlock, &rnti, &link, &lc_id);
            snd_pdcp_rrc_meter_add_rsp(msgBlock, rnti, link, lc_id, result(ret));
            return;
        case RRC_PDCP_PDU_REQ:
            if (rcv_rrc_pdcp_pdu_req(msgBlock) == -1)
                msgBlock->Release(__func__, __LINE__);
            return;
        case RRC_PDCP_SPS_TX_RESULT:
            rcv_rrc_pdcp_sps_tx_result(msgBlock);
            msgBlock->Release(__func__, __LINE__);
            return;
        case RRC_PDCP_METER_INFO_DEL_REQ:
            ret = rcv_rrc_pdcp_meter_info_del_req(msgBlock, &rnti, &link);
            snd_pdcp_rrc_meter_info_del_rsp(msgBlock, rnti, link, result(ret));
            return;
        case RRC_PDCP_METER_DEL_REQ:
            ret = rcv_rrc_pdcp_meter_del_req(msgBlock, &rnti, &link, &lc_id);
            snd_pdcp_rrc_meter_del_rsp(msgBlock, rnti, link, lc_id, result(ret));
            return;
        case RRC_PDCP_SUSPEND_REQ:
            ret = rcv_rrc_pdcp_suspend_req(msgBlock, &rnti, &link);
            snd_pdcp_rrc_suspend_rsp(msgBlock, rnti, link, result(ret));
            return;
        case RRC_PDCP_REESTABLISH_REQ:
            ret = rcv_rrc_pdcp_reestablish_req(msgBlock, &rnti, &link);
            snd_pdcp_rrc_reestablish_rsp(msgBlock, rnti, link, result(ret));
            return;
        case RRC_PDCP_RESUME_REQ:
            ret = rcv_rrc_pdcp_resume_req(msgBlock, &rnti, &link);
            snd_pdcp_rrc_resume_rsp(msgBlock, rnti, link, result(ret));
            return;
        default:
            pdcp_print(MW_MASK_ABN, "%s] msgId=0x%x\n", "ReceiveHandler", id);
            msgBlock->Release(__func__, __LINE__);
            return;
    }
}

// ---- configuration ----

int PdcpRrc::rcv_rrc_pdcp_config_req(MwMsgBlock* msgBlock, uint16_t* rnti, uint8_t* link,
                                     uint8_t* lcid) {
    const rrc_pdcp_config_req_t req = *static_cast<rrc_pdcp_config_req_t*>(msgBlock->GetParam());
    identities_of(req, rnti, link);
    *lcid = req.lc_id;
    pdcp_mix_print(kTrace, &req, sizeof(req),
                   "<- RRC_PDCP_CONFIG_REQ r=0x%x l=%d eb_id=%d rb_id=%d lc_id=%d", req.rnti,
                   req.link, req.eb_id, req.rb_id, req.lc_id);
    if (req.lc_id >= PDCP_MAX_LCID) {
        pdcp_print(MW_MASK_ABN, "%s] lcid=%d(max=%d) not exist\n", __func__, req.lc_id,
                   PDCP_MAX_LCID - 1);
        return -1;
    }
    Pdcp* pdcp = m_pdcpInstance;
    PdcpRntiContext* ctxt = pdcp->SearchRntiContext(req.rnti, req.link, 0, __func__, __LINE__);
    if (ctxt == nullptr) {
        // The list element's memory comes first: if the context then cannot be made, one s_free
        // undoes the step, and nothing enters the list until both exist.
        void* mem = s_malloc(sizeof(pdcp_rnti_context_t), __func__, __LINE__);
        if (mem == nullptr) {
            pdcp_print(MW_MASK_ERR, "%s] s_MAlloc(pdcp_rnti_context_t)\n", __func__);
            return -1;
        }
        ctxt = new (std::nothrow) PdcpRntiContext();
        if (ctxt == nullptr) {
            pdcp_print(MW_MASK_ERR, "%s] new PdcpRntiContext\n", __func__);
            s_free(mem, sizeof(pdcp_rnti_context_t), __func__, __LINE__);
            return -1;
        }
        s_new(ctxt, sizeof(PdcpRntiContext), __func__, __LINE__);
        ctxt->rnti = req.rnti;
        ctxt->link = req.link;
        ctxt->tier_depth = static_cast<int8_t>(req.tier_depth);
        auto* elem = new (mem) pdcp_rnti_context_t();
        elem->key = 0;
        elem->rnti_ctxt = ctxt;
        // This guard ends with the enclosing block, so the mutex is free again when the guard near
        // the end of the method takes it.
        MwLockGuard hold(*pdcp->mutex_rnti_q);
        pdcp->m_rnti_q.fifo_put(elem);
    }
    // A configured channel is not changed by a second request. Overwriting the slot would lose the
    // old entity without deleting it.
    if (ctxt->entity[req.lc_id] != nullptr) {
        pdcp_print(MW_MASK_ERR, "%s] lcid=%d already exist\n", __func__, req.lc_id);
        return -1;
    }
    // With other modes refused here, the choice of class below can take everything that is not UM
    // as AM.
    if (req.rlc_mode != RLC_MODE_AM && req.rlc_mode != RLC_MODE_UM) {
        pdcp_print(MW_MASK_ABN, "%s] lcid=%d rlc_mode=%d\n", __func__, req.lc_id, req.rlc_mode);
        return -1;
    }
    // eb_id -1 marks a signalling bearer, which is then known by rb_id. Identities count from 1
    // and the maps from 0: eb_id 3 on channel 3 sets ebid_to_lcid[2] to 3, while eb_id -1 with
    // rb_id 1 on channel 1 sets srbid_to_lcid[0] to 1.
    if (req.eb_id != -1) {
        if (req.eb_id < 1 || req.eb_id > PDCP_MAX_EB_ID) {
            pdcp_print(MW_MASK_ABN, "%s] invalid eb_id=%d(%d~%d)\n", __func__, req.eb_id, 1,
                       PDCP_MAX_EB_ID);
            return -1;
        }
        ctxt->ebid_to_lcid[req.eb_id - 1] = static_cast<int8_t>(req.lc_id);
    } else {
        if (req.rb_id < 1 || req.rb_id > PDCP_MAX_SRB_ID) {
            pdcp_print(MW_MASK_ABN, "%s] eb_id=%d but rb_id=%d\n", __func__, -1, req.rb_id);
            return -1;
        }
        ctxt->srbid_to_lcid[req.rb_id - 1] = static_cast<int8_t>(req.lc_id);
    }
    PdcpEntity* e;
    // The mode decides first and the channel number only for AM: AM on channel 2 gives a PdcpSrb,
    // AM on channel 3 a PdcpDrbAm, and UM on either a PdcpDrbUm. eb_id has no part in it.
    if (req.rlc_mode == RLC_MODE_UM)
        e = new_entity<PdcpDrbUm>(pdpc_entity__drb_um, __func__, __LINE__);
    else if (req.lc_id > 2)
        e = new_entity<PdcpDrbAm>(pdpc_entity__drb_am, __func__, __LINE__);
    else
        e = new_entity<PdcpSrb>(pdpc_entity__srb, __func__, __LINE__);
    if (e == nullptr) {
        pdcp_print(MW_MASK_ERR, "%s] new entity lcid=%d\n", __func__, req.lc_id);
        return -1;
    }
    // Set while no slot points to the entity yet, so nobody can meet it half filled.
    e->rntiInstance = ctxt;
    e->_rb_id = req.rb_id;
    e->_lc_id = req.lc_id;
    e->_eb_id = req.eb_id;
    e->rlc_mode = req.rlc_mode;
    e->discard_timeout = req.discard_timeout;
    e->is_suspend = 0;
    MwLockGuard hold(*pdcp->mutex_rnti_q);
    ctxt->entity[req.lc_id] = e;
    return 0;
}

// Empties one channel and does nothing when it is empty already. The slot is cleared under the
// lock before the object goes, so a reader that takes the slot under the lock meets null and not a
// deleted entity. The bearer maps keep their entries, so a mapped channel can be without an
// entity.
void PdcpRrc::delete_entity(PdcpRntiContext* ctxt, int lc) {
    PdcpEntity* e = ctxt->entity[lc];
    if (e == nullptr)
        return;
    {
        MwLockGuard hold(*m_pdcpInstance->mutex_rnti_q);
        ctxt->entity[lc] = nullptr;
    }
    // Reads e->entity_type, so it has to come before the delete.
    S_DELETE_PDCP_ENTITY(e->entity_type, e, __func__, __LINE__);
    delete e;
}

int PdcpRrc::rcv_rrc_pdcp_rnti_release_req(MwMsgBlock* msgBlock, uint16_t* rnti, uint8_t* link) {
    PdcpRntiContext* ctxt = link_request(msgBlock, rnti, link, kTrace | MW_MASK_ABN,
                                         "RRC_PDCP_RNTI_RELEASE_REQ", true, __func__, __LINE__);
    if (ctxt == nullptr)
        return -1;
    // The entities go first because the context's destructor does not delete them, and after
    // DeleteRntiContext their pointers would be out of reach.
    for (int lc = 0; lc < PDCP_MAX_LCID; lc++)
        delete_entity(ctxt, lc);
    m_pdcpInstance->DeleteRntiContext(*rnti, *link);
    return 0;
}

// ---- meter channel and meter bearers ----

int PdcpRrc::rcv_rrc_pdcp_meter_info_req(MwMsgBlock* msgBlock, uint16_t* rnti, uint8_t* link) {
    PdcpRntiContext* ctxt = link_request(msgBlock, rnti, link, kTrace, "RRC_PDCP_METER_INFO_REQ",
                                         false, __func__, __LINE__);
    if (ctxt == nullptr)
        return -1;
    if (ctxt->is_meter_info_config == 1) {
        pdcp_print(MW_MASK_ABN, "%s] already configured", __func__);
        return -1;
    }
    // A channel-5 entity made by a configuration stays; the meter channel needs its own slot.
    if (ctxt->entity[PDCP_METER_LCID] != nullptr) {
        pdcp_print(MW_MASK_ABN, "%s] r=0x%x l=%d lcid=%d already exist\n", __func__, *rnti, *link,
                   PDCP_METER_LCID);
        return -1;
    }
    PdcpDrbUm* e = new_entity<PdcpDrbUm>(pdpc_entity__drb_um, __func__, __LINE__);
    if (e == nullptr) {
        pdcp_print(MW_MASK_ERR, "%s] new PdcpDrbUm\n", __func__);
        return -1;
    }
    // The flag is raised only once the entity exists, so after a failed allocation the request can
    // be repeated.
    ctxt->is_meter_info_config = 1;
    e->rntiInstance = ctxt;
    // These identities are fixed, as only rnti and link are taken from the request. A bearer that
    // is added later is entered in ebid_to_lcid and does not change _eb_id.
    e->_rb_id = 3;
    e->_lc_id = PDCP_METER_LCID;
    e->_eb_id = PDCP_MAX_EB_ID;
    e->rlc_mode = RLC_MODE_UM;
    e->is_suspend = 0;
    e->discard_timeout = 0;
    MwLockGuard hold(*m_pdcpInstance->mutex_rnti_q);
    ctxt->entity[PDCP_METER_LCID] = e;
    return 0;
}

int PdcpRrc::rcv_rrc_pdcp_meter_info_del_req(MwMsgBlock* msgBlock, uint16_t* rnti, uint8_t* link) {
    PdcpRntiContext* ctxt = link_request(msgBlock, rnti, link, kTrace,
                                         "RRC_PDCP_METER_INFO_DEL_REQ", false, __func__, __LINE__);
    if (ctxt == nullptr)
        return -1;
    if (ctxt->is_meter_info_config == 0) {
        pdcp_print(MW_MASK_ABN, "%s] meter_info_config is not configured\n", __func__);
        return -1;
    }
    // Cleared before the slot is looked at: if the entity is missing the answer is a failure, but
    // the state then lets a new RRC_PDCP_METER_INFO_REQ through.
    ctxt->is_meter_info_config = 0;
    if (ctxt->entity[PDCP_METER_LCID] == nullptr) {
        pdcp_print(MW_MASK_ABN, "%s] entity[%d] not exist\n", __func__, PDCP_METER_LCID);
        return -1;
    }
    delete_entity(ctxt, PDCP_METER_LCID);
    return 0;
}

// Maps one more bearer to the meter channel and creates nothing, so the added bearers share the
// one entity that rcv_rrc_pdcp_meter_info_req made. The request's lc_id is only traced and echoed
// in the answer; the map gets PDCP_METER_LCID.
int PdcpRrc::rcv_rrc_pdcp_meter_add_req(MwMsgBlock* msgBlock, uint16_t* rnti, uint8_t* link,
                                        uint8_t* lc_id) {
    rrc_pdcp_meter_bearer_req_t req;
    PdcpRntiContext* ctxt = meter_request(msgBlock, &req, rnti, link, lc_id,
                                          "RRC_PDCP_METER_ADD_REQ", __func__, __LINE__);
    if (ctxt == nullptr)
        return -1;
    if (ctxt->is_meter_info_config == 0) {
        pdcp_print(MW_MASK_ABN, "%s] not configured\n", __func__);
        return -1;
    }
    if (ctxt->entity[PDCP_METER_LCID] == nullptr) {
        pdcp_print(MW_MASK_ABN, "%s] r=0x%x l=%d lc_id=%d not exist\n", __func__, req.rnti,
                   req.link, PDCP_METER_LCID);
        return -1;
    }
    // Stricter than the configuration, which accepts bearers from 1: here 1 and 2 are refused. The
    // check also keeps eb_id - 1 inside the map.
    if (req.eb_id < 3 || req.eb_id > PDCP_MAX_EB_ID) {
        pdcp_print(MW_MASK_ABN, "%s] r=%d l=%d ebid=%d (%d~%d)\n", __func__, req.rnti, req.link,
                   req.eb_id, 3, PDCP_MAX_EB_ID);
        return -1;
    }
    ctxt->ebid_to_lcid[req.eb_id - 1] = PDCP_METER_LCID;
    pdcp_print(MW_MASK_PAR, "rnti_ctxt->ebid_to_lcid[%d]=%d\n", req.eb_id, PDCP_METER_LCID);
    return 0;
}

// Takes one bearer off the map; the shared entity stays for the others, and
// rcv_rrc_pdcp_meter_info_del_req is what deletes it.
int PdcpRrc::rcv_rrc_pdcp_meter_del_req(MwMsgBlock* msgBlock, uint16_t* rnti, uint8_t* link,
                                        uint8_t* lc_id) {
    rrc_pdcp_meter_bearer_req_t req;
    PdcpRntiContext* ctxt = meter_request(msgBlock, &req, rnti, link, lc_id,
                                          "RRC_PDCP_METER_DEL_REQ", __func__, __LINE__);
    if (ctxt == nullptr)
        return -1;
    if (ctxt->is_meter_info_config == 0) {
        pdcp_print(MW_MASK_ABN, "%s] meter_info is not configured\n", __func__);
        return -1;
    }
    if (ctxt->entity[PDCP_METER_LCID] == nullptr) {
        pdcp_print(MW_MASK_ABN, "%s] r=%d l=%d lcid=%d entity not exist\n", __func__, req.rnti,
                   req.link, req.lc_id);
        return -1;
    }
    if (req.eb_id < 3 || req.eb_id > PDCP_MAX_EB_ID) {
        pdcp_print(MW_MASK_ABN, "%s] r=%d l=%d eb_d=%d rbid=%d\n", __func__, req.rnti, req.link,
                   req.eb_id, req.rb_id);
        return -1;
    }
    pdcp_print(MW_MASK_DBG, "rnti_ctxt->ebid_to_lcid[%d]=%d -> %d\n", req.eb_id - 1,
               ctxt->ebid_to_lcid[req.eb_id - 1], -1);
    // -1 is the value the context's constructor gives an unmapped bearer, so deleting one that was
    // not mapped succeeds as well.
    ctxt->ebid_to_lcid[req.eb_id - 1] = -1;
    return 0;
}

// ---- signalling PDU and SPS result ----

int PdcpRrc::rcv_rrc_pdcp_pdu_req(MwMsgBlock* msgBlock) {
    // Sends a signalling PDU through the entity of its bearer: rb_id gives the channel through
    // srbid_to_lcid, and the channel gives the entity. Each check returns -1 before the block is
    // passed on, which tells ReceiveHandler to release it.
    const rrc_pdcp_pdu_req_t req = *static_cast<rrc_pdcp_pdu_req_t*>(msgBlock->GetParam());
    pdcp_mix_print(kTrace, msgBlock->rd_ptr(), msgBlock->Length(),
                   "<- RRC_PDCP_PDU_REQ r=0x%x l=%d rb_id=%d", req.rnti, req.link, req.rb_id);
    PdcpRntiContext* ctxt =
        m_pdcpInstance->SearchRntiContext(req.rnti, req.link, 1, __func__, __LINE__);
    if (ctxt == nullptr)
        return -1;
    // The PDU needs at least PDCP_HEADER_LEN free in front of its data. data_offset is what RRC
    // states and pdcp_headroom looks at the block itself; both must hold.
    if (req.data_offset != PDCP_DATA_OFFSET || pdcp_headroom(msgBlock) < PDCP_HEADER_LEN) {
        pdcp_print(MW_MASK_ABN, "%s] r=%d l=%d rbid=%d data_offset !=4 \n", __func__, req.rnti,
                   req.link, req.rb_id);
        return -1;
    }
    if (req.rb_id < 1 || req.rb_id > PDCP_MAX_SRB_ID) {
        pdcp_print(MW_MASK_ABN, "%s] r=0x%x l=%d rbid=%d(max=%d) \n", __func__, req.rnti, req.link,
                   req.rb_id, PDCP_MAX_SRB_ID);
        return -1;
    }
    const int8_t lc = ctxt->srbid_to_lcid[req.rb_id - 1];
    if (lc < 0 || lc >= PDCP_MAX_LCID) {
        pdcp_print(MW_MASK_ABN, "%s] r=%d l=%d rb_id=%d lcid=%d(max=%d)\n", __func__, req.rnti,
                   req.link, req.rb_id, lc, PDCP_MAX_LCID - 1);
        return -1;
    }
    // A mapped channel may be empty, since delete_entity does not reset the maps.
    PdcpEntity* e = ctxt->entity[lc];
    if (e == nullptr) {
        pdcp_print(MW_MASK_ABN, "%s] r=%d rbid=%d lcid=%d not exist\n", __func__, req.rnti,
                   req.rb_id, lc);
        return -1;
    }
    e->rcv_pdu_req(msgBlock);
    return 0;
}

int PdcpRrc::rcv_rrc_pdcp_sps_tx_result(MwMsgBlock* msgBlock) {
    const rrc_pdcp_sps_tx_result_t req =
        *static_cast<rrc_pdcp_sps_tx_result_t*>(msgBlock->GetParam());
    pdcp_mix_print(kTrace, &req, sizeof(req),
                   "<- RRC_PDCP_SPS_TX_RESULT r=0x%x eb_id=%d sps_sn=%d result=%d", req.rnti,
                   req.eb_id, req.sps_sn, req.result);
    // The link is not read from the request: the lookup is fixed to the slave link.
    PdcpRntiContext* ctxt =
        m_pdcpInstance->SearchRntiContext(req.rnti, _L2__LINK_SLAVE, 1, __func__, __LINE__);
    if (ctxt == nullptr)
        return -1;
    if (req.eb_id < 1 || req.eb_id > PDCP_MAX_EB_ID) {
        pdcp_print(MW_MASK_ABN, "%s] r=0x%x l=%d eb_id=%d(%d~%d)\n", __func__, req.rnti,
                   _L2__LINK_SLAVE, req.eb_id, 1, PDCP_MAX_EB_ID);
        return -1;
    }
    // The channel is only passed on as a number and not used as an index, so the test for an
    // unmapped bearer is enough here.
    const int8_t lc = ctxt->ebid_to_lcid[req.eb_id - 1];
    if (lc == -1) {
        pdcp_print(MW_MASK_ABN, "%s] r=0x%x l=%d eb_id=%d not exist\n", __func__, req.rnti,
                   _L2__LINK_SLAVE, req.eb_id);
        return -1;
    }
    m_pdcpInstance->m_rlcInterface->snd_pdcp_rlc_sps_tx_result(
        req.rnti, static_cast<uint8_t>(lc), static_cast<int8_t>(req.eb_id), req.sps_sn, req.result);
    return 0;
}

// ---- suspend, re-establish, resume ----

int PdcpRrc::rcv_rrc_pdcp_suspend_req(MwMsgBlock* msgBlock, uint16_t* rnti, uint8_t* link) {
    // Sets is_suspend on the existing entities. PdcpRlc accepts RLC's next_tx_sn for a UM channel
    // only while it is 1.
    PdcpRntiContext* ctxt = link_request(msgBlock, rnti, link, kTraceRes, "RRC_PDCP_SUSPEND_REQ",
                                         true, __func__, __LINE__);
    if (ctxt == nullptr)
        return -1;
    for (PdcpEntity* e : ctxt->entity)
        if (e != nullptr)
            e->is_suspend = 1;
    return 0;
}

int PdcpRrc::rcv_rrc_pdcp_reestablish_req(MwMsgBlock* msgBlock, uint16_t* rnti, uint8_t* link) {
    PdcpRntiContext* ctxt = link_request(msgBlock, rnti, link, kTraceRes,
                                         "RRC_PDCP_REESTABLISH_REQ", true, __func__, __LINE__);
    if (ctxt == nullptr)
        return -1;
    for (PdcpEntity* e : ctxt->entity)
        if (e != nullptr)
            e->reestablish();
    return 0;
}

// Ends the suspension; from here on PdcpRlc discards a next_tx_sn that RLC sends, so RLC's
// re-establish request has to come before this one.
int PdcpRrc::rcv_rrc_pdcp_resume_req(MwMsgBlock* msgBlock, uint16_t* rnti, uint8_t* link) {
    PdcpRntiContext* ctxt = link_request(msgBlock, rnti, link, kTraceRes, "RRC_PDCP_RESUME_REQ",
                                         true, __func__, __LINE__);
    if (ctxt == nullptr)
        return -1;
    for (PdcpEntity* e : ctxt->entity)
        if (e != nullptr)
            e->is_suspend = 0;
    return 0;
}

// Common start of the two meter bearer requests. It copies the record out for the caller, which
// checks eb_id itself, and fills the three outputs before the search, so they are valid for the
// answer even when null is returned. func and line are the caller's and are handed to the search.
PdcpRntiContext* PdcpRrc::meter_request(MwMsgBlock* msgBlock, rrc_pdcp_meter_bearer_req_t* req,
                                        uint16_t* rnti, uint8_t* link, uint8_t* lc_id,
                                        const char* name, const char* func, int line) {
    *req = *static_cast<rrc_pdcp_meter_bearer_req_t*>(msgBlock->GetParam());
    identities_of(*req, rnti, link);
    *lc_id = req->lc_id;
    pdcp_mix_print(kTrace, req, sizeof(*req), "<- %s r=0x%x l=%d eb=%d rb=%d lc=%d", name,
                   req->rnti, req->link, req->eb_id, req->rb_id, req->lc_id);
    return m_pdcpInstance->SearchRntiContext(req->rnti, req->link, 1, func, line);
}

// Common start of the requests that need no more than rnti and link. with_ids changes only the
// trace text. The outputs are set even when the result is null; the record's size must have been
// checked before, as ReceiveHandler does.
PdcpRntiContext* PdcpRrc::link_request(MwMsgBlock* msgBlock, uint16_t* rnti, uint8_t* link,
                                       int32_t mask, const char* name, bool with_ids,
                                       const char* func, int line) {
    const rrc_pdcp_link_req_t req = *static_cast<rrc_pdcp_link_req_t*>(msgBlock->GetParam());
    identities_of(req, rnti, link);
    if (!with_ids)
        pdcp_mix_print(mask, &req, sizeof(req), "<- %s data", name);
    else
        pdcp_mix_print(mask, &req, sizeof(req), "<- %s r=0x%x l=%d", name, req.rnti, req.link);
    return m_pdcpInstance->SearchRntiContext(req.rnti, req.link, 1, func, line);
}

// ---- senders ----

void PdcpRrc::snd_lcid_rsp(MwMsgBlock* mblk, uint16_t id, const char* name, uint16_t rnti,
                           uint8_t link, uint8_t lc_id, uint8_t result) {
    // Common end of the answers that name a channel: turns the request's block into the answer and
    // gives it to RRC. name is the calling sender's __func__, so the trace shows that sender and
    // not this helper.
    if (__chk_mblk_null_f(mblk, name) != 0)
        return;
    auto* rsp = static_cast<pdcp_rrc_lc_rsp_t*>(
        mblk->AllocParam(sizeof(pdcp_rrc_lc_rsp_t), name, __LINE__));
    if (__chk_mblk_param_null_f(mblk, rsp, name) != 0)
        return;
    rsp->rnti = rnti;
    rsp->link = link;
    rsp->lc_id = lc_id;
    rsp->result = result;
    mblk->SetMsgID(id);
    pdcp_print(result != 0 ? (kTrace | MW_MASK_ABN) : kTrace,
               "%s] r=0x%x l=%d lc_id=%d result=%d\n", name, rnti, link, lc_id, result);
    pdcp_put_to(m_pdcpInstance->ports().rrc_task, mblk, name);
}

// Does the same as snd_lcid_rsp for answers without a channel, whose record type has to be a
// different one.
void PdcpRrc::snd_link_rsp(MwMsgBlock* mblk, uint16_t id, const char* name, uint16_t rnti,
                           uint8_t link, uint8_t result) {
    if (__chk_mblk_null_f(mblk, name) != 0)
        return;
    auto* rsp = static_cast<pdcp_rrc_link_rsp_t*>(
        mblk->AllocParam(sizeof(pdcp_rrc_link_rsp_t), name, __LINE__));
    if (__chk_mblk_param_null_f(mblk, rsp, name) != 0)
        return;
    rsp->rnti = rnti;
    rsp->link = link;
    rsp->result = result;
    mblk->SetMsgID(id);
    pdcp_print(result != 0 ? (kTrace | MW_MASK_ABN) : kTrace, "%s] r=0x%x l=%d result=%d\n", name,
               rnti, link, result);
    pdcp_put_to(m_pdcpInstance->ports().rrc_task, mblk, name);
}

// This and the answers below only choose the message id and the helper, and thereby the record
// that goes with that id.
void PdcpRrc::snd_pdcp_rrc_config_rsp(MwMsgBlock* mblk, uint16_t rnti, uint8_t link, uint8_t lc_id,
                                      uint8_t result) {
    snd_lcid_rsp(mblk, PDCP_RRC_CONFIG_RSP, __func__, rnti, link, lc_id, result);
}

void PdcpRrc::snd_pdcp_rrc_meter_add_rsp(MwMsgBlock* mblk, uint16_t rnti, uint8_t link,
                                         uint8_t lc_id, uint8_t result) {
    snd_lcid_rsp(mblk, PDCP_RRC_METER_ADD_RSP, __func__, rnti, link, lc_id, result);
}

void PdcpRrc::snd_pdcp_rrc_meter_del_rsp(MwMsgBlock* mblk, uint16_t rnti, uint8_t link,
                                         uint8_t lc_id, uint8_t result) {
    snd_lcid_rsp(mblk, PDCP_RRC_METER_DEL_RSP, __func__, rnti, link, lc_id, result);
}

// On success the context has been deleted by now, so rnti and link must be the copies that the
// request handler filled in.
void PdcpRrc::snd_pdcp_rrc_rnti_release_rsp(MwMsgBlock* mblk, uint16_t rnti, uint8_t link,
                                            uint8_t result) {
    snd_link_rsp(mblk, PDCP_RRC_RNTI_RELEASE_RSP, __func__, rnti, link, result);
}

void PdcpRrc::snd_pdcp_rrc_meter_info_rsp(MwMsgBlock* mblk, uint16_t rnti, uint8_t link,
                                          uint8_t result) {
    snd_link_rsp(mblk, PDCP_RRC_METER_INFO_RSP, __func__, rnti, link, result);
}

void PdcpRrc::snd_pdcp_rrc_meter_info_del_rsp(MwMsgBlock* mblk, uint16_t rnti, uint8_t link,
                                              uint8_t result) {
    snd_link_rsp(mblk, PDCP_RRC_METER_INFO_DEL_RSP, __func__, rnti, link, result);
}

void PdcpRrc::snd_pdcp_rrc_suspend_rsp(MwMsgBlock* mblk, uint16_t rnti, uint8_t link,
                                       uint8_t result) {
    snd_link_rsp(mblk, PDCP_RRC_SUSPEND_RSP, __func__, rnti, link, result);
}

void PdcpRrc::snd_pdcp_rrc_reestablish_rsp(MwMsgBlock* mblk, uint16_t rnti, uint8_t link,
                                           uint8_t result) {
    snd_link_rsp(mblk, PDCP_RRC_REESTABLISH_RSP, __func__, rnti, link, result);
}

void PdcpRrc::snd_pdcp_rrc_resume_rsp(MwMsgBlock* mblk, uint16_t rnti, uint8_t link,
                                      uint8_t result) {
    snd_link_rsp(mblk, PDCP_RRC_RESUME_RSP, __func__, rnti, link, result);
}

// Passes a PDU to RRC in the block that holds it: the data stays where it is and only the record
// and the id are new. pdu_leng is taken from the caller and not compared with the block's length.
void PdcpRrc::snd_pdcp_rrc_pdu_ind(MwMsgBlock* mblk, uint16_t rnti, uint8_t link, uint8_t lc_id,
                                   uint32_t pdu_leng) {
    if (__chk_mblk_null_f(mblk, __func__) != 0)
        return;
    auto* ind = static_cast<pdcp_rrc_pdu_ind_t*>(
        mblk->AllocParam(sizeof(pdcp_rrc_pdu_ind_t), __func__, __LINE__));
    if (__chk_mblk_param_null_f(mblk, ind, __func__) != 0)
        return;
    ind->rnti = rnti;
    ind->link = link;
    ind->lc_id = lc_id;
    ind->pdu_leng = pdu_leng;
    mblk->SetMsgID(PDCP_RRC_PDU_IND);
    pdcp_mix_print(kTrace, mblk->rd_ptr(), mblk->Length(),
                   "-> PDCP_RRC_PDU_IND r=0x%x l=%d lcid=%d len=%d", rnti, link, lc_id,
                   static_cast<int>(pdu_leng));
    pdcp_put_to(m_pdcpInstance->ports().rrc_task, mblk, __func__);
}

// Uses a new block, as the caller passes only values; pdcp_sn goes out as sps_sn.
void PdcpRrc::snd_pdcp_rrc_sps_rx_notify(uint16_t rnti, uint8_t eb_id, uint8_t pdcp_sn) {
    MwMsgBlock* mblk = MwMsgBlockPool::Instance()->Assign(__func__, __LINE__, MDB_ALLOC, 0, false);
    if (__chk_mblk_null_f(mblk, __func__) != 0)
        return;
    auto* ind = static_cast<pdcp_rrc_sps_rx_notify_t*>(
        mblk->AllocParam(sizeof(pdcp_rrc_sps_rx_notify_t), __func__, __LINE__));
    if (__chk_mblk_param_null_f(mblk, ind, __func__) != 0)
        return;
    ind->rnti = rnti;
    ind->eb_id = eb_id;
    ind->sps_sn = pdcp_sn;
    mblk->SetMsgID(PDCP_RRC_SPS_RX_NOTIFY);
    pdcp_print(kTrace, "-> PDCP_RRC_SPS_RX_NOTIFY r=0x%x eb_id=%d sps_sn=%d\n", rnti, eb_id,
               pdcp_sn);
    pdcp_put_to(m_pdcpInstance->ports().rrc_task, mblk, __func__);
}
