/*
 * Dispatches RRC's queued requests to their handlers and sends the RLC's results and its own
 * indications to the RRC task. For a request that gets an answer, the handler runs first and
 * copies the identifiers into a key, because the answer is then built over the request's record in
 * the same block. A block has one owner at a time: it becomes an answer, goes to an entity or
 * another task, or is released. Entities are put on and taken off a context's channel slots under
 * a lock shared with the walks over the contexts, so an entity is unlinked before it is freed.
 */
#include "rlc_rrc.h"

#include <string.h>

#include "mw_alloc.h"
#include "mw_block_pool.h"
#include "rlc.h"
#include "rlc_am.h"
#include "rlc_block_check.h"
#include "rlc_entity.h"
#include "rlc_print.h"
#include "rlc_record.h"
#include "rlc_rnti_context.h"
#include "rlc_text.h"
#include "rlc_tm.h"
#include "rlc_um.h"
#include "rlc_upper_msg.h"

namespace {

// Handlers return 0 or -1 while RRC expects a result code: 0 becomes success, and any other value,
// such as -1, becomes fail.
uint8_t result_of(int ret) {
    return ret != 0 ? rlc_rrc_result_fail : rlc_rrc_result_success;
}

}  // namespace

void RlcRrc::ReceiveHandler(MwMsgBlock* mblk) {
    // Starts as zeros so that a handler that fails before it can read the record still leads to an
    // answer, with rnti, link and lc_id all 0.
    ReqKey key = {0, 0, 0};
    switch (mblk->GetMsgID()) {
        case RRC_RLC_CONFIG_REQ: {
            const int ret = rcv_rrc_rlc_config_req(mblk, &key);
            snd_rlc_rrc_config_rsp(mblk, key.rnti, key.link, key.lc_id, result_of(ret));
            return;
        }
        case RRC_RLC_RNTI_RELEASE_REQ: {
            const int ret = rcv_rrc_rlc_rnti_release_req(mblk, &key);
            snd_rlc_rrc_rnti_release_rsp(mblk, key.rnti, key.link, result_of(ret));
            return;
        }
        case RRC_RLC_METER_INFO_REQ: {
            const int ret = rcv_rrc_rlc_meter_info_req(mblk, &key);
            snd_rlc_rrc_meter_info_rsp(mblk, key.rnti, key.link, result_of(ret));
            return;
        }
        case RRC_RLC_METER_ADD_REQ: {
            const int ret = rcv_rrc_rlc_meter_add_req(mblk, &key);
            snd_rlc_rrc_meter_add_rsp(mblk, key.rnti, key.link, key.lc_id, result_of(ret));
            return;
        }
        case RRC_RLC_PDU_REQ:
            // There is no response message for a PDU. On 0 the entity has the block; on failure it
            // is still owned here and would leak without the release.
            if (rcv_rrc_rlc_pdu_req(mblk) != 0)
                mblk->Release(__func__, __LINE__);
            return;
        case RRC_RLC_PARAM_REQ: {
            const int ret = rcv_rrc_rlc_param_req(mblk, &key);
            snd_rlc_rrc_param_rsp(mblk, key.rnti, result_of(ret));
            return;
        }
        case RRC_RLC_METER_INFO_DEL_REQ: {
            const int ret = rcv_rrc_rlc_meter_info_del_req(mblk, &key);
            snd_rlc_rrc_meter_info_del_rsp(mblk, key.rnti, key.link, result_of(ret));
            return;
        }
        case RRC_RLC_METER_DEL_REQ: {
            const int ret = rcv_rrc_rlc_meter_del_req(mblk, &key);
            snd_rlc_rrc_meter_del_rsp(mblk, key.rnti, key.link, key.lc_id, result_of(ret));
            return;
        }
        case RRC_RLC_SUSPEND_REQ: {
            const int ret = rcv_rrc_rlc_suspend_req(mblk, &key);
            snd_rlc_rrc_suspend_rsp(mblk, key.rnti, key.link, result_of(ret));
            return;
        }
        // On 0 the handler has already let go of the block, so this branch must not touch mblk
        // after a successful call.
        case RRC_RLC_REESTABLISH_REQ:
            // Answered now only on failure; otherwise PDCP's answer becomes RLC's.
            if (rcv_rrc_rlc_reestablish_req(mblk, &key) != 0)
                snd_rlc_rrc_reestablish_rsp(mblk, key.rnti, key.link, rlc_rrc_result_fail);
            return;
        case RRC_RLC_RESUME_REQ: {
            const int ret = rcv_rrc_rlc_resume_req(mblk, &key);
            snd_rlc_rrc_resume_rsp(mblk, key.rnti, key.link, result_of(ret));
            return;
        }
        case RRC_RLC_M5_REEST_PDU_REQ:
            // The handler disposes of the block on its own; a release here would be a second one.
            rcv_rrc_rlc_m5_reest_pdu_req(mblk);
            return;
        case RRC_RLC_REESTABLISH_CPLT:
            rcv_rrc_rlc_reestablish_cplt(mblk);
            mblk->Release(__func__, __LINE__);
            return;
        default:
            // An unknown ID gets a trace but no answer. The ID is read from the block, so the
            // trace has to come before the release.
            rlc_print(MW_MASK_ABN, "%s] msgId=0x%x\n", __func__, mblk->GetMsgID());
            mblk->Release(__func__, __LINE__);
            return;
    }
}

// Hands a PDU from RRC straight to the entity of its channel. The checks all come before the
// hand-over, so -1 means that the block was not passed on and still belongs to the caller.
int RlcRrc::rcv_rrc_rlc_pdu_req(MwMsgBlock* mblk) {
    auto* req = rlc_record_of<rrc_rlc_pdu_req_t>(mblk, __func__);
    if (req == nullptr)
        return -1;
    rlc_mix_print(MW_MASK_PRI, req, sizeof(*req), "<- RRC_RLC_PDU_REQ req");
    rlc_mix_print(MW_MASK_PRI, mblk->rd_ptr(), mblk->Length(), "<- RRC_RLC_PDU_REQ");
    RlcRntiContext* ctxt =
        m_rlcInstance->SearchRntiContext(req->rnti, req->link, 1, __func__, __LINE__);
    if (ctxt == nullptr)
        return -1;
    // lc_id comes from the request and indexes the array, so the range test must stay to the left
    // of the lookup.
    if (req->lc_id >= RLC_MAX_LCID || ctxt->entity[req->lc_id] == nullptr) {
        rlc_print(MW_MASK_ERR, "%s] not cofigured entity=%d\n", __func__, req->lc_id);
        return -1;
    }
    RlcEntity* entity = ctxt->entity[req->lc_id];
    // Only the TM entity takes an SDU by the block alone; the AM and UM entities read PDCP's
    // request record, which an RRC request does not carry.
    if (entity->entity_type != rlc_config_type_tm) {
        rlc_print(MW_MASK_ERR, "%s] r=0x%x lc_id=%d entity=%s takes PDCP requests only\n", __func__,
                  req->rnti, req->lc_id, get_rlc_entity_type(entity->entity_type));
        return -1;
    }
    if (entity->is_suspend) {
        rlc_print(MW_MASK_ABN, "%s] lc_id=%d suspend=1\n", __func__, req->lc_id);
        return -1;
    }
    // A PDU no grant can carry would stay at the head of the queue for ever and hold back every
    // later message to the device.
    if (mblk->Length() > RLC_MAX_TM_SDU_LEN) {
        rlc_print(MW_MASK_ERR, "%s] r=0x%x lc_id=%d len=%d max=%d larger than any grant\n",
                  __func__, req->rnti, req->lc_id, mblk->Length(), RLC_MAX_TM_SDU_LEN);
        // The high byte of report_msg_type decides whether RRC is told of the drop, and the low
        // byte is the type echoed back. 0x0412 splits into 4 and 0x12, so a confirm with msg_type
        // 0x12 and result 1 goes out; 0x0312 gives 3 and sends none. The confirm uses a new block,
        // since this one is still to be released by the caller.
        if ((req->report_msg_type >> 8) == 4)
            snd_rlc_rrc_report_cnf(req->rnti, req->link, req->lc_id,
                                   static_cast<uint8_t>(req->report_msg_type & 0xFF), 1);
        return -1;
    }
    // Ownership passes to the entity here, so neither mblk nor req, which is the block's own
    // record, may be used afterwards.
    entity->rcv_pdu_req(mblk);
    return 0;
}

// Turns the block holding the uplink PDU into the indication: the payload stays in place and the
// record goes into the parameter area, so no data is copied.
void RlcRrc::snd_rlc_rrc_pdu_ind(MwMsgBlock* mblk, uint16_t rnti, uint8_t link, uint8_t lc_type,
                                 uint8_t, uint16_t pdu_leng) {
    if (__chk_mblk_null_f(mblk, __func__) != 0)
        return;
    auto* ind = static_cast<rlc_rrc_pdu_ind_t*>(
        mblk->AllocParam(sizeof(rlc_rrc_pdu_ind_t), __func__, __LINE__));
    if (__chk_mblk_param_null_f(mblk, ind, __func__) != 0)
        return;
    ind->rnti = rnti;
    ind->link = link;
    ind->lc_type = lc_type;
    ind->pdu_leng = pdu_leng;
    mblk->SetMsgID(RLC_RRC_PDU_IND);
    // Traced before the put, because the RRC task may consume the block as soon as it is queued.
    rlc_mix_print(MW_MASK_PRI, mblk->rd_ptr(), mblk->Length(),
                  "-> RLC_RRC_PDU_IND r=0x%x l=%d lc_type=%d len=%d", rnti, link, lc_type,
                  pdu_leng);
    rlc_put_to(m_rlcInstance->ports().rrc_task, mblk, __func__);
}

// Takes a block of its own, so a caller keeps whatever block it is working on. If no block or
// record can be had, the confirm is dropped and the caller is not told.
void RlcRrc::snd_rlc_rrc_report_cnf(uint16_t rnti, uint8_t link, uint8_t lc_id, uint8_t msg_type,
                                    int8_t result) {
    MwMsgBlock* mblk = MwMsgBlockPool::Instance()->Assign(__func__, __LINE__, MDB_ALLOC, 0, false);
    if (__chk_mblk_null_f(mblk, __func__) != 0)
        return;
    auto* cnf = static_cast<rlc_rrc_report_cnf_t*>(
        mblk->AllocParam(sizeof(rlc_rrc_report_cnf_t), __func__, __LINE__));
    if (__chk_mblk_param_null_f(mblk, cnf, __func__) != 0)
        return;
    // Nothing zeroes this record first, unlike those from new_record_block, so a field added to it
    // has to be assigned here too.
    cnf->rnti = rnti;
    cnf->link = link;
    cnf->lc_id = lc_id;
    cnf->msg_type = msg_type;
    cnf->result = result;
    mblk->SetMsgID(RLC_RRC_REPORT_CNF);
    rlc_mix_print(MW_MASK_PRI, cnf, sizeof(*cnf),
                  "-> RLC_RRC_REPORT_CNF r=0x%x l=%d lcid=%d msg_type=0x%x ret=%d", rnti, link,
                  lc_id, msg_type, result);
    rlc_put_to(m_rlcInstance->ports().rrc_task, mblk, __func__);
}

namespace {

// A new block carrying a zeroed record of type T, or null (with the block check's line).
template <typename T>
MwMsgBlock* new_record_block(uint16_t msg_id, T** rec, const char* func) {
    // func carries the sender's name down, so a failed allocation is traced under the sender and
    // not under this template.
    MwMsgBlock* mblk = MwMsgBlockPool::Instance()->Assign(func, __LINE__, MDB_ALLOC, 0, false);
    if (__chk_mblk_null_f(mblk, func) != 0)
        return nullptr;
    *rec = static_cast<T*>(mblk->AllocParam(sizeof(T), func, __LINE__));
    if (__chk_mblk_param_null_f(mblk, *rec, func) != 0)
        return nullptr;
    // Fields that a sender leaves alone thus reach RRC as 0. The bytes are overwritten raw, so T
    // must be a plain record without virtual functions or members that need construction.
    memset(static_cast<void*>(*rec), 0, sizeof(T));
    mblk->SetMsgID(msg_id);
    return mblk;
}

}  // namespace

void RlcRrc::snd_rlc_rrc_report_ind(uint16_t rnti, uint8_t link, uint8_t lc_id, uint8_t msg_type) {
    rlc_rrc_report_ind_t* ind = nullptr;
    MwMsgBlock* mblk = new_record_block(RLC_RRC_REPORT_IND, &ind, __func__);
    // Testing the block is enough: when it is not null, ind points to a zeroed record inside it.
    if (mblk == nullptr)
        return;
    ind->rnti = rnti;
    ind->link = link;
    ind->lc_id = lc_id;
    ind->msg_type = msg_type;
    rlc_mix_print(MW_MASK_PRI | MW_MASK_ABN, ind, sizeof(*ind),
                  "-> RLC_RRC_REPORT_IND r=0x%x l=%d lcid=%d msg_type=%x", rnti, link, lc_id,
                  msg_type);
    rlc_put_to(m_rlcInstance->ports().rrc_task, mblk, __func__);
}

// Travels from the RLC to RRC; RRC_RLC_REESTABLISH_CPLT in ReceiveHandler is a different message,
// coming the other way.
void RlcRrc::snd_rlc_rrc_reestablish_cplt(uint16_t rnti, uint8_t link) {
    rlc_rrc_reestablish_cplt_t* cplt = nullptr;
    MwMsgBlock* mblk = new_record_block(RLC_RRC_REESTABLISH_CPLT, &cplt, __func__);
    if (mblk == nullptr)
        return;
    cplt->rnti = rnti;
    cplt->link = link;
    rlc_mix_print(RLC_MASK_RES | MW_MASK_PRI, cplt, sizeof(*cplt),
                  "-> RLC_RRC_REESTABLISH_CPLT r=0x%x l=%d", rnti, link);
    rlc_put_to(m_rlcInstance->ports().rrc_task, mblk, __func__);
}

// Does the bookkeeping only; freeing the object stays with the caller. The size must equal the one
// given to s_new at creation or the statistics drift, which is why both UM kinds book
// sizeof(RlcUm). An unknown kind is traced and books nothing.
void RlcRrc::S_DELETE_RLC_ENTITY(uint8_t entity_type, RlcEntity* entity, const char* caller,
                                 int line) {
    switch (entity_type) {
        case rlc_config_type_tm:
            s_delete(entity, sizeof(RlcTm), caller, line);
            break;
        case rlc_config_type_am:
            s_delete(entity, sizeof(RlcAm), caller, line);
            break;
        case rlc_config_type_um_tx:
        case rlc_config_type_um_rx:
            s_delete(entity, sizeof(RlcUm), caller, line);
            break;
        default:
            rlc_print(MW_MASK_ABN, "%s] rlc->entity_type=%d ptr=%p (%s:%d)\n", __func__,
                      entity_type, static_cast<void*>(entity), caller, line);
            break;
    }
}

namespace {

// Swaps the entity on lcid of ctxt under mutex_rnti_q, the lock every walk over the contexts'
// entities holds while it calls one (the time line's sums, the shell's lists): once off its
// context an entity is out of every walk's reach. The old one is returned.
RlcEntity* swap_entity(RlcRntiContext* ctxt, uint8_t lcid, RlcEntity* entity) {
    // While gRlc is null there is no mutex to take and the swap runs unlocked. The pointer is read
    // once, so Lock and UnLock act on the same mutex.
    MwMutex* walks = gRlc != nullptr ? gRlc->mutex_rnti_q : nullptr;
    if (walks != nullptr)
        walks->Lock();
    RlcEntity* old = ctxt->entity[lcid];
    ctxt->entity[lcid] = entity;
    if (walks != nullptr)
        walks->UnLock();
    return old;
}

}  // namespace

// The slot must be empty beforehand: the previous pointer is dropped here, so an entity still in
// it would leak. The new entity must already be filled in, since a walk can reach it as soon as
// the lock is given back.
void RlcRrc::install_entity(RlcRntiContext* ctxt, uint8_t lcid, RlcEntity* entity) {
    swap_entity(ctxt, lcid, entity);
}

// Unlinks, then books, then frees. Taking the lock for the swap waits for a walk in progress to
// finish, and later walks find the slot null, so none of them is inside the entity when its
// destructor runs.
void RlcRrc::delete_entity(RlcRntiContext* ctxt, uint8_t lcid, const char* caller, int line) {
    RlcEntity* entity = swap_entity(ctxt, lcid, nullptr);
    // An empty slot is no error, which lets the release of a context run over the whole lcid range
    // without looking first.
    if (entity == nullptr)
        return;
    // The kind is read from the entity itself, so the booking has to come before the delete.
    S_DELETE_RLC_ENTITY(entity->entity_type, entity, caller, line);
    // Each kind's destructor stops its timers and frees its queues and buffers.
    delete entity;
}
