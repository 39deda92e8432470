// The record a message carries in its parameter area, checked for size before it is read.
#pragma once

#include "ddc_print.h"
#include "mw_msg_block.h"

// The record of mblk when it holds one of T's size, else null after "param err".
template <typename T>
T* ddc_record_of(MwMsgBlock* mblk, const char* func) {
    T* r = static_cast<T*>(mblk->GetParam());
    if (r == nullptr || mblk->GetParamSize() < static_cast<int32_t>(sizeof(T))) {
        ddc_print(MW_MASK_ERR, DDC_RED "%s] param err\n" DDC_COLOR_END, func);
        return nullptr;
    }
    return r;
}
