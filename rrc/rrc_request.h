// The blocks the RRC sends to its neighbours and the records it reads from the blocks it is
// given.
#pragma once

#include <stdint.h>
#include <string.h>

#include "mw_block_pool.h"
#include "mw_msg_block.h"
#include "rrc_messages.h"
#include "rrc_ports.h"
#include "rrc_print.h"
#include "rrc_text.h"

// A block without data buffer carrying a zeroed record T in *mblk; null when no block or no
// parameter area could be had ("mblk err" or "param err" with func, nothing left allocated).
template <typename T>
T* rrc_new_request(MwMsgBlock** mblk, const char* func) {
    *mblk = MwMsgBlockPool::Instance()->Assign(func, __LINE__, MDB_ALLOC, 0, false);
    if (*mblk == nullptr) {
        mw_print(RRC_PRINT_BLK, MW_MASK_ERR, "%s] mblk err\n", func);
        return nullptr;
    }
    T* rec = static_cast<T*>((*mblk)->AllocParam(static_cast<int32_t>(sizeof(T)), func, __LINE__));
    if (rec == nullptr) {
        mw_print(RRC_PRINT_BLK, MW_MASK_ERR, "%s] param err\n", func);
        (*mblk)->Release(func, __LINE__);
        *mblk = nullptr;
        return nullptr;
    }
    memset(rec, 0, sizeof(T));
    return rec;
}

// A request naming one device link: rnti and link filled, the id set.
template <typename T>
T* rrc_link_request(MwMsgBlock** mblk, uint16_t rnti, uint8_t link, uint16_t id, const char* func) {
    T* req = rrc_new_request<T>(mblk, func);
    if (req == nullptr)
        return nullptr;
    req->rnti = rnti;
    req->link = link;
    (*mblk)->SetMsgID(id);
    return req;
}

// Sends task a request T naming one device link, logged with line (given the C-RNTI and the
// link's text, which it may leave out): 0, or -1 when nothing was sent.
template <typename T>
int rrc_send_link_request(MwTask* task, uint16_t id, uint16_t rnti, uint8_t link, int32_t mask,
                          const char* line, const char* func) {
    MwMsgBlock* mblk = nullptr;
    if (rrc_link_request<T>(&mblk, rnti, link, id, func) == nullptr)
        return -1;
    mw_print(RRC_PRINT_BLK, mask, line, rnti, get_rrc_link(link));
    return rrc_put_to(task, mblk, func);
}

// Sends task a message without record or data, logged with line: 0, or -1 when nothing was sent.
inline int rrc_send_bare(MwTask* task, uint16_t id, int32_t mask, const char* line,
                         const char* func) {
    MwMsgBlock* mblk = MwMsgBlockPool::Instance()->Assign(func, __LINE__, MDB_ALLOC, 0, false);
    if (mblk == nullptr) {
        mw_print(RRC_PRINT_BLK, MW_MASK_ERR, "%s] mblk err\n", func);
        return -1;
    }
    mblk->SetMsgID(id);
    mw_print(RRC_PRINT_BLK, mask, "%s", line);
    return rrc_put_to(task, mblk, func);
}

// The record T of a block, or null when its parameter area does not hold one.
template <typename T>
const T* rrc_record_of(MwMsgBlock* mblk) {
    if (mblk == nullptr || mblk->GetParam() == nullptr ||
        mblk->GetParamSize() < static_cast<int32_t>(sizeof(T)))
        return nullptr;
    return static_cast<const T*>(mblk->GetParam());
}

// As rrc_record_of, with a line naming func when the record is missing.
template <typename T>
const T* rrc_record_in(MwMsgBlock* mblk, const char* func) {
    const T* rec = rrc_record_of<T>(mblk);
    if (rec == nullptr)
        mw_print(RRC_PRINT_BLK, MW_MASK_ERR, "%s] no parameter record\n", func);
    return rec;
}

// Bytes of head room PDCP wants in front of an RRC PDU it is given.
constexpr int32_t RRC_PDCP_HEADROOM = 4;

// An air message in a block: a data buffer of size bytes, headroom bytes left free in front,
// msg encoded behind them (the write pointer past its last byte, *len its bytes) and a zeroed
// request Req. Null when no block could be had, or msg does not fit the buffer ("%s] size=%d
// max=%d" with func); nothing is left allocated then.
template <typename Req, typename M>
Req* rrc_pdu_request(MwMsgBlock** mblk, M& msg, int32_t size, int32_t headroom, int* len,
                     const char* func) {
    *mblk = MwMsgBlockPool::Instance()->Assign(func, __LINE__, MDB_ALLOC, size, true);
    Req* req = nullptr;
    if (*mblk != nullptr && (*mblk)->wr_ptr() != nullptr)
        req = static_cast<Req*>(
            (*mblk)->AllocParam(static_cast<int32_t>(sizeof(Req)), func, __LINE__));
    if (req == nullptr) {
        mw_print(RRC_PRINT_BLK, MW_MASK_ERR, "%s] mblk err\n", func);
        if (*mblk != nullptr)
            (*mblk)->Release(func, __LINE__);
        *mblk = nullptr;
        return nullptr;
    }
    memset(req, 0, sizeof(Req));
    memset((*mblk)->wr_ptr(), 0, static_cast<size_t>(size));
    (*mblk)->wr_ptr(headroom);
    (*mblk)->rd_ptr(headroom);
    const int bits = rrc_encode_pdu(msg, (*mblk)->wr_ptr(), static_cast<size_t>(size - headroom));
    if (bits < 0) {
        mw_print(RRC_PRINT_BLK, MW_MASK_ABN, "%s] size=%d max=%d\n", func, bits, size - headroom);
        (*mblk)->Release(func, __LINE__);
        *mblk = nullptr;
        return nullptr;
    }
    *len = rrc_pdu_length(bits);
    (*mblk)->wr_ptr(*len);
    return req;
}

// An air message for the signalling bearer, as PDCP takes it: rrc_pdu_request with PDCP's head
// room, and the request Req with rb_id 1, data_leng and data_offset filled (the caller names
// the device link and the report type).
template <typename Req, typename M>
Req* rrc_srb_pdu_request(MwMsgBlock** mblk, M& msg, int32_t size, const char* func) {
    int len = 0;
    Req* req = rrc_pdu_request<Req>(mblk, msg, size, RRC_PDCP_HEADROOM, &len, func);
    if (req == nullptr)
        return nullptr;
    req->rb_id = 1;
    req->data_leng = static_cast<uint16_t>(len);
    req->data_offset = RRC_PDCP_HEADROOM;
    return req;
}

#include "rrc.h"

template <typename T>
int Rrc::send_link(MwTask* task, uint16_t id, uint16_t rnti, uint8_t link, int32_t mask,
                   const char* line, const char* func) {
    MwMsgBlock* mblk = nullptr;
    if (rrc_link_request<T>(&mblk, rnti, link, id, func) == nullptr)
        return -1;
    mw_print(RRC_PRINT_BLK, mask, line, rnti, get_rrc_link(link));
    return send_to(task, mblk, func);
}
