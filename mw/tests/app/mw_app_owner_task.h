// A task with a queue that nobody serves: timer expiries stay in its queue for the test to take.
#pragma once

#include "mw_msg_block.h"
#include "mw_task.h"

class Owner : public MwTask {
public:
    Owner() : MwTask(MW_STYLE_QUEUE) {}
    // The oldest queued block, or null; the caller releases it.
    MwMsgBlock* Take() {
        MwMsgBlock* mb = nullptr;
        return Getq(mb) >= 0 ? mb : nullptr;
    }
};
