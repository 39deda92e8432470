// Reading the parameter record of a queued message: only when the block carries one of the
// record's full size.
#pragma once

#include "mw_msg_block.h"
#include "rlc_print.h"

// The block's record of type T, or null (traced) when it is missing or too short.
template <typename T>
T* rlc_record_of(MwMsgBlock* mblk, const char* func) {
    void* p = mblk->GetParam();
    if (p == nullptr || mblk->GetParamSize() < static_cast<int32_t>(sizeof(T))) {
        rlc_print(MW_MASK_ERR, "%s] msgId=0x%x without its record\n", func, mblk->GetMsgID());
        return nullptr;
    }
    return static_cast<T*>(p);
}
