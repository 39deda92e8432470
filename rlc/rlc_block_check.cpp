/*
 * Turns a missing block or parameter area into a red console line and a -1 the sender can stop on.
 */
#include "rlc_block_check.h"

#include "mw_print.h"
#include "rlc_print.h"

int __chk_mblk_null_f(MwMsgBlock* mblk, const char* caller) {
    if (mblk != nullptr)
        return 0;
    mw_printf(RLC_RED "%s] mblk err\n" RLC_COLOR_END, caller);
    return -1;
}

int __chk_mblk_param_null_f(MwMsgBlock* mblk, void* param, const char* caller) {
    if (param != nullptr)
        return 0;
    mw_printf(RLC_RED "%s] param err\n" RLC_COLOR_END, caller);
    // The block is given back here, so after -1 the caller must neither use nor release it. A
    // missing parameter without a block is still an error.
    if (mblk != nullptr)
        mblk->Release(caller, __LINE__);
    return -1;
}

int __chk_mblk_null(MwMsgBlock* mblk) {
    if (mblk != nullptr)
        return 0;
    mw_printf(RLC_RED "mblk err\n" RLC_COLOR_END);
    return -1;
}

int __chk_mblk_param_null(MwMsgBlock* mblk, void* param) {
    if (param != nullptr)
        return 0;
    mw_printf(RLC_RED "param err\n" RLC_COLOR_END);
    if (mblk != nullptr)
        mblk->Release(__func__, __LINE__);
    return -1;
}
