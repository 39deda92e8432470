// Message-block pool and message queue: the allocation and hand-over paths every layer runs
// per message.
#include <benchmark/benchmark.h>

#include <vector>

#include "bench_use.h"
#include "mw_block_pool.h"
#include "mw_msg_block.h"
#include "mw_msg_queue.h"
#include "mw_task.h"

namespace {

// A buffer kind and the size asked for (MDB_ALLOC only).
struct Kind {
    int type;
    int32_t size;
};
const Kind kKinds[] = {
    {MDB_128, 0},    {MDB_1024, 0},     {MDB_2048, 0}, {MDB_4096, 0},
    {MDB_ALLOC, 64}, {MDB_ALLOC, 1500}, {MDB_ALLOC, 0}};  // the last: a descriptor without buffer

// A task with a queue and no thread; Service takes one block, as the task's thread does after
// each wake-up.
class LoopTask : public MwTask {
public:
    LoopTask() : MwTask(MW_STYLE_QUEUE) {}
    int Service() override { return Getq(taken); }
    MwMsgBlock* taken = nullptr;
};

}  // namespace

// Assign then Release of one block of each buffer kind, the pool otherwise idle.
void BM_PoolAssignRelease(benchmark::State& state) {
    const Kind& k = kKinds[state.range(0)];
    MwMsgBlockPool* pool = MwMsgBlockPool::Instance();
    for (auto _ : state) {
        MwMsgBlock* mb = pool->Assign(__func__, __LINE__, k.type, k.size, true);
        bench_use(mb);
        pool->Release(mb);
    }
}
BENCHMARK(BM_PoolAssignRelease)->DenseRange(0, 6)->ArgName("kind");

// Assign then Release of a heap-buffer block while range(0) other blocks are held.
void BM_PoolAssignReleaseBusy(benchmark::State& state) {
    MwMsgBlockPool* pool = MwMsgBlockPool::Instance();
    std::vector<MwMsgBlock*> held;
    for (int64_t i = 0; i < state.range(0); i++)
        held.push_back(pool->Assign(__func__, __LINE__, MDB_ALLOC, 0, false));
    for (auto _ : state) {
        MwMsgBlock* mb = pool->Assign(__func__, __LINE__, MDB_ALLOC, 256, true);
        bench_use(mb);
        pool->Release(mb);
    }
    for (MwMsgBlock* mb : held)
        pool->Release(mb);
}
BENCHMARK(BM_PoolAssignReleaseBusy)->Arg(256)->Arg(2048);

// Duplicate of a block (a chain of range(0) blocks) and release of the copy.
void BM_PoolDuplicateRelease(benchmark::State& state) {
    MwMsgBlock* head = MwMsgBlock::Assign(__func__, __LINE__, MDB_1024);
    for (int64_t i = 1; i < state.range(0); i++)
        head->SetLastCont(MwMsgBlock::Assign(__func__, __LINE__, MDB_1024));
    for (auto _ : state) {
        MwMsgBlock* copy = head->Duplicate();
        bench_use(copy);
        copy->Release();
    }
    head->Release();
}
BENCHMARK(BM_PoolDuplicateRelease)->Arg(1)->Arg(4);

// Put of a block to a task, the wake-up, and Service taking it back out of the task's queue.
void BM_TaskPutServiceRoundTrip(benchmark::State& state) {
    LoopTask task;
    MwMsgBlock* mb = MwMsgBlock::Assign(__func__, __LINE__, MDB_128);
    mb->wr_ptr(32);
    for (auto _ : state) {
        task.Put(mb);
        task.TakeSemaphore();
        task.Service();
        mb = task.taken;
    }
    mb->Release();
}
BENCHMARK(BM_TaskPutServiceRoundTrip);

// enqueue_tail and dequeue_head of one block on a queue already holding range(0) blocks.
void BM_MsgQueueEnqueueDequeue(benchmark::State& state) {
    MwMsgQueue q;
    for (int64_t i = 0; i < state.range(0); i++)
        q.enqueue_tail(MwMsgBlock::Assign(__func__, __LINE__, MDB_128));
    MwMsgBlock* mb = MwMsgBlock::Assign(__func__, __LINE__, MDB_128);
    for (auto _ : state) {
        q.enqueue_tail(mb);
        q.dequeue_head(mb);
    }
    mb->Release();
    q.flush();
}
BENCHMARK(BM_MsgQueueEnqueueDequeue)->Arg(0)->Arg(1000);
