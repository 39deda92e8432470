/*
 * Holds what the RLC entities share: the queue of SDUs waiting for transmission, the reassembly of
 * received segments and the confirmations to PDCP and RRC. PutTxSdu queues an SDU and books its
 * bytes in the context's buffer status, and the Remove methods undo both under the context's
 * newtxMutex. On the receive side reassemble_rx_pdu_segment collects segments in reassembleBlock
 * until deliver_reassembly hands the SDU to PDCP. Blocks have one owner at a time, so each path
 * either keeps a block, passes it on or releases it.
 */
#include "rlc_entity.h"

#include <string.h>

#include <new>

#include "mw_alloc.h"
#include "mw_block_pool.h"
#include "rlc.h"
#include "rlc_buffer_stat.h"
#include "rlc_pdcp.h"
#include "rlc_print.h"
#include "rlc_rnti_context.h"
#include "rlc_rrc.h"
#include "rlc_switches.h"
#include "rlc_text.h"

namespace {

// Room a reassembly buffer keeps for the segments still to come.
constexpr uint32_t kReassemblyHeadroom = 2052;

}  // namespace

const char* RlcEntity::indent_of(uint8_t indent_num) {
    static const char blanks[] = "                                ";
    // The result points into the tail of one constant string, so nothing is allocated: an indent
    // of 3 returns the address of the last three blanks. Larger indents are cut to the length of
    // the string.
    const size_t n = indent_num < sizeof(blanks) - 1 ? indent_num : sizeof(blanks) - 1;
    return blanks + (sizeof(blanks) - 1 - n);
}

RlcEntity::RlcEntity()
    : rntiInstance(nullptr),
      ctxt_id(0),
      is_suspend(0),
      entity_type(0),
      rsvd(0),
      tx_sdu_mutex(new MwMutex),
      buf_stat(nullptr),
      reassembleBlock(nullptr),
      _stat_total_tx_sdu_rcv_cnt(0),
      _stat_total_tx_sdu_snd_cnt(0),
      _stat_total_tx_sdu_reest_cnt(0),
      _stat_rsvd(0),
      _stat_total_tx_sdu_rcv_size(0),
      _stat_total_tx_sdu_snd_size(0),
      _stat_total_tx_sdu_reest_size(0),
      _stat_total_retx_sp_put_cnt(0),
      _stat_total_retx_sp_del_cnt(0),
      _stat_total_retx_reest_del_cnt(0),
      _stat_total_retx_snd_cnt(0),
      _stat_total_retx_sp_put_size(0),
      _stat_total_retx_sp_del_size(0),
      _stat_total_retx_reest_del_size(0),
      _stat_total_retx_snd_size(0),
      _stat_total_ctrl_trig_cnt(0),
      _stat_total_ctrl_snd_cnt(0),
      _stat_total_ctrl_rcv_cnt(0),
      _stat_total_ctrl_rcv_size(0),
      _stat_total_ctrl_trig_size(0),
      _stat_total_ctrl_snd_size(0) {
    s_new(tx_sdu_mutex, sizeof(MwMutex), __func__, __LINE__);
}

// A context that is set must still be alive at this point, because emptying the queue uses its
// lock, its buffer status and its identity for the reports.
RlcEntity::~RlcEntity() {
    if (reassembleBlock != nullptr) {
        reassembleBlock->Release(__func__, __LINE__);
        reassembleBlock = nullptr;
    }
    s_delete(tx_sdu_mutex, sizeof(MwMutex), __func__, __LINE__);
    delete tx_sdu_mutex;
    tx_sdu_mutex = nullptr;
    // Works under the context's newtxMutex, so it does not need the mutex freed just above.
    RemoveAllTxSdu(MW_MASK_ABN);
    // What is still owed goes now if it can; past this the entity is gone.
    if (rntiInstance != nullptr)
        send_owed_pdcp_cnf();
    if (pdcp_cnf_owed.count() != 0)
        rlc_print(MW_MASK_ERR, "%s] r=0x%x lcid=%d %d PDCP confirmations owed, lost\n", __func__,
                  rnti(), ctxt_id, static_cast<int>(pdcp_cnf_owed.count()));
}

// Without a context the answer is 0, as for link, so traces and reports can ask without a check of
// their own.
uint16_t RlcEntity::rnti() const {
    return rntiInstance != nullptr ? rntiInstance->rnti : 0;
}
uint8_t RlcEntity::link() const {
    return rntiInstance != nullptr ? rntiInstance->link : 0;
}

// The base version has no use for the block but still owns it, so it releases it; a version that
// replaces this one takes over that duty.
void RlcEntity::rcv_pdu_req(MwMsgBlock* mblk) {
    if (mblk != nullptr)
        mblk->Release(__func__, __LINE__);
}

// The base entity builds nothing and reports 0; the output buffer stays untouched.
uint16_t RlcEntity::make_pdu(rlc_pdu_list__item_info_t*, uint8_t*, uint16_t) {
    return 0;
}

void RlcEntity::rcv_pdu_ind(MwMsgBlock* mblk) {
    if (mblk != nullptr)
        mblk->Release(__func__, __LINE__);
}

// The base versions of the length-list methods add no item and return 0. They leave the output
// arguments as they were, so a caller must have set these itself.
int RlcEntity::get_pdu_leng_list_item__control(RlcPduList*, uint16_t, uint16_t*, int8_t*) {
    return 0;
}

int RlcEntity::get_pdu_leng_list_item__retx(RlcPduList*, uint8_t, uint16_t, uint16_t*, uint8_t*,
                                            uint32_t*, int8_t*) {
    return 0;
}

int RlcEntity::get_pdu_leng_list_item__newtx(RlcPduList*, uint16_t, uint16_t*, int8_t*) {
    return 0;
}

int RlcEntity::get_pdu_leng_list_item(RlcPduList*, uint16_t, uint16_t*, int8_t*,
                                      rlc_um_tx_pdu_buff_t*, uint8_t) {
    return 0;
}

void RlcEntity::timeout_reordering(void*) {}

// Returns the request record inside the block's parameter area, or null if the block does not
// carry one. The block is not released in either case, and the pointer is good only as long as the
// caller keeps the block.
pdcp_rlc_pdu_req_t* RlcEntity::get_pdcp_pdu_req(MwMsgBlock* mblk, const char* func) {
    if (mblk == nullptr)
        return nullptr;
    // The message id decides what the parameter area holds, so it is checked before the area is
    // read as this record.
    if (mblk->GetMsgID() != PDCP_RLC_PDU_REQ) {
        rlc_print(MW_MASK_ERR, "%s] msgId=0x%x is not PDCP_RLC_PDU_REQ, record not read\n", func,
                  mblk->GetMsgID());
        return nullptr;
    }
    // A shorter area would make reads of the record's last fields run past its end.
    if (mblk->GetParam() == nullptr ||
        mblk->GetParamSize() < static_cast<int32_t>(sizeof(pdcp_rlc_pdu_req_t))) {
        rlc_print(MW_MASK_ERR, "%s] PDCP_RLC_PDU_REQ without its record\n", func);
        return nullptr;
    }
    return static_cast<pdcp_rlc_pdu_req_t*>(mblk->GetParam());
}

// ---- transmit queue ----

int8_t RlcEntity::PutTxSdu(RlcRntiContext* rnti_ctxt, uint8_t eb_id, int8_t eb_sn,
                           MwMsgBlock* mem_chunk, uint8_t* pdu, uint16_t pdu_leng,
                           uint16_t report_msg_type, uint8_t sps_flag, uint8_t svc_id,
                           uint32_t discard_timeout, const char* func, int line) {
    // From here on mem_chunk belongs to this method: it ends up in the queue or is released, also
    // when -1 is returned. A caller must not release it again after a refusal. Without a context
    // there is only the release, with no confirmation.
    if (rnti_ctxt == nullptr) {
        rlc_print(MW_MASK_ERR, "%s] lcid=%d no context (%s:%d)\n", __func__, ctxt_id, func, line);
        if (mem_chunk != nullptr)
            mem_chunk->Release(__func__, __LINE__);
        return -1;
    }
    // A data bearer's SDU that would leave too few data blocks is refused as a full queue: it
    // would hold a block the slots need to get the queued data out.
    if (ctxt_id > RLC_SRB1_LCID) {
        const uint32_t free_blocks = MwMsgBlockPool::Instance()->FreeDataBlocks(MDB_ALLOC);
        if (free_blocks < RLC_DATA_BLOCK_RESERVE) {
            rlc_print(MW_MASK_ABN,
                      "%s] r=0x%x lcid=%d data blocks free=%u below %u: SDU of %d bytes refused "
                      "(%s:%d)\n",
                      __func__, rnti_ctxt->rnti, ctxt_id, free_blocks, RLC_DATA_BLOCK_RESERVE,
                      pdu_leng, func, line);
            // The sequence number is read from the PDU while the arguments are evaluated, that is,
            // before refuse_as_full releases the block the PDU may lie in.
            return refuse_as_full(rnti_ctxt, eb_id, mem_chunk, report_msg_type, svc_id,
                                  pdcp_sn_of(pdu, pdu_leng));
        }
    }
    if (entity_type == rlc_config_type_um_tx) {
        // Only a UM transmitter has a limit on its queue length. The limit is the number of SDUs
        // that may wait: with a limit of 10 and 10 queued, the next one is refused.
        if (static_cast<int32_t>(tx_sdu_q.size) >= max_rlc_sdu_num) {
            rlc_print(MW_MASK_ABN,
                      "%s] r=0x%x lcid=%d tx_sdu_q.size=%d max=%d rcv_pdu_leng=%d pdcp_sn=%d "
                      "(%s:%d)\n",
                      __func__, rnti_ctxt->rnti, ctxt_id, static_cast<int>(tx_sdu_q.size),
                      max_rlc_sdu_num.load(), pdu_leng, pdu != nullptr && pdu_leng > 0 ? pdu[0] : 0,
                      func, line);
            return refuse_as_full(rnti_ctxt, eb_id, mem_chunk, report_msg_type, svc_id,
                                  pdcp_sn_of(pdu, pdu_leng));
        }
    }
    rlc_mix_print(RLC_MASK_PMP, pdu, pdu_leng,
                  "%s] r=0x%x lcid=%d eb_id=%d sps_sn=%d len=%d report_msg_type=0x%x svc_id=0x%x",
                  __func__, rnti_ctxt->rnti, ctxt_id, eb_id, eb_sn, pdu_leng, report_msg_type,
                  svc_id);
    if (ctxt_id == RLC_SPS_LCID)
        rlc_print(RLC_MASK_SPS,
                  "%s] r=0x%x lcid=%d eb_id=%d sps_sn=%d len=%d report_msg_type=0x%x\n", __func__,
                  rnti_ctxt->rnti, ctxt_id, eb_id, eb_sn, pdu_leng, report_msg_type);

    void* mem = d_malloc(sizeof(rlc_sdu_buff_t), 0, func, line);
    // Running out of memory is answered like a full queue, so the sender gets its confirmation and
    // its sequence number back in this case too.
    if (__chk_malloc_null(mem, __func__) != 0)
        return refuse_as_full(rnti_ctxt, eb_id, mem_chunk, report_msg_type, svc_id,
                              pdcp_sn_of(pdu, pdu_leng));
    // The object is built in memory from d_malloc, so it must be ended by free_tx_sdu, which calls
    // the destructor and d_free with the same size; a plain delete would not match.
    rlc_sdu_buff_t* sdu = new (mem) rlc_sdu_buff_t();
    sdu->lc_id = ctxt_id;
    sdu->eb_id = eb_id;
    sdu->sps_sn = eb_sn;
    sdu->sps_flag = sps_flag ? 1 : 0;
    sdu->pdu_cnf = 1;
    sdu->report_msg_type = report_msg_type;
    sdu->pdcp_sn = pdu != nullptr && pdu_leng > 0 ? pdu[0] : 0;
    sdu->svc_id = svc_id;
    sdu->sdu = pdu;
    // sdu_pos marks the first byte not yet sent, so the rest is leng - (sdu_pos - sdu). It starts
    // at the full length; with leng 100 and the position 40 bytes on, 60 remain.
    sdu->sdu_pos = pdu;
    sdu->leng = pdu_leng;
    sdu->ack_leng = 0;
    sdu->mem_chunk = mem_chunk;
    // A discard_timeout of 0 means that the SDU is not discarded by time; of other values the low
    // 31 bits are kept.
    sdu->is_discard = discard_timeout != 0 ? 1 : 0;
    sdu->discard_timeout = discard_timeout & 0x7FFFFFFFu;

    // Queue and buffer status change under one hold of the lock. Otherwise another holder could
    // find an SDU that is not booked yet, or booked bytes without an SDU.
    rnti_ctxt->newtxMutex->Lock();
    tx_sdu_q.fifo_put(sdu);
    rnti_ctxt->increase_buff_stat(ctxt_id, rlc_pdu__data_type_newtx, 1, pdu_leng, 1, RLC_MASK_TBS,
                                  __func__, __LINE__);
    rnti_ctxt->newtxMutex->UnLock();

    _stat_total_tx_sdu_rcv_cnt++;
    _stat_total_tx_sdu_rcv_size += pdu_leng;
    return 0;
}

// The common way out for an SDU that cannot be queued: it releases the block, confirms with
// RLC_REPORT_BUFISFULL if a report was asked for and gives back the PDCP sequence number. It
// returns -1 so that PutTxSdu can pass the result straight on. rnti_ctxt must not be null.
int8_t RlcEntity::refuse_as_full(RlcRntiContext* rnti_ctxt, uint8_t eb_id, MwMsgBlock* mem_chunk,
                                 uint16_t report_msg_type, uint8_t svc_id, int16_t pdcp_sn) {
    if (mem_chunk != nullptr)
        mem_chunk->Release(__func__, __LINE__);
    if (report_msg_type != 0)
        snd_report_cnf(static_cast<int8_t>(eb_id), report_msg_type, RLC_REPORT_BUFISFULL, svc_id);
    give_back_pdcp_sn(pdcp_sn, RLC_REPORT_BUFISFULL);
    rnti_ctxt->proc_snd_rlc_mac_pdu_noti_req(ctxt_id, RLC_MASK_PNR, __func__, __LINE__);
    return -1;
}

// The sequence number is the first byte of the PDU, 0 to 255. The wider signed result leaves -1
// free to mean "none", which is the answer for a TM entity or an empty PDU.
int16_t RlcEntity::pdcp_sn_of(const uint8_t* pdu, uint16_t pdu_leng) const {
    if (entity_type == rlc_config_type_tm || pdu == nullptr || pdu_leng == 0)
        return -1;
    return pdu[0];
}

// A negative number means that there is nothing to give back. The final 1 sets never_sent, since a
// refused SDU did not get into the queue.
void RlcEntity::give_back_pdcp_sn(int16_t pdcp_sn, int8_t result) {
    if (pdcp_sn < 0 || gRlc == nullptr)
        return;
    confirm_pdcp_pdu(static_cast<int8_t>(ctxt_id), static_cast<uint8_t>(pdcp_sn), result, 1);
}

// Confirmations go through pdcp_cnf_owed instead of straight to the interface, so that one still
// owed can be tried again by send_owed_pdcp_cnf.
void RlcEntity::confirm_pdcp_pdu(int8_t lc_id, uint8_t pdcp_sn, int8_t result, uint8_t never_sent) {
    if (gRlc == nullptr)
        return;
    pdcp_cnf_owed.confirm(gRlc->m_pdcpInterface, rnti(), link(), lc_id, pdcp_sn, result,
                          never_sent);
}

void RlcEntity::send_owed_pdcp_cnf() {
    if (gRlc == nullptr)
        return;
    pdcp_cnf_owed.send_owed(gRlc->m_pdcpInterface, rnti(), link());
}

// Frees one SDU with its block. It does not touch the buffer status, so the caller books the
// remaining bytes out first. The element is gone afterwards, so a loop must not step on from it.
void RlcEntity::free_tx_sdu(rlc_sdu_buff_t* sdu) {
    // base is set while the element is linked in a queue, so an SDU outside a queue can be freed
    // here as well.
    if (sdu->base != nullptr)
        tx_sdu_q.fifo_del(sdu);
    // A null mem_chunk means that the block has gone to someone else, as in RemoveTxSpsFailSdu.
    if (sdu->mem_chunk != nullptr)
        sdu->mem_chunk->Release(__func__, __LINE__);
    sdu->~rlc_sdu_buff_t();
    d_free(sdu, sizeof(rlc_sdu_buff_t), 0, __func__, __LINE__);
}

void RlcEntity::RemoveAllTxSdu(int32_t PNT_LEVEL) {
    if (rntiInstance == nullptr) {
        // Without a context nothing was ever booked or can be reported: only free.
        while (rlc_sdu_buff_t* sdu = tx_sdu_q.first())
            free_tx_sdu(sdu);
        return;
    }
    // Held over the whole loop, so no SDU can be added between the removals, and the reports are
    // sent with the lock held.
    rntiInstance->newtxMutex->Lock();
    // The loop fetches the head anew each time and ends because free_tx_sdu unlinks it; leaving
    // out that call on some path would make it endless.
    while (rlc_sdu_buff_t* sdu = tx_sdu_q.first()) {
        const uint32_t remained = sdu->leng - static_cast<uint32_t>(sdu->sdu_pos - sdu->sdu);
        rlc_print(PNT_LEVEL,
                  "%s] r=0x%x lcid=%d sps_sn=%d ack_leng=%d(->0) remained_data_leng=%d "
                  "tx_sdu->leng=%d mem_chunk=%p\n",
                  __func__, rnti(), ctxt_id, sdu->sps_sn, sdu->ack_leng, remained, sdu->leng,
                  static_cast<void*>(sdu->mem_chunk));
        // An SDU of 120 bytes with 50 sent still has 70 booked and takes 1 from the count. A fully
        // sent one has nothing left in the status and takes 0 and 0, although it was still in the
        // queue.
        rntiInstance->decrease_buff_stat(ctxt_id, rlc_pdu__data_type_newtx, remained > 0 ? 1 : 0,
                                         remained, PNT_LEVEL, __func__, __LINE__);
        // The report needs the fields of the SDU, so it goes out before the SDU is freed.
        if (sdu->report_msg_type != 0)
            snd_report_cnf(static_cast<int8_t>(sdu->eb_id), sdu->report_msg_type,
                           RLC_REPORT_DISCONNECTED, sdu->svc_id);
        if (gRlc != nullptr) {
            rlc_time_line_stat_t& tl = gRlc->tl_stat_rlc;
            // Each failure is counted twice, in the current figures and in the total ones;
            // channels other than these two are not counted.
            if (ctxt_id == 3) {
                tl.tx_drb1.sdu_fail_report_cnt++;
                tl.total_tx_drb1.sdu_fail_report_cnt++;
            } else if (ctxt_id == RLC_SPS_LCID) {
                tl.tx_drb3.sdu_fail_report_cnt++;
                tl.total_tx_drb3.sdu_fail_report_cnt++;
            }
        }
        free_tx_sdu(sdu);
    }
    rntiInstance->newtxMutex->UnLock();
}

void RlcEntity::snd_report_cnf(int8_t eb_id, uint16_t blk__msg_type, int8_t result,
                               uint8_t svc_id) {
    rlc_print(MW_MASK_PRI, "%s%s] r=0x%x l=%s blk__msg_type=0x%x result=%d\n%s",
              result != 0 ? RLC_YELLOW : "", __func__, rnti(), get_rlc_link(link()), blk__msg_type,
              result, result != 0 ? RLC_COLOR_END : "");
    if (gRlc == nullptr)
        return;
    // The high byte of the message type selects the receiver. 0x0412 goes to RRC as type 0x12 with
    // the result reduced to 0 or 1; another high byte goes to PDCP with the full type, the result
    // itself, the bearer and the service id.
    if ((blk__msg_type >> 8) == 4) {
        gRlc->m_rrcInterface->snd_rlc_rrc_report_cnf(rnti(), link(), ctxt_id,
                                                     static_cast<uint8_t>(blk__msg_type & 0xFF),
                                                     result != 0 ? 1 : 0);
    } else {
        gRlc->m_pdcpInterface->snd_rlc_pdcp_report_cnf(
            rnti(), link(), ctxt_id, static_cast<uint8_t>(eb_id), blk__msg_type, result, svc_id);
    }
}

// Removes the SPS SDU with this bearer and sequence number once it has been sent completely.
// Returns 1 if it was removed and 0 if there is none, or if part of it is still unsent, in which
// case it stays queued.
int RlcEntity::RemoveTxSpsSuccSdu(int8_t eb_id, uint8_t sps_sn, rlc_sdu_buff_t* sdu_info) {
    if (rntiInstance == nullptr)
        return 0;
    MwLockGuard hold(*rntiInstance->newtxMutex);
    for (rlc_sdu_buff_t* sdu = tx_sdu_q.first(); sdu != nullptr; sdu = RlcSduQueue::next_of(sdu)) {
        // Both numbers are compared as unsigned bytes, so a stored sps_sn of -1 matches 255.
        if (!sdu->sps_flag || sdu->eb_id != static_cast<uint8_t>(eb_id) ||
            static_cast<uint8_t>(sdu->sps_sn) != sps_sn)
            continue;
        const uint32_t remained = sdu->leng - static_cast<uint32_t>(sdu->sdu_pos - sdu->sdu);
        if (remained > 0) {
            rlc_print(RLC_MASK_SPS, "%s] r=0x%x lcid=%d sps_sn=%d not sent yet remained=%d\n",
                      __func__, rnti(), ctxt_id, sps_sn, remained);
            return 0;
        }
        // The copy is made before the SDU is freed. free_tx_sdu then releases the block, so the
        // caller may use the plain fields of the copy but not its block or data pointers.
        if (sdu_info != nullptr)
            *sdu_info = *sdu;
        // remained is 0 at this point, so the call takes nothing from the counters.
        rntiInstance->decrease_buff_stat(ctxt_id, rlc_pdu__data_type_newtx, 0, remained,
                                         RLC_MASK_SPS, __func__, __LINE__);
        free_tx_sdu(sdu);
        return 1;
    }
    return 0;
}

// Removes the first SPS SDU of the bearer, whatever its sequence number and however much of it was
// sent. Returns 1 if one was found. is_timeout only appears in the trace.
int RlcEntity::RemoveTxSpsFailSdu(int8_t eb_id, rlc_sdu_buff_t* sdu_info, uint8_t is_timeout,
                                  uint8_t is_relay) {
    if (rntiInstance == nullptr)
        return 0;
    MwLockGuard hold(*rntiInstance->newtxMutex);
    for (rlc_sdu_buff_t* sdu = tx_sdu_q.first(); sdu != nullptr; sdu = RlcSduQueue::next_of(sdu)) {
        if (!sdu->sps_flag || sdu->eb_id != static_cast<uint8_t>(eb_id))
            continue;
        const uint32_t remained = sdu->leng - static_cast<uint32_t>(sdu->sdu_pos - sdu->sdu);
        rntiInstance->decrease_buff_stat(ctxt_id, rlc_pdu__data_type_newtx, remained > 0 ? 1 : 0,
                                         remained, RLC_MASK_SPS, __func__, __LINE__);
        // For a relay the block is released together with the SDU and sdu_info is left unfilled.
        if (is_relay) {
            free_tx_sdu(sdu);
        } else {
            // The caller keeps the block to send it again.
            if (sdu_info != nullptr)
                *sdu_info = *sdu;
            // Clearing the pointer keeps free_tx_sdu from releasing the block. The copy in
            // sdu_info is then the only way to reach it, so the caller has to pass sdu_info when
            // is_relay is 0 and must release the block in the end.
            sdu->mem_chunk = nullptr;
            free_tx_sdu(sdu);
        }
        return 1;
    }
    if (is_relay)
        rlc_print(RLC_MASK_SPS,
                  "%s] tx_sdu not exist is_relay=%d is_timeout=%d r=0x%x lcid=%d ebid=%d\n",
                  __func__, is_relay, is_timeout, rnti(), ctxt_id, eb_id);
    return 0;
}

// ---- reassembly ----

uint32_t RlcEntity::max_reassembly_len() const {
    // The signalling channel has its own limit; it applies to the whole SDU, not to a single
    // segment.
    return ctxt_id == RLC_SRB1_LCID ? RLC_MAX_SRB_SDU_LEN : RLC_MAX_SDU_LEN;
}

// Gives up the SDU in progress. The segments that follow find no block and are discarded until a
// new SDU begins. Calling it with nothing in progress is allowed.
void RlcEntity::drop_reassembly(const char* why) {
    if (reassembleBlock == nullptr)
        return;
    rlc_print(RLC_MASK_RAS, "%s] %s clear len=%d reassembleBlock=%p\n", __func__, why,
              reassembleBlock->Length(), static_cast<void*>(reassembleBlock));
    reassembleBlock->Release(__func__, __LINE__);
    reassembleBlock = nullptr;
}

// Hands the finished SDU to PDCP; reassembleBlock must not be null. On -1 the block still belongs
// to the entity and stays in reassembleBlock, so the caller decides whether to drop it or take
// back the last segment.
int RlcEntity::deliver_reassembly(uint8_t is_reest) {
    MwMsgBlock* mblk = reassembleBlock;
    if (gRlc == nullptr) {
        reassembleBlock = nullptr;
        mblk->Release(__func__, __LINE__);
        return 0;
    }
    // Only a result of 0 means that the block has a new owner. Clearing the pointer earlier would
    // lose the block on failure; keeping it after success would lead to a second release.
    if (gRlc->m_pdcpInterface->snd_rlc_pdcp_pdu_ind(
            mblk, rnti(), link(), ctxt_id, static_cast<uint16_t>(mblk->Length()), is_reest) != 0)
        return -1;
    reassembleBlock = nullptr;
    return 0;
}

// Takes one element of a received PDU. The low two bits of fi tell its place: 0 a whole SDU, 1 the
// first segment, 3 a middle one, 2 the last. 0 means the element is dealt with, whether used or
// discarded; -1 means that no block was to be had or PDCP did not take the SDU, and the same
// element can be offered again.
int RlcEntity::reassemble_rx_pdu_segment(int8_t fi, uint16_t li, uint8_t* sdu_pos,
                                         uint8_t is_reest) {
    if (sdu_pos == nullptr && li > 0)
        return 0;
    if (li > RLC_MAX_SDU_LEN && ctxt_id != RLC_SRB1_LCID) {
        rlc_mix_print(RLC_MASK_RAS | MW_MASK_ABN, sdu_pos, li, "%s] lcid=%d li=%d max=%d", __func__,
                      ctxt_id, li, RLC_MAX_SDU_LEN);
        // The SDU in progress has lost this element: completing it later would deliver it
        // with a hole, or join its head to another SDU's tail.
        drop_reassembly("element too long");
        return 0;
    }
    const uint32_t limit = max_reassembly_len();
    switch (fi & 3) {
        case 0:
        case 1: {
            // A whole SDU, or the first segment of one: an SDU in progress never completes.
            if (reassembleBlock != nullptr)
                drop_reassembly("fi=0 last byte is not received->");
            // Other channels were already checked above against the same limit, so this test
            // matters for SRB1. The element is discarded with 0, because offering it again would
            // not help.
            if (li > limit) {
                rlc_print(MW_MASK_ABN, "%s] lcid=%d li=%d max=%d, dropped\n", __func__, ctxt_id, li,
                          limit);
                return 0;
            }
            const bool whole = (fi & 3) == 0;
            // A whole SDU gets 4 spare bytes, enough for an alignment offset of up to 3. A first
            // segment gets the headroom as well, so that later segments can often be appended
            // without moving the data.
            MwMsgBlock* mblk = MwMsgBlockPool::Instance()->Assign(
                __func__, __LINE__, MDB_ALLOC,
                static_cast<int32_t>(li + (whole ? 4 : kReassemblyHeadroom)), true);
            if (mblk == nullptr) {
                rlc_print(MW_MASK_ERR, "%s] reassembleBlock=NULL\n", __func__);
                return -1;
            }
            // A whole SDU keeps the source's alignment modulo 4.
            const uint32_t offset =
                whole && li > 4 ? static_cast<uint32_t>(reinterpret_cast<uintptr_t>(sdu_pos) & 3u)
                                : 0;
            // Both pointers advance by the same offset, so the block is still empty when the copy
            // starts. A source address that is 2 modulo 4 gives an offset of 2.
            mblk->wr_ptr(static_cast<int32_t>(offset));
            mblk->rd_ptr(static_cast<int32_t>(offset));
            memcpy(mblk->wr_ptr(), sdu_pos, li);
            mblk->wr_ptr(li);
            reassembleBlock = mblk;
            if (whole && deliver_reassembly(is_reest) != 0) {
                // The element will be offered again and copied afresh, so the copy is dropped; the
                // next try would find it as an unfinished SDU otherwise.
                drop_reassembly("not delivered, kept for a later try");
                return -1;
            }
            return 0;
        }
        default: {  // 3: middle segment, 2: last segment
            const int seg_fi = fi & 3;
            // The start of this SDU was lost or dropped. Starting a block with a later segment
            // would deliver an SDU without its head, so the segment is discarded.
            if (reassembleBlock == nullptr) {
                rlc_print(RLC_MASK_RAS,
                          "%s] lcid=%d fi=%d reassembleBlock=NULL not received first byte of "
                          "previous rlc_pdu -> discard\n",
                          __func__, ctxt_id, seg_fi);
                return 0;
            }
            const uint32_t held = static_cast<uint32_t>(reassembleBlock->Length());
            // The sum is checked before anything is copied. When it is too long the whole SDU
            // goes, since leaving out one segment would put a hole in it.
            if (held + li > limit) {
                rlc_print(MW_MASK_ABN,
                          "%s] lcid=%d fi=%d exist_len=%d+new_len=%d > max=%d, SDU "
                          "dropped\n",
                          __func__, ctxt_id, seg_fi, held, li, limit);
                drop_reassembly("too long");
                return 0;
            }
            const uint32_t size = static_cast<uint32_t>(reassembleBlock->DataBlockSize());
            // With 2000 bytes held, 200 more to come and a block of 2152, 4 + 2000 + 200 = 2204
            // does not fit, so a new block of 2200 + 2052 = 4252 bytes is requested.
            if (4 + held + li > size) {
                const uint32_t grow = held + li + kReassemblyHeadroom;
                rlc_print(
                    RLC_MASK_RAS,
                    "%s] fi=%d 4+exist_len=%d+new_len=%d > reassembleBlock.data_block_size=%d "
                    "so re-alloc=%d\n",
                    __func__, seg_fi, held, li, size, grow);
                MwMsgBlock* bigger = MwMsgBlockPool::Instance()->Assign(
                    __func__, __LINE__, MDB_ALLOC, static_cast<int32_t>(grow), true);
                if (bigger == nullptr) {
                    // The SDU in progress stays as it is: the element can come again.
                    rlc_print(MW_MASK_ERR, "%s] tmp_reassembleBlock=NULL\n", __func__);
                    return -1;
                }
                // The held bytes are copied before the old block is released, and the member
                // changes only once the new block is complete.
                memcpy(bigger->wr_ptr(), reassembleBlock->rd_ptr(), held);
                bigger->wr_ptr(static_cast<int32_t>(held));
                reassembleBlock->Release(__func__, __LINE__);
                reassembleBlock = bigger;
            }
            memcpy(reassembleBlock->wr_ptr(), sdu_pos, li);
            reassembleBlock->wr_ptr(li);
            // Only the last segment triggers delivery. After a success reassembleBlock is null and
            // must not be used any more.
            if (seg_fi == 2 && deliver_reassembly(is_reest) != 0) {
                // Back to what was held before this element.
                reassembleBlock->wr_ptr(-static_cast<int32_t>(li));
                return -1;
            }
            return 0;
        }
    }
}

// ---- display ----

void RlcEntity::show_info(uint8_t indent_num, uint8_t detail) {
    show_info__entity(indent_num, detail);
}

void RlcEntity::show_info__entity(uint8_t indent_num, uint8_t detail) {
    const char* ind = indent_of(indent_num);
    mw_printf("%s -------------------------------------------\n", ind);
    mw_printf("%s lc_id[%d] \n", ind, ctxt_id);
    mw_printf("%s %7s %5s %13s %11s |%8s %8s %8s\n", ind, "suspend", "type", "reassemBlock",
              "tx_sdu.size", "tx_sdu+", "reest+", "sdu_snd-");
    mw_printf("%s %7d %5s %8p/%4d %11d |%3d/%4d %3d/%4d %3d/%4d\n", ind, is_suspend,
              get_rlc_entity_type(entity_type), static_cast<void*>(reassembleBlock),
              reassembleBlock != nullptr ? reassembleBlock->Length() : 0,
              static_cast<int>(tx_sdu_q.size), _stat_total_tx_sdu_rcv_cnt,
              static_cast<int>(_stat_total_tx_sdu_rcv_size), _stat_total_tx_sdu_reest_cnt,
              static_cast<int>(_stat_total_tx_sdu_reest_size), _stat_total_tx_sdu_snd_cnt,
              static_cast<int>(_stat_total_tx_sdu_snd_size));
    // Without detail only the summary is shown; otherwise a line follows for each queued SDU, in
    // queue order.
    if (!detail)
        return;
    int idx = 0;
    for (rlc_sdu_buff_t* sdu = tx_sdu_q.first(); sdu != nullptr; sdu = RlcSduQueue::next_of(sdu))
        show_info__sdu_buff(idx++, sdu, indent_num);
}

void RlcEntity::show_info__sdu_buff(int idx, rlc_sdu_buff_t* s, uint8_t indent_num) {
    // The distance between the two pointers is the number of bytes already sent, and the length
    // minus it is what remains.
    const int pos = static_cast<int>(s->sdu_pos - s->sdu);
    mw_printf(
        "%s tx_sdu[%d] [leng=%3d ack_leng=%3d sdu_pos=%3d remained_leng=%3d lcid=%2d "
        "eb_id=%2d sps_sn=%d rpt_t=0x%x]\n",
        indent_of(indent_num), idx, s->leng, s->ack_leng, pos, s->leng - pos, s->lc_id, s->eb_id,
        s->sps_sn, s->report_msg_type);
}

// Shows a single SDU with its addresses; unlike the queue listing it accepts null and says so.
void RlcEntity::show_rlc_ctxt_tx_sdu_elem(rlc_sdu_buff_t* s, uint8_t indent_num) {
    if (s == nullptr) {
        mw_printf("%s tx_sdu_p=NULL\n", indent_of(indent_num));
        return;
    }
    const int pos = static_cast<int>(s->sdu_pos - s->sdu);
    mw_printf(
        "%s tx_sdu [sps_sn=%d leng=%d ack_leng=%d sdu=%p sdu_pos=%p(offset=%d) "
        "remained_leng=%d lcid=%d]\n",
        indent_of(indent_num), s->sps_sn, s->leng, s->ack_leng, static_cast<void*>(s->sdu),
        static_cast<void*>(s->sdu_pos), pos, s->leng - pos, s->lc_id);
}
