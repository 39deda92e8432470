/*
 * Releases each message handed to it, first reporting an id other than 1.
 */
#include "pdcp_timer.h"

#include "pdcp_print.h"

void PdcpTimer::ReceiveHandler(MwMsgBlock* msgBlock) {
    if (msgBlock->GetMsgID() != 1)
        pdcp_print(MW_MASK_ABN, "%s] msgId=0x%x\n", __func__, msgBlock->GetMsgID());
    msgBlock->Release(__func__, __LINE__);
}
