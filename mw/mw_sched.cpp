// Process scheduling.
#include "mw_sched.h"

#include <sched.h>

#include "mw_print.h"

int MwSetProcessScheduler(int policy, int priority) {
    int old_policy = sched_getscheduler(0);
    sched_param old_param{};
    sched_getparam(0, &old_param);

    sched_param param{};
    param.sched_priority = sched_get_priority_min(SCHED_FIFO);
    int ret = sched_setscheduler(0, policy, &param);
    if (ret == 0) {
        param.sched_priority = priority;
        ret = sched_setscheduler(0, policy, &param);
        // The first call has already switched the policy, so a refused priority puts the saved
        // policy and parameters back. The result of that call is not kept: ret still reports the
        // refusal.
        if (ret != 0 && old_policy >= 0)
            sched_setscheduler(0, old_policy, &old_param);
    }
    if (ret != 0) {
        mw_printf("sched_setscheduler failure ret=%d\n", ret);
        return -1;
    }
    return 0;
}
