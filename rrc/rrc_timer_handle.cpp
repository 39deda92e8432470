/*
 * Lets a timer's owner drop its handle, and an expiry's handler read the timer record in place
 * from the block.
 */
#include "rrc_timer_handle.h"

#include "mw_msg_block.h"
#include "mw_timer.h"

unsigned rrc_handle_of(const MwTimerData* t) {
    return static_cast<unsigned>(reinterpret_cast<uintptr_t>(t));
}

int rrc_release_timer(MwTimerData*& handle) {
    if (handle == nullptr)
        return -1;
    const int expired = handle->GetIsTimeout() ? 1 : 0;
    if (!expired)
        MwTimer::Instance()->StopTimer(handle);
    // The handle is the owner's own variable, taken by reference, so a second call finds null and
    // returns -1.
    handle = nullptr;
    return expired;
}

const MwTimerData* rrc_timer_record(MwMsgBlock* mblk) {
    if (mblk->rd_ptr() == nullptr || mblk->Length() != static_cast<int32_t>(sizeof(MwTimerData)))
        return nullptr;
    return reinterpret_cast<const MwTimerData*>(mblk->rd_ptr());
}

const MwTimerData* rrc_timer_of(MwMsgBlock* mblk) {
    const MwTimerData* t = rrc_timer_record(mblk);
    return t != nullptr && t->GetParam().num >= 1 ? t : nullptr;
}
