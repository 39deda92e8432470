// A neighbour task of the RLC benchmarks: it keeps what it is given until drained.
#pragma once

#include "mw_msg_block.h"
#include "mw_task.h"

class SinkTask : public MwTask {
public:
    SinkTask() : MwTask(MW_STYLE_QUEUE) {}
    ~SinkTask() override { Drain(); }
    void Drain() {
        MwMsgBlock* mb = nullptr;
        while (Getq(mb) >= 0 && mb != nullptr) {
            mb->Release();
            mb = nullptr;
        }
        while (TryTakeSemaphore() == 0) {
        }
    }
    int TryTakeSemaphore() { return _semaphore.TryTake(); }
};
