// The attach road from the air: simulated devices hear kesagw's broadcast, go through random
// access on the chip model's air port, hand their connection request (M5) to the gateway's RRC,
// read its configuration (M6) and complete it (M7), with the default system configuration (one
// channel, random access every second frame) unless a test says otherwise.
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>

#include <ostream>
#include <set>
#include <string>

#include "air_road.h"
#include "air_road_fixture.h"
#include "mac_types.h"

namespace {

constexpr int kIntervalsPerFrame = AirRoad::kIntervalsPerFrame;

class AirRoadTest : public AirRoadFixture<> {
protected:
    void SetUp() override { StartRoad(); }

    bool AllConnecting() {
        for (auto& d : road.Air().Devices())
            if (d->Step() != AirDeviceStep::kConnecting)
                return false;
        return true;
    }
    // The RRC took the device's connection request off the common channel.
    bool RrcGotM5(uint16_t rnti) { return road.LogHas("<- M5 r=" + air_hex(rnti) + " "); }
    std::string Summary() override {
        std::string s = "after " + std::to_string(road.Intervals()) + " intervals:\n";
        for (auto& d : road.Air().Devices()) {
            char line[160];
            snprintf(line, sizeof(line),
                     "  e=0x%x %s shift=%d rnti=0x%x attempts=%d failures=%d mib=%d m6=%d "
                     "dl=%zu bad=%d\n",
                     d->EquipmentId(), air_device_step_name(d->Step()), d->Shift(), d->Rnti(),
                     d->Attempts(), d->Failures(), d->HasMib() ? 1 : 0, d->M6() ? 1 : 0,
                     d->Downlink().size(), d->BadPdus());
            s += line;
        }
        return s;
    }
};

}  // namespace

// Seeded radio faults on the way in: devices miss slots of the gateway and preambles go
// undetected; every device still gets through random access and the MAC keeps exactly one
// context per device (the attempts that failed on the way leave none behind).
TEST_F(AirRoadTest, DevicesAttachThroughMissedSlotsAndLostPreambles) {
    constexpr int kDevices = 8;
    AirFaults f;
    f.seed = 2026;
    f.dl_miss_pct = 15;
    f.preamble_loss_pct = 25;
    road.Air().SetFaults(f);
    for (int i = 0; i < kDevices; i++) {
        AirDeviceSettings s;
        s.equipment_id = 0x6B000100u + static_cast<uint32_t>(i) * 0x00010203u;
        s.seed = 500u + static_cast<uint32_t>(i);
        road.Air().Add(s);
    }
    ASSERT_TRUE(road.RunUntil([&] { return AllConnecting(); }, 120 * kIntervalsPerFrame))
        << Summary();
    for (int i = 0; i < 2 * kIntervalsPerFrame; i++)
        road.Step();
    EXPECT_GT(road.Air().SlotsMissed(), 0u);
    EXPECT_GT(road.Air().PreamblesLost(), 0u);
    for (auto& d : road.Air().Devices()) {
        uint8_t state = 0;
        ASSERT_TRUE(road.MacState(d->Rnti(), &state)) << Summary();
        EXPECT_GE(state, MAC_STATE_M5) << air_hex(d->Rnti());
    }
    EXPECT_EQ(road.MacContexts(), kDevices);
}

// One device, and the 24 the default configuration's map serves at most.
class AirRoadAttach : public AirRoadTest, public ::testing::WithParamInterface<int> {};

TEST_P(AirRoadAttach, DevicesConnectThroughM5M6AndM7) {
    const int kDevices = GetParam();
    for (int i = 0; i < kDevices; i++) {
        AirDeviceSettings s;
        s.equipment_id = 0x5A000010u + static_cast<uint32_t>(i) * 0x01010101u;
        s.seed = 1000u + static_cast<uint32_t>(i);
        road.Air().Add(s);
    }
    ASSERT_TRUE(road.RunUntil([&] { return AllConnecting(); }, 60 * kIntervalsPerFrame))
        << Summary();
    // The MIB the devices took is the cell's.
    const AirDevice& first = *road.Air().Devices()[0];
    EXPECT_EQ(first.Mib().m_cell_id, 0x64);
    EXPECT_EQ(first.Mib().m_op_mode, 1);
    EXPECT_EQ(first.RachFrames(), 2);
    // A few intervals more: the M5s of the last cycle received and handed up.
    for (int i = 0; i < 2 * kIntervalsPerFrame; i++)
        road.Step();
    std::set<uint16_t> rntis;
    for (auto& d : road.Air().Devices()) {
        SCOPED_TRACE(Summary());
        rntis.insert(d->Rnti());
        uint8_t state = 0;
        ASSERT_TRUE(road.MacState(d->Rnti(), &state)) << air_hex(d->Rnti());
        EXPECT_GE(state, MAC_STATE_M5) << air_hex(d->Rnti());
    }
    EXPECT_EQ(rntis.size(), static_cast<size_t>(kDevices));
    // Attempts that failed on the way left no context behind.
    EXPECT_EQ(road.MacContexts(), kDevices);
    // The RLC task hands the requests to RRC on its own thread.
    for (auto& d : road.Air().Devices()) {
        bool got = false;
        for (int i = 0; i < 10 * kIntervalsPerFrame && !(got = RrcGotM5(d->Rnti())); i++)
            road.Step();
        EXPECT_TRUE(got) << air_hex(d->Rnti());
    }
    // The RRC answers with the connection configuration on the common channel.
    EXPECT_TRUE(road.RunUntil(
        [&] {
            for (auto& d : road.Air().Devices())
                if (d->M6() == nullptr)
                    return false;
            return true;
        },
        20 * kIntervalsPerFrame))
        << Summary();
    // Each completes it (M7) on its signalling bearer: a scheduling request, a grant, the AMD
    // PDU through the gateway's RLC and PDCP to its RRC, which registers the device at DDC with
    // its equipment id.
    for (auto& d : road.Air().Devices()) {
        const std::string registered = "Device Register Complete r=" + air_hex(d->Rnti()) +
                                       " equip=" + air_hex(d->EquipmentId());
        bool got = false;
        for (int i = 0; i < 20 * kIntervalsPerFrame && !(got = road.LogHas(registered)); i++)
            road.Step();
        EXPECT_TRUE(got) << registered << Summary();
        EXPECT_TRUE(road.LogHas("<- M7 rnti=" + air_hex(d->Rnti()).substr(2) + " "));
    }
}

TEST_F(AirRoadTest, TwoDevicesOnOneShiftBothFailAndRetryAfterARandomBackoff) {
    for (uint32_t i = 0; i < 2; i++) {
        AirDeviceSettings s;
        s.equipment_id = 0x7100A000u + i;
        s.seed = 77u + 13u * i;
        s.first_shift = 21;
        road.Air().Add(s);
    }
    AirDevice& a = *road.Air().Devices()[0];
    AirDevice& b = *road.Air().Devices()[1];
    ASSERT_TRUE(road.RunUntil([&] { return a.Attempts() > 0 && b.Attempts() > 0; },
                              10 * kIntervalsPerFrame))
        << Summary();
    const int first_frame = a.RaFrame();
    EXPECT_EQ(b.RaFrame(), first_frame);
    // One detection, one session, two requests on its block: neither decodes.
    ASSERT_TRUE(
        road.RunUntil([&] { return a.Failures() > 0 && b.Failures() > 0; }, 2 * kIntervalsPerFrame))
        << Summary();
    EXPECT_EQ(road.Air().Collisions(), 1u);
    EXPECT_TRUE(road.LogHas("M3 Fail! shift=21")) << Summary();
    // Each lets at least one random-access frame pass before it tries again.
    for (AirDevice* d : {&a, &b}) {
        ASSERT_TRUE(road.RunUntil([&] { return d->Attempts() == 2; }, 20 * kIntervalsPerFrame))
            << Summary();
        EXPECT_GE(d->RaFrame() - first_frame, 2 * d->RachFrames()) << Summary();
    }
    ASSERT_TRUE(road.RunUntil([&] { return AllConnecting(); }, 60 * kIntervalsPerFrame))
        << Summary();
    EXPECT_NE(a.Rnti(), b.Rnti());
    EXPECT_EQ(road.MacContexts(), 2);
}

INSTANTIATE_TEST_SUITE_P(Devices, AirRoadAttach, ::testing::Values(1, 24),
                         [](const ::testing::TestParamInfo<int>& i) {
                             return std::to_string(i.param);
                         });

// Other cells: two channels (sessions on both carriers), and metering mode with its relay
// subframes; devices attach as in the default cell.
struct CellCase {
    const char* name;
    const char* num_ch;
    const char* service_mode;
    int devices;
};

void PrintTo(const CellCase& c, std::ostream* os) {
    *os << c.name;
}

class AirRoadCells : public AirRoadTest, public ::testing::WithParamInterface<CellCase> {
protected:
    void SetUp() override {
        road.SystemSetting("num_ch", GetParam().num_ch);
        road.SystemSetting("service_mode", GetParam().service_mode);
        StartRoad();
    }
};

TEST_P(AirRoadCells, DevicesReachM5) {
    const int n = GetParam().devices;
    for (int i = 0; i < n; i++) {
        AirDeviceSettings s;
        s.equipment_id = 0x4C000001u + static_cast<uint32_t>(i) * 0x00100101u;
        s.seed = 900u + static_cast<uint32_t>(i);
        road.Air().Add(s);
    }
    ASSERT_TRUE(road.RunUntil([&] { return AllConnecting(); }, 60 * kIntervalsPerFrame))
        << Summary();
    for (int i = 0; i < 2 * kIntervalsPerFrame; i++)
        road.Step();
    const AirDevice& first = *road.Air().Devices()[0];
    EXPECT_EQ(first.Mib().m_num_ch, atoi(GetParam().num_ch));
    EXPECT_EQ(first.Mib().m_service_mode, atoi(GetParam().service_mode));
    for (auto& d : road.Air().Devices()) {
        uint8_t state = 0;
        ASSERT_TRUE(road.MacState(d->Rnti(), &state)) << Summary();
        EXPECT_GE(state, MAC_STATE_M5) << air_hex(d->Rnti());
    }
    EXPECT_EQ(road.MacContexts(), n);
}

INSTANTIATE_TEST_SUITE_P(Cells, AirRoadCells,
                         ::testing::Values(CellCase{"TwoChannels", "2", "1", 16},
                                           CellCase{"SixChannels", "6", "1", 24},
                                           CellCase{"Metering", "1", "0", 8}),
                         [](const ::testing::TestParamInfo<CellCase>& i) {
                             return std::string(i.param.name);
                         });

// A starved RRC thread: the MAC's answer to the device's dedicated configuration reaches RRC
// only after a while of host time, and with it the device's configuration (M6) waits. The clock
// waits for the stack's tasks, so M6 still comes within the frames the device waits for it and
// the device connects. Without the wait the road runs on meanwhile and the device, without its
// configuration, gives up and starts again.
struct HeldRrcCase {
    const char* name;
    bool wait;
    bool connected;
};

void PrintTo(const HeldRrcCase& c, std::ostream* os) {
    *os << c.name;
}

class AirRoadHeldRrc : public AirRoadTest, public ::testing::WithParamInterface<HeldRrcCase> {
protected:
    void SetUp() override {
        road.WaitForTasks(GetParam().wait);
        StartRoad();
    }
    void TearDown() override {
        road.ReleaseRrcAnswer();
        AirRoadTest::TearDown();
    }
};

TEST_P(AirRoadHeldRrc, TheDeviceConnectsWhenTheClockWaitsForTheStack) {
    // Held, the answer reaches RRC after a while of host time (or, when the road runs on, once
    // the frames below passed), far longer than the frames the device waits for M6.
    constexpr int kHeldMs = 1000;
    constexpr int kHeldFrames = 20;
    AirDeviceSettings s;
    s.equipment_id = 0x3E000101u;
    s.seed = 77u;
    s.m6_wait_frames = 6;
    const AirDevice& d = road.Air().Add(s);
    ASSERT_TRUE(road.HoldRrcAnswer(GetParam().wait ? kHeldMs : 60 * 1000));
    ASSERT_TRUE(road.RunUntil([&] { return AllConnecting(); }, 60 * kIntervalsPerFrame))
        << Summary();
    const std::string registered = "Device Register Complete r=" + air_hex(d.Rnti());
    for (int i = 0; i < kHeldFrames * kIntervalsPerFrame; i++)
        road.Step();
    road.ReleaseRrcAnswer();
    EXPECT_EQ(d.Failures() == 0, GetParam().connected) << Summary();
    if (GetParam().connected) {
        EXPECT_TRUE(road.RunUntil([&] { return road.LogHas(registered); }, 20 * kIntervalsPerFrame))
            << Summary();
    }
    EXPECT_EQ(road.SettleTimeouts(), 0);
}

INSTANTIATE_TEST_SUITE_P(Clock, AirRoadHeldRrc,
                         ::testing::Values(HeldRrcCase{"Waits", true, true},
                                           HeldRrcCase{"RunsOn", false, false}),
                         [](const ::testing::TestParamInfo<HeldRrcCase>& i) {
                             return std::string(i.param.name);
                         });
