// Fixtures of the PDCP tests: recording stand-ins for the RLC, RRC and DDC tasks, a capture of
// the text the layer prints, and builders of the blocks those layers send to PDCP.
#pragma once

#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

#include "mw_msg_block.h"
#include "mw_task.h"
#include "pdcp_msg.h"
#include "pdcp_task.h"
#include "pdcp_upper_msg.h"
#include "rlc_msg.h"

// A task with a queue and no thread: it keeps every block it is given.
class PdcpRecordingTask : public MwTask {
public:
    PdcpRecordingTask() : MwTask(MW_STYLE_QUEUE) {}
    ~PdcpRecordingTask() override { Drain(); }
    // Takes every kept block, oldest first; the caller releases them.
    std::vector<MwMsgBlock*> TakeAll();
    int Drain();
    // Waits (at most ms) for one more block to be put: 0, or -1 on time-out.
    int WaitForPut(int ms) { return _semaphore.TakeTimed(ms); }
};

// Text printed through the middleware while the capture lives.
class PdcpOutputCapture {
public:
    PdcpOutputCapture();
    ~PdcpOutputCapture();
    std::string Text();
    bool Contains(const std::string& s) { return Text().find(s) != std::string::npos; }
};

// Free message and heap-buffer blocks, to check that a test gives back what it took.
struct PdcpPoolCounts {
    uint32_t msgBlocks;
    uint32_t allocData;
    static PdcpPoolCounts Now();
};

// One block a neighbour received: its id, record bytes and data.
struct PdcpSent {
    uint16_t id;
    std::vector<uint8_t> param;
    std::vector<uint8_t> data;
    template <typename T>
    T rec() const {
        T t{};
        EXPECT_GE(param.size(), sizeof(T)) << "record of 0x" << std::hex << id;
        memcpy(&t, param.data(), param.size() < sizeof(T) ? param.size() : sizeof(T));
        return t;
    }
};

// A fresh PDCP task wired to recording neighbours; at the end every block is back in its pool
// and the reorder allocator holds nothing.
class PdcpTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // A block with data behind headroom bytes of room, message id id and record rec.
    template <typename T>
    static MwMsgBlock* Block(uint16_t id, const T& rec, const std::vector<uint8_t>& data,
                             uint32_t headroom = 4) {
        MwMsgBlock* mblk = MakeBlock(id, data, headroom, sizeof(T));
        memcpy(mblk->GetParam(), &rec, sizeof(T));
        return mblk;
    }
    static MwMsgBlock* MakeBlock(uint16_t id, const std::vector<uint8_t>& data, uint32_t headroom,
                                 size_t param_size);
    // Puts the block to the task and serves every queued message.
    void Send(MwMsgBlock* mblk);
    template <typename T>
    void Send(uint16_t id, const T& rec, const std::vector<uint8_t>& data = {},
              uint32_t headroom = 4) {
        Send(Block(id, rec, data, headroom));
    }
    // What a recording neighbour holds, taken and released.
    static std::vector<PdcpSent> Took(PdcpRecordingTask& t);

    // ---- requests of the neighbours ----
    // RRC's configuration of a bearer: the answer's result.
    uint32_t Config(uint16_t rnti, uint8_t lc_id, uint8_t rlc_mode, int8_t eb_id, uint8_t rb_id = 0,
                    uint32_t discard = 0);
    // The signalling bearer (lc 1), the device data bearer (lc 3, AM or UM) and the meters' one.
    void DefaultDevice(uint16_t rnti, uint8_t data_mode = 2);
    // A request of form (rnti, link): the answer's result, or -1 when none came.
    int LinkReq(uint16_t id, uint16_t rnti, uint8_t link = 0);
    void SendDdc(uint16_t rnti, int8_t eb_id, const std::vector<uint8_t>& sdu,
                 uint16_t report = 0x501, uint8_t svc_id = 7, uint32_t headroom = 4);
    void SendRrcPdu(uint16_t rnti, uint8_t rb_id, const std::vector<uint8_t>& pdu,
                    uint16_t report = 0x405, uint16_t data_offset = 4);
    void SendPduInd(uint16_t rnti, uint8_t lc_id, const std::vector<uint8_t>& pdu,
                    uint8_t is_reest = 0);
    // RLC's confirmation of sn; one that gives up (result not 0) says whether the PDU never
    // went to the air.
    void SendPduCnf(uint16_t rnti, uint8_t lc_id, uint8_t sn, uint8_t result = 0,
                    uint8_t never_sent = 1);

    PdcpEntity* Entity(uint16_t rnti, uint8_t lc);
    static std::vector<uint8_t> Bytes(size_t n, uint8_t first);

    Pdcp* pdcp_ = nullptr;
    PdcpRecordingTask rlc_;
    PdcpRecordingTask rrc_;
    PdcpRecordingTask ddc_;
    PdcpPoolCounts start_{};
};
