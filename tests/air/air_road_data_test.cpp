// The data road from the air: simulated devices attach and register with the default system
// configuration, then send data for app on their data bearers through seeded runs of slots
// they do not hear. The devices' own AM entities and the gateway's mend the losses: every SDU
// reaches DDC once, in order, and some had to be sent again.
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>

#include <atomic>
#include <functional>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "air_road.h"
#include "air_road_fixture.h"
#include "mw_log_file.h"
#include "mw_print.h"
#include "mw_test_wall_clock.h"
#include "vorel_app_payload.h"

namespace {

constexpr int kIntervalsPerFrame = AirRoad::kIntervalsPerFrame;

// The length of the k-th payload a device sends: every SDU of a run has its own, so that the
// lengths DDC logs show each once and in order.
uint16_t payload_len(int k) {
    return static_cast<uint16_t>(24 + 5 * k);
}

class AirRoadDataTest : public AirRoadFixture<> {
protected:
    void SetUp() override {
        StartRoad();
        if (Stopped())
            return;
        // DDC logs every data indication from PDCP.
        MwPrintMask::SetPrintMask(MW_BLK_DDC, "ULD", 1);
    }
    bool Registered(const AirDevice& d) {
        return d.Rnti() != 0 && road.LogHas("Device Register Complete r=" + air_hex(d.Rnti()) +
                                            " equip=" + air_hex(d.EquipmentId()));
    }
    // Adds n devices (adjust changes their settings) and runs until all are registered.
    void Attach(int n, const std::function<void(AirDeviceSettings&)>& adjust = nullptr) {
        for (int i = 0; i < n; i++) {
            AirDeviceSettings s;
            s.equipment_id = 0x3D000020u + static_cast<uint32_t>(i) * 0x00020301u;
            s.seed = 4200u + static_cast<uint32_t>(i);
            if (adjust)
                adjust(s);
            road.Air().Add(s);
        }
        ASSERT_TRUE(road.RunUntil(
            [&] {
                for (auto& d : road.Air().Devices())
                    if (!Registered(*d))
                        return false;
                return true;
            },
            120 * kIntervalsPerFrame))
            << Summary();
    }
    // The k-th SDU of a run, to every device.
    void SendSdu(int k) {
        std::vector<uint8_t> payload(payload_len(k));
        app_make_dummy_payload(payload.data(), payload_len(k), static_cast<uint8_t>(k), 1, 0, 0, 0,
                               0, 1);
        for (auto& d : road.Air().Devices())
            d->SendDdcData(payload);
    }
    // The lengths of the data indications DDC logged, by RNTI, in order.
    std::map<int, std::vector<int>> DdcData() {
        static const std::regex line(
            "<- PDCP_DDC_DATA_IND rnti=([0-9]+) link=[a-z]+ rbid=[0-9]+ ebid=([0-9-]+) "
            "len=([0-9]+)");
        std::map<int, std::vector<int>> out;
        const std::string& log = road.Log();
        for (auto it = std::sregex_iterator(log.begin(), log.end(), line);
             it != std::sregex_iterator(); ++it)
            out[std::stoi((*it)[1])].push_back(std::stoi((*it)[3]));
        return out;
    }
    std::string Summary() override {
        std::string s = "after " + std::to_string(road.Intervals()) + " intervals:\n";
        for (auto& d : road.Air().Devices()) {
            char line[256];
            snprintf(line, sizeof(line),
                     "  e=0x%x %s rnti=0x%x m6=%d drb: new=%u retx=%u polls=%u status=%u/%u "
                     "acked=%u lost=%u waiting=%zu out=%d sr=%d ul=%zu cqi=%d\n",
                     d->EquipmentId(), air_device_step_name(d->Step()), d->Rnti(), d->M6() ? 1 : 0,
                     d->Drb().NewPdus(), d->Drb().Retransmissions(), d->Drb().PollTimeouts(),
                     d->Drb().StatusSent(), d->Drb().StatusReceived(), d->Drb().SdusAcked(),
                     d->Drb().GivenUp(), d->Drb().SdusWaiting(), d->Drb().Outstanding(),
                     d->SrSent(), d->Uplink().size(), d->CqiSent());
            s += line;
            if (getenv("AIR_ROAD_UL") != nullptr) {
                for (const AirUplinkBlock& b : d->Uplink()) {
                    snprintf(
                        line, sizeof(line),
                        "    ul %d.%d.%d pid=%d ndi=%d rb=%d+%d mcs=%d sv=%d rep=%d %02x%02x%02x\n",
                        b.frame, b.subframe, b.slot, b.dci.pid, b.dci.ndi, b.dci.start_rb,
                        b.dci.size_rb, b.dci.mcs, b.dci.sv, b.repeat ? 1 : 0, b.bytes[0],
                        b.bytes[1], b.bytes[2]);
                    s += line;
                }
            }
        }
        char air[160];
        snprintf(air, sizeof(air), "  air: blocks_lost=%llu nacks_as_acks=%llu\n",
                 static_cast<unsigned long long>(road.Air().BlocksLost()),
                 static_cast<unsigned long long>(road.Air().NacksAsAcks()));
        return s + air;
    }
};

}  // namespace

TEST_F(AirRoadDataTest, UplinkDataReachesDdcOnceInOrderThroughLostDownlinkBlocks) {
    constexpr int kDevices = 4;
    constexpr int kSdus = 24;
    // A poll unanswered for 6 slots is sent again: often before its STATUS can come, so that
    // the gateway also sees PDUs it already has.
    Attach(kDevices, [](AirDeviceSettings& s) { s.am.t_poll_retransmit = 6; });
    if (HasFatalFailure())
        return;
    // Seeded faults from here on: downlink blocks spoiled, whose NACK the gateway hears as an
    // ACK: what the PDU carried (STATUS PDUs, AMD PDUs) is lost to the MAC's repeats.
    AirFaults f;
    f.seed = 77;
    f.dl_block_loss_pct = 8;
    f.nack_as_ack_pct = 100;
    road.Air().SetFaults(f);
    // One SDU per device every half frame.
    int queued = 0;
    auto queue_next = [&] {
        if (queued == kSdus || road.Intervals() % (kIntervalsPerFrame / 2) != 0)
            return;
        SendSdu(queued++);
    };
    auto all_arrived = [&] {
        queue_next();
        // The log is read once a frame.
        if (queued < kSdus || road.Intervals() % kIntervalsPerFrame != 0)
            return false;
        const std::map<int, std::vector<int>> got = DdcData();
        for (auto& d : road.Air().Devices()) {
            auto it = got.find(d->Rnti());
            if (it == got.end() || it->second.size() < static_cast<size_t>(kSdus))
                return false;
        }
        return true;
    };
    ASSERT_TRUE(road.RunUntil(all_arrived, 400 * kIntervalsPerFrame)) << Summary();
    // A while more: nothing arrives twice, and every SDU is acknowledged to its device.
    for (int i = 0; i < 20 * kIntervalsPerFrame; i++)
        road.Step();
    const std::map<int, std::vector<int>> got = DdcData();
    std::vector<int> expected;
    for (int k = 0; k < kSdus; k++)
        expected.push_back(2 + payload_len(k));  // DDC's header, then the payload
    // The losses were mended by the AM entities: PDUs sent again, or polls repeated when their
    // STATUS did not come.
    uint32_t retx = 0;
    for (auto& d : road.Air().Devices()) {
        SCOPED_TRACE(air_hex(d->Rnti()));
        ASSERT_EQ(got.count(d->Rnti()), 1u);
        EXPECT_EQ(got.at(d->Rnti()), expected);
        EXPECT_EQ(d->Drb().GivenUp(), 0u);
        EXPECT_EQ(d->Drb().SdusWaiting(), 0u);
        retx += d->Drb().Retransmissions() + d->Drb().PollTimeouts();
    }
    EXPECT_GT(road.Air().NacksAsAcks(), 0u);
    EXPECT_GT(retx, 0u) << Summary();
}

// Devices miss runs of whole slots: the grants they do not hear go unanswered and the MAC
// gives up uplink processes. Only what a device sent reaches the gateway's layers: no MAC
// PDU the devices never sent, so no device is released for it.
TEST_F(AirRoadDataTest, SlotsMissedInRunsGiveNoUplinkPduTheDevicesNeverSent) {
    constexpr int kDevices = 4;
    constexpr int kSdus = 24;
    Attach(kDevices);
    if (HasFatalFailure())
        return;
    AirFaults f;
    f.seed = 5;
    f.dl_miss_pct = 2;
    f.burst_slots = 24;
    road.Air().SetFaults(f);
    int queued = 0;
    for (int i = 0; i < 150 * kIntervalsPerFrame; i++) {
        if (queued < kSdus && road.Intervals() % (kIntervalsPerFrame / 2) == 0) {
            SendSdu(queued++);
        }
        road.Step();
    }
    EXPECT_GT(road.Air().SlotsMissed(), 0u);
    EXPECT_TRUE(road.LogHas("Rx ARQ Fail")) << "no uplink process was given up";
    EXPECT_FALSE(road.LogHas("Bad MAC PDU"));
    EXPECT_FALSE(road.LogHas("msg.r=0x0"));
    EXPECT_FALSE(road.LogHas("RRC_DDC_DEREG_IND"));
    for (auto& d : road.Air().Devices())
        EXPECT_TRUE(Registered(*d)) << air_hex(d->EquipmentId());
}

// Midnight comes while the devices send: the stack logs into the next day's file, and what DDC
// logs there reaches the road's log as what came before.
TEST_F(AirRoadDataTest, UplinkDataReachesDdcInTheLogAcrossMidnight) {
    constexpr int kDevices = 2;
    constexpr int kSdus = 8;
    Attach(kDevices);
    if (HasFatalFailure())
        return;
    // The log file's clock: the last second of a day, then the next day.
    std::atomic<time_t>& now = mw_test_wall_now();
    now = mw_test_local_time(2026, 12, 24, 23, 59, 59);
    mw_log_file_set_clock(mw_test_wall_clock);
    for (int k = 0; k < kSdus; k++) {
        if (k == kSdus / 2)
            now += 2;
        SendSdu(k);
        for (int i = 0; i < kIntervalsPerFrame; i++)
            road.Step();
        road.Log();
    }
    for (int i = 0; i < 10 * kIntervalsPerFrame; i++)
        road.Step();
    mw_log_file_set_clock(nullptr);
    std::vector<int> expected;
    for (int k = 0; k < kSdus; k++)
        expected.push_back(2 + payload_len(k));
    const std::map<int, std::vector<int>> got = DdcData();
    for (auto& d : road.Air().Devices()) {
        SCOPED_TRACE(air_hex(d->Rnti()));
        ASSERT_EQ(got.count(d->Rnti()), 1u);
        EXPECT_EQ(got.at(d->Rnti()), expected);
    }
    EXPECT_TRUE(road.LogHas("Device Register Complete r=")) << "the first day's lines kept";
}
