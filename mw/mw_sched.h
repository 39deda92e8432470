// Process scheduling.
#pragma once

// Sets the scheduling policy (first at the policy's lowest priority, then at priority). 0, or -1
// after "sched_setscheduler failure ret=%d\n" when refused (the process is left as it was).
int MwSetProcessScheduler(int policy, int priority);
