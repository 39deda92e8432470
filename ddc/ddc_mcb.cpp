/*
 * Logs a message's id and gives its block back, except for id 1; a null block is ignored.
 */
#include "ddc_mcb.h"

#include "ddc_print.h"

void DdcMcb::ReceiveHandler(MwMsgBlock* mblk) {
    if (mblk == nullptr)
        return;
    const uint16_t id = mblk->GetMsgID();
    ddc_print(MW_MASK_ABN, "%s] msgId=0x%x\n", __func__, id);
    if (id != 1)
        mblk->Release(__func__, __LINE__);
}
