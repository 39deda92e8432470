/*
 * Finds a message id in a route table by linear search, and logs and releases messages that nobody
 * handles.
 */
#include "ddc_route.h"

#include "ddc_print.h"

const DdcRoute* ddc_route_of(const DdcRoute* table, size_t n, uint16_t id) {
    // With n at 0 the table is not read, so a null table is allowed.
    for (size_t i = 0; i < n; i++) {
        if (table[i].id == id)
            return &table[i];
    }
    return nullptr;
}

void ddc_route_release(const DdcRoute* table, size_t n, MwMsgBlock* mblk, const char* who) {
    if (mblk == nullptr)
        return;
    const DdcRoute* r = ddc_route_of(table, n, mblk->GetMsgID());
    if (r != nullptr)
        ddc_print(MW_MASK_ABN, "%s] %s msgId=0x%x not handled\n", who, r->name, mblk->GetMsgID());
    else
        ddc_print(MW_MASK_ABN, "%s] msgId=0x%x\n", "ReceiveHandler", mblk->GetMsgID());
    mblk->Release(__func__, __LINE__);
}
