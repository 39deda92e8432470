// PhyDumpTask (thread "DMP"): prints the lines the PHY thread hands over through the PHY log's
// ring and the sample dumps that the receive chains hand over in message blocks, so that
// printing never delays the PHY thread.
#pragma once

#include <stdint.h>

#include "mw_task.h"

class PhyDumpTask : public MwTask {
public:
    static PhyDumpTask* Instance();
    int Create() override;
    // Prints the PHY thread's lines waiting in the ring, then one queued dump, releasing its
    // block; -1 when the queue is empty.
    int Service() override;

private:
    PhyDumpTask() : MwTask(MW_STYLE_QUEUE) {}
};

// Hands a filled dump block (`handle` is the block) to the dump task; `size` counts 32-bit
// sample pairs, `dump_option` becomes the block's message id.
void PHY_DumpRsp(uintptr_t handle, int dump_option, int size);
