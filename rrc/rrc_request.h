// The blocks the RRC sends to its neighbours and the records it reads from the blocks it is
// given.
#pragma once

#include <stdint.h>
#include <string.h>

#include "mw_block_pool.h"
#include "mw_msg_block.h"
#include "rrc_print.h"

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
