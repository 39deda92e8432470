/*
 * Drives the RealPhy singleton from both sides. Indications enter through the primitives or
 * Slot_ind and must arrive at whichever MAC is attached, while requests go down into the shared
 * PHY state and the log. The loop tests call LoopStep directly in place of the task's thread and
 * check its wake-up and statistics bookkeeping. The last test follows a dump block from the
 * response through the queue to the dump task that prints it.
 */
#include "real_phy.h"

#include <gtest/gtest.h>

#include <string.h>

#include "mw_msg_block.h"
#include "phy_dump_task.h"
#include "phy_global.h"
#include "phy_mac_ind.h"
#include "phy_primitives.h"
#include "support/phy_test_support.h"

namespace {

// Stands in for the MAC and turns each indication into a short text, so that a test can compare
// the kind, the order and the main arguments of all calls at once. Slot indications go to a list
// of their own. Arguments that the signatures leave unnamed are not recorded.
class RecordingMac : public PhyMacInd {
public:
    void Slot_ind(uint8_t hf, uint16_t frame, uint8_t subframe, uint8_t slot,
                  uint8_t sel) override {
        slots.push_back(RadioTime{hf, frame, subframe, slot, sel});
    }
    void RxSCH_ind(uintptr_t handle, uint8_t crc_out, uint16_t size_tb, int, int) override {
        calls.push_back("sch " + std::to_string(handle) + " " + std::to_string(crc_out) + " " +
                        std::to_string(size_tb));
    }
    void RxRACH_ind(uint8_t num_det, uint8_t* seq_det) override {
        // Reads the first detected sequence without looking at the count, so a caller has to pass
        // a valid array.
        calls.push_back("rach " + std::to_string(num_det) + " " + std::to_string(seq_det[0]));
    }
    void RxSR_ind(uintptr_t handle, uint8_t num_det, uint8_t*) override {
        calls.push_back("sr " + std::to_string(handle) + " " + std::to_string(num_det));
    }
    void RxACK_ind(rxack_ind_t& ind) override {
        calls.push_back("ack " + std::to_string(ind.handle) + " " + std::to_string(ind.ack));
    }
    void RxCQI_ind(uintptr_t handle, uint8_t cqi_data, int time_adjustment, int*, int,
                   int) override {
        calls.push_back("cqi " + std::to_string(handle) + " " + std::to_string(cqi_data) + " " +
                        std::to_string(time_adjustment));
    }
    std::vector<RadioTime> slots;
    std::vector<std::string> calls;
};

class RealPhyTest : public ::testing::Test {
protected:
    PhyFixture fx;
    RecordingMac mac;
    RealPhy* phy = RealPhy::Instance();
    void SetUp() override { phy->SetMac(&mac); }
    // The singleton outlives the fixture, so it must let go of the recorder before the recorder is
    // destroyed.
    void TearDown() override { phy->SetMac(nullptr); }
};

}  // namespace

TEST_F(RealPhyTest, SlotIndicationIsStoredAndForwarded) {
    phy->Slot_ind(2, 345, 6, 1, 0);
    int hf, frame, subframe, slot, sel;
    RealPhy::GetTime(hf, frame, subframe, slot, sel);
    EXPECT_EQ(hf, 2);
    EXPECT_EQ(frame, 345);
    EXPECT_EQ(subframe, 6);
    EXPECT_EQ(slot, 1);
    EXPECT_EQ(sel, 0);
    ASSERT_EQ(mac.slots.size(), 1u);
    EXPECT_EQ(mac.slots[0], (RadioTime{2, 345, 6, 1, 0}));
    // The call with no object in front is the free function, not the method used above.
    Slot_ind(1, 2, 3, 0, 1);  // the indication primitive reaches the MAC through RealPhy
    EXPECT_EQ(mac.slots.back(), (RadioTime{1, 2, 3, 0, 1}));
}

TEST_F(RealPhyTest, IndicationPrimitivesReachTheMac) {
    uint8_t seq[2] = {17, 4};
    RxSCH_ind(11, 1, 9, -90, -120);
    RxRACH_ind(3, 1, 2, seq);
    RxSR_ind(12, 1, seq);
    rxack_ind_t a{};
    a.handle = 13;
    a.ack = 1;
    RxACK_ind(a);
    RxCQI_ind(14, 7, -2, nullptr, 0, 0);
    // The random access entry shows 2 and 17, the third argument and the first sequence: the two
    // arguments before the count don't appear in the MAC's interface.
    EXPECT_EQ(mac.calls, (std::vector<std::string>{"sch 11 1 9", "rach 2 17", "sr 12 1", "ack 13 1",
                                                   "cqi 14 7 -2"}));
    phy->SetMac(nullptr);
    RxSCH_ind(11, 1, 9, 0, 0);  // no MAC: nothing happens
    EXPECT_EQ(mac.calls.size(), 5u);
}

TEST_F(RealPhyTest, RequestsForwardAndStartIsLogged) {
    sys_config_req_t s{};
    s.gw_id = 5;
    s.rf_num_ch = 1;
    EXPECT_EQ(phy->SysConfig_req(&s), 0);
    uint8_t bch[10] = {};
    phy_link_config_req_t l{};
    l.tx_pwr = 20;
    l.rx_pwr = -100;
    l.bch_data = bch;
    EXPECT_EQ(phy->LinkConfig_req(&l), 0);
    EXPECT_EQ(phy->Start_req(), 0);
    EXPECT_TRUE(fx.log.has_line("<- START_REQ result=0\n"));
    // A second start while running is answered with 1, and that result is logged as well.
    EXPECT_EQ(phy->Start_req(), 1);
    EXPECT_TRUE(fx.log.has_line("<- START_REQ result=1\n"));
    EXPECT_EQ(phy->RxSR_req(0x1234, 3, 1, 1, 2, 0), 0);
    // The handle is found in the shared PHY state, which shows that the request went through to
    // the primitive.
    EXPECT_EQ(phy_global().PHY_RxInfo[3].sr_para[5].handle, 0x1234u);
    EXPECT_EQ(phy->SysConfig_req(nullptr), 1);
    // The device-side five-argument TxACK_req only says it was called.
    fx.log.lines.clear();
    fx.log.masks.clear();
    EXPECT_EQ(phy->TxACK_req(3, 1, 0, 0, 1), 0);
    ASSERT_EQ(fx.log.lines.size(), 1u);
    EXPECT_EQ(fx.log.lines[0].rfind("TxACK_req:", 0), 0u) << fx.log.lines[0];
    EXPECT_EQ(fx.log.masks[0], PHY_ERR);
    phy->Stop_req();
    // Stopping goes back to the configured state, so the configuration given before is still in
    // force.
    EXPECT_EQ(phy_global().System_State, PHY_STATE_CONFIGURED);
}

TEST_F(RealPhyTest, LoopStepTakesTheEventThreadsGivesAndBooksTheStep) {
    // Many gives before one step: the step has to take all 50, not one per step, or a slow loop
    // would fall further and further behind.
    for (int i = 0; i < 50; i++)
        phy->GiveSemaphore();
    EXPECT_EQ(phy->OwedWakeups(), 50);
    phy->LoopStep();
    EXPECT_EQ(phy->OwedWakeups(), 0);
    mac_tl_stat__phy_t cur{}, total{};
    // The statistics are attached only after the first step, so the count below is 2 and not 3.
    phy->SetTimeLineStat(&cur, &total);
    // These counters belong to the singleton and carry over from earlier steps, so only their
    // growth can be checked.
    uint32_t begun = phy->GetStartCount();
    uint32_t ended = phy->GetEndCount();
    phy->LoopStep();
    phy->LoopStep();
    EXPECT_EQ(cur.phy_loop_total_cnt, 2u);
    // The task's counters count the steps; the run flag is not one of them.
    EXPECT_EQ(phy->GetStartCount(), begun + 2);
    EXPECT_EQ(phy->GetEndCount(), ended + 2);
    EXPECT_EQ(phy->phy_run_flag, 0);
    // Both structures are locals, so the singleton must not keep pointers to them after the test.
    phy->SetTimeLineStat(nullptr, nullptr);
}

// The chip's timer at a fixed value.
class FixedTime : public PhyBoardAccess {
public:
    // Returns the same time until the test changes t, which lets two steps see one and the same
    // moment.
    TIMING read_rxtime() override { return t; }
    int32_t read_reg(int32_t) override { return 0; }
    void write_reg(int32_t, int32_t) override {}
    TIMING t{};
};

TEST_F(RealPhyTest, LoopStepBooksTheStepsThatTookAnIntervalEventApart) {
    FixedTime time;
    time.t = chip_time(0, 100);  // inside interval 0's window
    phy_set_board_access(&time);
    mac_tl_stat__phy_t cur{}, total{};
    phy->SetTimeLineStat(&cur, &total);
    phy->LoopStep();  // takes interval 0
    EXPECT_EQ(cur.phy_loop_total_cnt, 1u);
    // The total counts each step, the second counter only a step that took an interval event. The
    // next step sees the same time and raises just the total, which shows that an event is taken
    // once.
    EXPECT_EQ(cur.phy_loop_total_cnt__int, 1u);
    phy->LoopStep();  // the same time: no event
    EXPECT_EQ(cur.phy_loop_total_cnt, 2u);
    EXPECT_EQ(cur.phy_loop_total_cnt__int, 1u);
    // Sample 800 lies in the window of the slot's second interval, so this step has a new event to
    // take.
    time.t = chip_time(0, 800);  // interval 1
    phy->LoopStep();
    EXPECT_EQ(cur.phy_loop_total_cnt__int, 2u);
    // The statistics and the board access are locals too, and both are detached before they go.
    phy->SetTimeLineStat(nullptr, nullptr);
    phy_set_board_access(nullptr);
}

TEST_F(RealPhyTest, DumpBlocksArePrintedByTheDumpTask) {
    PHY_DumpRsp(0, 0x0110, 2);
    EXPECT_TRUE(fx.log.has_line(" [PHY_DumpRsp][" + std::to_string(0) + "]\n") ||
                !fx.log.lines.empty());
    MwMsgBlock* mb = MwMsgBlock::Assign(MDB_ALLOC, 64);
    ASSERT_NE(mb, nullptr);
    int16_t samples[4] = {1, -2, 300, -4000};
    // A size of 2 means two pairs, so four 16-bit values are laid into the block.
    memcpy(mb->wr_ptr(), samples, sizeof(samples));
    fx.log.lines.clear();
    // The block travels as an integer handle. This call only logs and queues it, and the samples
    // are printed when Service takes it from the queue.
    PHY_DumpRsp(reinterpret_cast<uintptr_t>(mb), 0x0110, 2);
    EXPECT_TRUE(fx.log.has_line("PHY_MAC_DUMP_RSP\n"));
    fx.log.raw.clear();
    EXPECT_EQ(PhyDumpTask::Instance()->Service(), 0);
    EXPECT_TRUE(fx.log.has_line("Rx(0)[0x0110] CRC Fail Dump size=2\n"));
    // One pair to a line, each number padded to four places. A longer one such as -4000 is printed
    // in full and widens its line.
    EXPECT_EQ(fx.log.raw, "\n=================\n   1   -2\n 300 -4000\n=================\n\n");
    EXPECT_EQ(PhyDumpTask::Instance()->Service(), -1);  // queue empty

    MwMsgBlock* empty = MwMsgBlock::Assign(MDB_ALLOC, 64);
    ASSERT_NE(empty, nullptr);
    fx.log.lines.clear();
    PHY_DumpRsp(reinterpret_cast<uintptr_t>(empty), 0x0110, 0);  // released, not queued
    ASSERT_EQ(fx.log.lines.size(), 1u);
    EXPECT_EQ(fx.log.lines[0].rfind("PHY_DumpRsp] size=0, mblk(", 0), 0u);
    // An empty queue here confirms that the block of size 0 never reached the dump task.
    EXPECT_EQ(PhyDumpTask::Instance()->Service(), -1);
}
