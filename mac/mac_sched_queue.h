// The gateway MAC's two FIFO queues of devices with work, one per direction. The per-slot
// schedulers walk them in order and move the devices they served to the tail, so every device
// with work takes its turn. Used only on the PHY thread
// or by a caller holding the PHY mutex; there is no lock of its own.
#pragma once

#include <stdint.h>

#include "mac_context_pool.h"
#include "mw_queue.h"

enum MacSchedIndex : int {
    MAC_SCH_DL = 0,
    MAC_SCH_UL = 1,
};

// A device standing in a scheduling queue.
struct SR_QueueElem : public QueueElem {
    uint16_t rnti;
    uint8_t link;
    uint8_t lcid;

    // A new element from the booked allocator, or null; freed by whoever unlinks it.
    static SR_QueueElem* Alloc(uint16_t rnti, uint8_t link, uint8_t lcid);
    static void Free(SR_QueueElem* e);
};

class MacSchedQueues {
public:
    // pool: the contexts of the devices; must outlive the queues.
    explicit MacSchedQueues(MacContextPool* pool);
    ~MacSchedQueues();
    MacSchedQueues(const MacSchedQueues&) = delete;
    MacSchedQueues& operator=(const MacSchedQueues&) = delete;

    // Queues the device for sch_index (0 downlink, 1 uplink) with size bytes to move: 0, or -1
    // for an RNTI without context or common part, a suspended link or device, or no memory.
    int AppendScheduling(int sch_index, uint16_t rnti, int32_t size);
    // Clears that direction's ARQ and takes the device out of that queue: 0, or -1 for an RNTI
    // without context.
    int RemoveScheduling(int sch_index, uint16_t rnti);
    // The element of rnti in a queue, or null.
    SR_QueueElem* Find(int sch_index, uint16_t rnti);
    // Moves the n elements served in a walk of q behind every device still waiting, in the
    // order they were served, so that the next walk starts with those not served.
    static void ToTail(MwQueue<SR_QueueElem>& q, SR_QueueElem* const* served, int n);

    MwQueue<SR_QueueElem> ul_sr_q;
    MwQueue<SR_QueueElem> dl_sr_q;

private:
    MacContextPool* pool_;
};
