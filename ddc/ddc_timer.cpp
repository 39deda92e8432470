#include "ddc_timer.h"

#include "ddc_msg.h"
#include "ddc_route.h"

namespace {

const DdcRoute kRoutes[] = {
    {DDC_TIMER_T3402, "T3402"},       {DDC_TIMER_T3410, "T3410"},
    {DDC_TIMER_T3411, "T3411"},       {DDC_TIMER_T3450, "T3450"},
    {DDC_TIMER_T3451, "T3451"},       {DDC_TIMER_T_CA_SETUP, "T_CA_SETUP"},
    {DDC_TIMER_T_ECHO, "T_ECHO"},     {DDC_TIMER_T_SVC_ECHO, "T_SVC_ECHO"},
    {DDC_TIMER_EST_CNF, "T_EST_CNF"}, {DDC_TIMER_TIME_LINE, "TIME_LINE"},
};

}  // namespace

void DdcTimer::ReceiveHandler(MwMsgBlock* mblk) {
    if (mblk == nullptr)
        return;
    if (mblk->GetMsgID() == DDC_TIMER_IGNORED) {
        mblk->Release(__func__, __LINE__);
        return;
    }
    if (mblk->GetMsgID() == DDC_TIMER_TIME_LINE) {
        // An expiry of a period timer since stopped is not the report's.
        if (tl_stat_timer != nullptr &&
            reinterpret_cast<const MwTimerData*>(mblk->rd_ptr()) == tl_stat_timer)
            rcv_timeout_time_line_stat();
        mblk->Release(__func__, __LINE__);
        return;
    }
    ddc_route_release(kRoutes, sizeof(kRoutes) / sizeof(kRoutes[0]), mblk, "DdcTimer");
}
