/*
 * Settles who owns a block: the task once its Put returns 0 or more, otherwise it is released
 * here, so callers must not touch it afterwards.
 */
#include "ddc_ports.h"

#include "ddc_print.h"
#include "mw_task.h"

int ddc_put_to(MwTask* task, MwMsgBlock* mblk, const char* who) {
    if (mblk == nullptr)
        return -1;
    if (task != nullptr && task->Put(mblk) >= 0)
        return 0;
    ddc_print(MW_MASK_ERR, "%s] msgId=0x%x no receiver, dropped\n", who, mblk->GetMsgID());
    mblk->Release(__func__, __LINE__);
    return -1;
}
