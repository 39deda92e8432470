/*
 * Delivers a block to a task's queue or drops it with a log line, so the caller has given the
 * block up either way.
 */
#include "rrc_ports.h"

#include "mw_msg_block.h"
#include "mw_task.h"
#include "rrc_print.h"

int rrc_put_to(MwTask* task, MwMsgBlock* mblk, const char* who) {
    if (mblk == nullptr)
        return -1;
    if (task != nullptr && task->Put(mblk) >= 0)
        return 0;
    // The id is read for the log before Release, after which the block must not be touched.
    mw_print(RRC_PRINT_BLK, MW_MASK_ERR, "%s] msgId=0x%x no receiver, dropped\n", who,
             mblk->GetMsgID());
    mblk->Release(__func__, __LINE__);
    return -1;
}
