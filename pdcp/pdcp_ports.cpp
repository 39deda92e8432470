/*
 * Makes sure a block is either delivered or released here, so callers give it up with the call.
 */
#include "pdcp_ports.h"

#include "mw_task.h"
#include "pdcp_print.h"

int pdcp_put_to(MwTask* task, MwMsgBlock* mblk, const char* who) {
    if (mblk == nullptr)
        return -1;
    if (task != nullptr && task->Put(mblk) >= 0)
        return 0;
    pdcp_print(MW_MASK_ERR, "%s] msgId=0x%x no receiver, dropped\n", who, mblk->GetMsgID());
    mblk->Release(__func__, __LINE__);
    return -1;
}
