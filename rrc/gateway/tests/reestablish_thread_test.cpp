// The MAC hands RRC a device's re-establishment indication on the PHY thread while RRC's own
// thread releases and suspends the same devices (the delivery confirmation of a connection
// reject, an expiry): the PHY thread decides the MAC's answer from what it may read and leaves
// every change of the context to RRC's thread, through RRC's queue. Built in the
// ThreadSanitizer build too, where a change of a context from both threads is a failure.
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <thread>

#include "mac_msg.h"
#include "rrc_neighbours.h"

namespace {

// A neighbour whose queue either thread may fill (the layers' task queues are).
class QueueTask : public MwTask {
public:
    QueueTask() : MwTask(MW_STYLE_QUEUE) {}
    ~QueueTask() override { Drain(); }
    int Put(MwMsgBlock* mblk) override { return Putq(mblk); }
    int Drain() {
        int n = 0;
        MwMsgBlock* b = nullptr;
        while (Getq(b) >= 0 && b != nullptr) {
            b->Release();
            b = nullptr;
            n++;
        }
        return n;
    }
};

class RrcReestablishThreadTest : public RrcNeighboursTest {
protected:
    void SetUp() override {
        RrcNeighboursTest::SetUp();
        RrcPorts ports = rrc.ports();
        ports.mac_task = &mac_q;
        ports.rlc_task = &rlc_q;
        ports.pdcp_task = &pdcp_q;
        ports.ddc_task = &ddc_q;
        rrc.SetPorts(ports);
    }
    void TearDown() override {
        mac_q.Drain();
        rlc_q.Drain();
        pdcp_q.Drain();
        ddc_q.Drain();
        RrcNeighboursTest::TearDown();
    }
    QueueTask mac_q, rlc_q, pdcp_q, ddc_q;
};

TEST_F(RrcReestablishThreadTest, ThePhyThreadsIndicationsChangeNoContextBesideRrcsThread) {
    constexpr int kDevices = 40;
    constexpr int kRounds = 20;
    auto rnti_of = [](int i) { return static_cast<uint16_t>(0x100 + i); };
    auto equip_of = [](int i) { return static_cast<uint32_t>(0x9000 + i); };
    out_of([&] {
        for (int i = 0; i < kDevices; ++i)
            rrc.m_deviceHistory.putDevice(equip_of(i));
    });
    for (int round = 0; round < kRounds; ++round) {
        out_of([&] {
            for (int i = 0; i < kDevices; ++i) {
                if (rrc.GetRrcContext(rnti_of(i), 0, __FILE__, __LINE__) != nullptr)
                    rrc.RemoveRrcContext(rnti_of(i), 0, __FILE__, __LINE__);
                ASSERT_NE(device(rnti_of(i), equip_of(i)), nullptr);
            }
        });
        mac_func.clear();
        std::atomic<int> started{0};
        std::thread phy([&] {
            started++;
            while (started.load() < 2) {
            }
            // Half of them lost their MAC context (a release), half ask for a suspension.
            for (int i = 0; i < kDevices; ++i) {
                mac_rrc_reestablish_ind_t ind{
                    rnti_of(i), 0, 2, equip_of(i), static_cast<uint8_t>(i % 2), {}};
                MwMsgBlock* mblk = rrc_test_block(MAC_RRC_REESTABLISH_IND, &ind, sizeof(ind));
                rrc.rcv_mac_rrc_reestablish_ind(mblk);
                mblk->Release();
            }
        });
        // RRC's thread meanwhile releases the same devices, as the confirmation of a connection
        // reject does, and serves its queue.
        started++;
        while (started.load() < 2) {
        }
        for (int i = 0; i < kDevices; ++i)
            rrc.proc_rrc_pdcp_rnti_release_req(rnti_of(i), 0);
        phy.join();
        while (rrc.Service() == 0) {
        }
        EXPECT_EQ(mac_func.blocks.size(), static_cast<size_t>(kDevices)) << round;
        // A device whose release had begun was refused; one accepted is marked.
        std::map<uint16_t, uint8_t> result;
        for (size_t b = 0; b < mac_func.blocks.size(); ++b) {
            const auto& r = mac_func.rec<rrc_mac_reestablish_rsp_t>(b);
            result[r.rnti] = r.result;
        }
        for (int i = 1; i < kDevices; i += 2) {
            const RrcContext* c = rrc.GetRrcContext(rnti_of(i), 0, __FILE__, __LINE__);
            ASSERT_NE(c, nullptr) << i;
            EXPECT_EQ(c->m_is_reestablish_ind,
                      result[rnti_of(i)] == rrc_reestablishment_success ? 1 : 0)
                << i;
        }
        mac_q.Drain();
        rlc_q.Drain();
        pdcp_q.Drain();
        ddc_q.Drain();
    }
}

}  // namespace
