// The block checks the senders of every layer use after taking a block and giving it a
// parameter area.
#pragma once

#include "mw_msg_block.h"

// 0 when mblk is not null; else prints "<caller>] mblk err" in red and returns -1.
int __chk_mblk_null_f(MwMsgBlock* mblk, const char* caller);
// 0 when param is not null; else prints "<caller>] param err" in red, releases mblk, -1.
int __chk_mblk_param_null_f(MwMsgBlock* mblk, void* param, const char* caller);
int __chk_mblk_null(MwMsgBlock* mblk);
int __chk_mblk_param_null(MwMsgBlock* mblk, void* param);
