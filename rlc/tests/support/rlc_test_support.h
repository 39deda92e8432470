// Fixtures of the RLC tests: recording stand-ins for the MAC, PDCP and RRC tasks, a capture of
// the text the layer prints, and helpers that build contexts and blocks.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mw_block_pool.h"
#include "mw_msg_block.h"
#include "mw_mutex.h"
#include "mw_task.h"
#include "rlc.h"
#include "rlc_rnti_context.h"

// A task with a queue and no thread: it keeps every block it is given.
class RlcRecordingTask : public MwTask {
public:
    RlcRecordingTask() : MwTask(MW_STYLE_QUEUE) {}
    ~RlcRecordingTask() override { Drain(); }
    // Takes every kept block, oldest first; the caller releases them.
    std::vector<MwMsgBlock*> TakeAll();
    int Drain();
    uint32_t Count();
    // Waits (at most ms) for one more block to be put: 0, or -1 on time-out.
    int WaitForPut(int ms) { return _semaphore.TakeTimed(ms); }
};

// Text printed through the middleware while the capture lives.
class RlcOutputCapture {
public:
    RlcOutputCapture();
    ~RlcOutputCapture();
    std::string Text();
    bool Contains(const std::string& s) { return Text().find(s) != std::string::npos; }
    void Clear();
};

// Every free message block but keep taken, until released: the pool as a busy stack leaves it.
class RlcBlockHoard {
public:
    explicit RlcBlockHoard(size_t keep);
    ~RlcBlockHoard() { Free(); }
    void Free();

private:
    std::vector<MwMsgBlock*> held_;
};

// Free message and heap-buffer blocks, to check that a test gives back what it took.
struct RlcPoolCounts {
    uint32_t msgBlocks;
    uint32_t allocData;
    static RlcPoolCounts Now();
    bool operator==(const RlcPoolCounts& o) const {
        return msgBlocks == o.msgBlocks && allocData == o.allocData;
    }
};

// A fresh RLC task wired to recording neighbours; at the end every block is back in its pool.
class RlcTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // A listed context for (rnti, link).
    RlcRntiContext* AddContext(uint16_t rnti, uint8_t link = 0);
    // Creates the buffer status of lcid (0-4) wired to its group.
    RlcLcidBufferStat* AddBuffStat(RlcRntiContext* ctxt, uint8_t lcid);
    // Puts entity on lcid of ctxt (with buffer status for lcid 0-4).
    template <typename E>
    E* AddEntity(RlcRntiContext* ctxt, uint8_t lcid, uint8_t type) {
        E* e = new E();
        e->rntiInstance = ctxt;
        e->ctxt_id = lcid;
        e->entity_type = type;
        ctxt->entity[lcid] = e;
        if (lcid < RLC_MAX_BUFF_STAT_LCID)
            e->buf_stat = AddBuffStat(ctxt, lcid);
        return e;
    }
    // A block with data (and an optional record of size param_size) and message id id.
    static MwMsgBlock* MakeBlock(const std::vector<uint8_t>& data, uint16_t id = 0,
                                 int32_t param_size = 0);
    // Every group of ctxt holds the sum of its channels.
    static void ExpectGroupSums(RlcRntiContext* ctxt);
    // The MAC PDU of one on-demand grant of ctxt through the MAC's entry point; checks that
    // nothing is written past the grant and that the group sums still hold.
    std::vector<uint8_t> GrantOf(RlcRntiContext* ctxt, uint16_t tb_size,
                                 uint32_t* remained = nullptr);
    static std::vector<uint8_t> Cat(std::vector<uint8_t> a, const std::vector<uint8_t>& b);
    // Walks the timer service n ticks in the test's thread.
    static void Ticks(int n);
    // Serves every block queued to the task; the number served.
    int ServeAll();

public:
    static std::vector<uint8_t> DataOf(MwMsgBlock* mblk);
    static std::vector<uint8_t> Bytes(size_t n, uint8_t first);

protected:
    Rlc* rlc_ = nullptr;
    RlcRecordingTask mac_;
    RlcRecordingTask pdcp_;
    RlcRecordingTask rrc_;
    MwMutex phy_mutex_;
    RlcPoolCounts start_{};
};
