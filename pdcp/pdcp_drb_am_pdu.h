// PdcpDrbAmPDU: the SDUs from DDC that an AM entity parks while its send window is closed, in
// arrival order. Each block keeps DDC's request record until it leaves the list. Every SDU in
// the list is counted in the time line's parked counter.
#pragma once

#include <stdint.h>

#include "mw_msg_block.h"
#include "mw_queue.h"

struct PdcpDrbAmPDUItem : QueueElem {
    PdcpDrbAmPDUItem() {
        prev = next = nullptr;
        key = 0;
        base = nullptr;
    }
    MwMsgBlock* mblk = nullptr;
};

class PdcpDrbAmPDU {
public:
    PdcpDrbAmPDU() = default;
    ~PdcpDrbAmPDU() { clear(); }
    PdcpDrbAmPDU(const PdcpDrbAmPDU&) = delete;
    PdcpDrbAmPDU& operator=(const PdcpDrbAmPDU&) = delete;

    // Appends mblk: 0, or -1 when no item could be had (the caller still owns the block).
    int putItem(MwMsgBlock* mblk);
    // The first parked block, or null.
    MwMsgBlock* getItem();
    uint32_t getCount();
    // Answers every parked SDU to DDC as removed (result 14) and empties the list.
    void clear();
    void show();

private:
    MwQueue<PdcpDrbAmPDUItem> m_queue;
};
