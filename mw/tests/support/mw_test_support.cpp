// Fixtures shared by the middleware tests.
#include "mw_test_support.h"

#include <ostream>

// The pools are read one after another, not at one instant, so the counts are exact only while no
// other thread takes or releases blocks.
PoolCounts PoolCounts::Now() {
    PoolCounts c{};
    MwMsgBlockPool* pool = MwMsgBlockPool::Instance();
    c.msgBlocks = pool->FreeMsgBlocks();
    for (int t = 0; t < MDB_MAX; t++)
        c.data[t] = pool->FreeDataBlocks(t);
    return c;
}

bool PoolCounts::operator==(const PoolCounts& o) const {
    if (msgBlocks != o.msgBlocks)
        return false;
    for (int t = 0; t < MDB_MAX; t++) {
        if (data[t] != o.data[t])
            return false;
    }
    return true;
}

// gtest prints a failed comparison with this, such as "msg=8 d0=4 d1=2".
std::ostream& operator<<(std::ostream& os, const PoolCounts& c) {
    os << "msg=" << c.msgBlocks;
    for (int t = 0; t < MDB_MAX; t++)
        os << " d" << t << "=" << c.data[t];
    return os;
}

// Getq returns a negative value once the queue is empty, which ends the loop; blocks arriving
// meanwhile are taken too.
std::vector<MwMsgBlock*> RecordingTask::TakeAll() {
    std::vector<MwMsgBlock*> out;
    MwMsgBlock* mb = nullptr;
    while (Getq(mb) >= 0)
        out.push_back(mb);
    return out;
}

int RecordingTask::Drain() {
    int n = 0;
    for (MwMsgBlock* mb : TakeAll()) {
        mb->Release();
        n++;
    }
    return n;
}
