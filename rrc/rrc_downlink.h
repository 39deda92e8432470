// The blocks of downlink air messages: encoded from bit 0 into a heap buffer of a fixed size,
// for PDCP's signalling bearer (4 bytes of headroom, RRC_PDCP_PDU_REQ) or for RLC's common
// channel (no headroom, RRC_RLC_PDU_REQ), with their request records filled.
#pragma once

#include <stdint.h>
#include <string.h>

#include "mw_block_pool.h"
#include "mw_msg_block.h"
#include "pdcp_msg.h"
#include "rlc_msg.h"
#include "rrc_messages.h"
#include "rrc_print.h"

#define RRC_DL_RED "\033[1;31m"
#define RRC_DL_RESET "\033[0m"

constexpr int32_t RRC_PDCP_HEADROOM_BYTES = 4;

// A block of size bytes with its data zeroed and room for a record R; null ("mblk err" or
// "param err" with func) when none could be had.
template <typename R>
MwMsgBlock* rrc_dl_block(int32_t size, R** rec, const char* func) {
    MwMsgBlock* mblk = MwMsgBlockPool::Instance()->Assign(func, __LINE__, MDB_ALLOC, size, true);
    if (mblk == nullptr || mblk->wr_ptr() == nullptr) {
        mw_print(RRC_PRINT_BLK, MW_MASK_ERR, "%s] mblk err\n", func);
        if (mblk != nullptr)
            mblk->Release(func, __LINE__);
        return nullptr;
    }
    *rec = static_cast<R*>(mblk->AllocParam(static_cast<int32_t>(sizeof(R)), func, __LINE__));
    if (*rec == nullptr) {
        mw_print(RRC_PRINT_BLK, MW_MASK_ERR, "%s] param err\n", func);
        mblk->Release(func, __LINE__);
        return nullptr;
    }
    memset(*rec, 0, sizeof(R));
    memset(mblk->wr_ptr(), 0, static_cast<size_t>(size));
    return mblk;
}

// msg encoded at the block's write pointer within room bytes: its byte length, or -1 after the
// red over_line (func, the length or room + 1, room) when it does not fit.
template <typename M>
int rrc_dl_encode(M& msg, MwMsgBlock* mblk, int32_t room, const char* over_line, const char* func) {
    const int bits = rrc_encode_pdu(msg, mblk->wr_ptr(), static_cast<size_t>(room));
    const int len = bits < 0 ? room + 1 : rrc_pdu_length(bits);
    if (bits < 0 || len > room) {
        mw_print(RRC_PRINT_BLK, MW_MASK_ERR, over_line, func, len, room);
        return -1;
    }
    mblk->wr_ptr(len);
    return len;
}

// msg encoded after headroom bytes of a block of size bytes with room for a record R: the block
// (the PDU between its read and write pointers), or null when it could not be built (logged;
// nothing left allocated).
template <typename R, typename M>
MwMsgBlock* rrc_dl_pdu(M& msg, int32_t size, int32_t headroom, R** rec, const char* over_line,
                       const char* func) {
    MwMsgBlock* mblk = rrc_dl_block(size, rec, func);
    if (mblk == nullptr)
        return nullptr;
    mblk->wr_ptr(headroom);
    mblk->rd_ptr(headroom);
    if (rrc_dl_encode(msg, mblk, size - headroom, over_line, func) < 0) {
        mblk->Release(func, __LINE__);
        return nullptr;
    }
    return mblk;
}

// msg for the signalling bearer of rnti through PDCP (4 bytes of headroom).
template <typename M>
MwMsgBlock* rrc_dcch_pdu(M& msg, int32_t size, uint16_t rnti, uint16_t report_type,
                         const char* over_line, const char* func) {
    rrc_pdcp_pdu_req_t* req = nullptr;
    MwMsgBlock* mblk = rrc_dl_pdu(msg, size, RRC_PDCP_HEADROOM_BYTES, &req, over_line, func);
    if (mblk == nullptr)
        return nullptr;
    req->rnti = rnti;
    req->link = 0;
    req->rb_id = 1;
    req->report_msg_type = report_type;
    req->data_leng = static_cast<uint16_t>(mblk->Length());
    req->data_offset = RRC_PDCP_HEADROOM_BYTES;
    mblk->SetMsgID(RRC_PDCP_PDU_REQ);
    return mblk;
}

// msg for the common channel of rnti through RLC (no headroom).
template <typename M>
MwMsgBlock* rrc_ccch_pdu(M& msg, int32_t size, uint16_t rnti, uint16_t report_type,
                         const char* over_line, const char* func) {
    rrc_rlc_pdu_req_t* req = nullptr;
    MwMsgBlock* mblk = rrc_dl_pdu(msg, size, 0, &req, over_line, func);
    if (mblk == nullptr)
        return nullptr;
    req->rnti = rnti;
    req->link = 0;
    req->lc_id = 0;
    req->pdu_leng = mblk->Length();
    req->report_msg_type = report_type;
    mblk->SetMsgID(RRC_RLC_PDU_REQ);
    return mblk;
}

// Report types of downlink messages: 0x400 plus the message's index, handed back by RLC in
// its delivery confirmation.
enum rrc_report_msg_t : uint16_t {
    T_RRC_none = 0x400,
    T_RRC_rrcConnectionConfiguration = 0x401,
    T_RRC_rrcMeterRegisterResponse = 0x405,
    T_RRC_rrcMeterRegisterReject = 0x406,
    T_RRC_rrcConnectionRelease_reestablish = 0x40B,
    T_RRC_rrcConnectionRelease_release = 0x40C,
    T_RRC_rrcConnectionReject = 0x40D,
    T_RRC_rrcDeviceReleaseCommand = 0x411,
};
