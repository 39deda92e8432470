// The metering road from the air: in metering mode (service_mode=0), with an SPS period of 90
// frames (the shortest a device's meters fit in: their span may take at most 60 frames less
// than the period), simulated devices attach, register their meters (M7, M8) and send one
// reading of every meter in its SPS slots each period, as UMD PDUs of the meter channel behind
// DDC's header with the meter bearer's 2-bit sequence number. DDC receives each reading once;
// with SPS slots lost on the air its meter loss and duplicate counts are what the 2-bit
// sequence makes of the runs of readings lost; a device whose slots all go silent is released
// after four periods without SPS data.
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>

#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "air_gateway.h"
#include "air_road.h"
#include "air_road_fixture.h"
#include "mw_print.h"
#include "phy_global.h"
#include "vorel_app_payload.h"

namespace {

constexpr int kFrame = AirRoad::kIntervalsPerFrame;
constexpr int kPeriodCode = 2;
constexpr int kPeriod = 90;  // frames, for code 2
// A device attaches and registers within this, and a reading reaches DDC within this of its
// last slot.
constexpr int kAttachFrames = 150;
constexpr int kSettleFrames = 3;

// One meter's counts in DDC's equipment dump.
struct MeterCounts {
    int rx = -1;
    int duplicated = -1;
    int loss = -1;
};

class AirRoadMeterTest : public AirRoadFixture<> {
protected:
    void SetUp() override {
        road.SystemSetting("service_mode", "0");
        road.Msg6Setting("sps_period", std::to_string(kPeriodCode));
        StartRoad();
        if (Stopped())
            return;
        // DDC logs every data indication from PDCP with its header.
        MwPrintMask::SetPrintMask(MW_BLK_DDC, "ULD", 1);
    }
    // RRC registered every meter of the device and it took the answer (M8).
    bool Registered(const AirDevice& d, int meters) {
        return d.Rnti() != 0 && d.M8Received() > 0 &&
               road.LogHas("-> M8 r=" + air_hex(d.Rnti()) +
                           " equip_id=" + air_hex(d.EquipmentId()) +
                           " succ=" + std::to_string(meters) + " fail=0");
    }
    // Adds n devices of `meters` meters each and runs until every one has registered them.
    void Attach(int n, int meters) {
        for (int i = 0; i < n; i++) {
            AirDeviceSettings s;
            s.equipment_id = 0x2E000040u + static_cast<uint32_t>(i) * 0x00010305u;
            s.seed = 7100u + static_cast<uint32_t>(i);
            s.meters = meters;
            road.Air().Add(s);
        }
        ASSERT_TRUE(road.RunUntil(
            [&] {
                for (auto& d : road.Air().Devices())
                    if (!Registered(*d, meters))
                        return false;
                return true;
            },
            kAttachFrames * kFrame))
            << Summary();
        for (auto& d : road.Air().Devices()) {
            ASSERT_EQ(d->SpsPeriod(), kPeriod);
            ASSERT_EQ(d->SpsMeters().size(), static_cast<size_t>(meters)) << air_hex(d->Rnti());
        }
    }
    // Complete readings the device sent of meter m.
    static int Sent(const AirDevice& d, int m) {
        int n = 0;
        for (const AirReading& r : d.Readings())
            n += r.meter == m && r.complete;
        return n;
    }
    // Runs until every meter of every device has sent k readings, then silences the devices
    // and lets the last readings reach DDC.
    void Readings(int k) {
        ASSERT_TRUE(road.RunUntil(
            [&] {
                if (road.Intervals() % kFrame != 0)
                    return false;
                for (auto& d : road.Air().Devices())
                    for (size_t m = 0; m < d->SpsMeters().size(); m++)
                        if (Sent(*d, static_cast<int>(m)) < k)
                            return false;
                return true;
            },
            (k + 1) * kPeriod * kFrame))
            << Summary();
        for (auto& d : road.Air().Devices())
            d->SetReadings(false);
        Frames(kSettleFrames);
    }
    // The readings DDC took from PDCP, by RNTI: their bearer and DDC sequence number, in order.
    std::map<int, std::vector<std::pair<int, int>>> DdcReadings() {
        static const std::regex ind(
            "<- PDCP_DDC_DATA_IND rnti=([0-9]+) link=[a-z]+ rbid=([0-9]+) ebid=[0-9-]+ len=");
        static const std::regex hdr("rcv_pdcp_ddc_data_ind\\] ebid=([0-9]+) sn=([0-9]+)");
        std::map<int, std::vector<std::pair<int, int>>> out;
        std::istringstream in(road.Log());
        std::string line;
        int rnti = -1;
        while (std::getline(in, line)) {
            std::smatch m;
            if (std::regex_search(line, m, ind)) {
                rnti = std::stoi(m[1]);
                EXPECT_GE(std::stoi(m[2]), 3) << "a meter's data on an on-demand bearer";
            } else if (rnti >= 0 && std::regex_search(line, m, hdr)) {
                out[rnti].emplace_back(std::stoi(m[1]), std::stoi(m[2]));
                rnti = -1;
            }
        }
        return out;
    }
    // DDC's counts of each meter bearer (3 on) of the device, from its console dump ("ddc").
    std::map<int, MeterCounts> DdcCounts(uint16_t rnti) {
        const std::string dump = road.Console("ddc");
        char head[32];
        snprintf(head, sizeof(head), " r=0x%03x attach=", rnti);
        std::map<int, MeterCounts> out;
        size_t at = dump.find(head);
        EXPECT_NE(at, std::string::npos) << "no equipment of " << air_hex(rnti) << " in\n" << dump;
        if (at == std::string::npos)
            return out;
        std::istringstream in(dump.substr(at));
        std::string line;
        std::getline(in, line);
        for (int row = 0; row < 5 && std::getline(in, line); row++) {
            std::istringstream cells(line);
            std::string label;
            cells >> label;
            std::vector<int> v;
            int x;
            while (cells >> x)
                v.push_back(x);
            if (v.size() != 31)  // 30 bearers and their sum
                continue;
            for (int i = 0; i < 30; i++) {
                MeterCounts& c = out[3 + i];
                if (label == "meter_rx=")
                    c.rx = v[static_cast<size_t>(i)];
                else if (label == "duplicated=")
                    c.duplicated = v[static_cast<size_t>(i)];
                else if (label == "loss=")
                    c.loss = v[static_cast<size_t>(i)];
            }
        }
        return out;
    }
    std::string Summary() override {
        std::string s = "after " + std::to_string(road.Intervals()) + " intervals:\n";
        for (size_t i = 0; i < road.Air().Devices().size(); i++) {
            const AirDevice& d = *road.Air().Devices()[i];
            char line[200];
            snprintf(line, sizeof(line),
                     "  e=0x%x %s rnti=0x%x m6=%d m8=%d meters=%zu readings=%zu sps_lost=%zu "
                     "sps_dropped=%llu\n",
                     d.EquipmentId(), air_device_step_name(d.Step()), d.Rnti(), d.M6() ? 1 : 0,
                     d.M8Received(), d.SpsMeters().size(), d.Readings().size(),
                     road.Air().SpsSlotsLostBy(i).size(),
                     static_cast<unsigned long long>(road.Air().SpsSlotsDroppedBy(i)));
            s += line;
        }
        return s;
    }
};

// One device with three meters, and the most devices the map serves with one meter each.
struct MeterCase {
    const char* name;
    int devices;  // 0: the most the map serves
    int meters;
    int periods;
};

void PrintTo(const MeterCase& c, std::ostream* os) {
    *os << c.name;
}

class AirRoadMeterReadings : public AirRoadMeterTest,
                             public ::testing::WithParamInterface<MeterCase> {};

}  // namespace

TEST_P(AirRoadMeterReadings, EveryReadingReachesDdcOnceEveryPeriod) {
    const MeterCase& c = GetParam();
    const int n = c.devices > 0 ? c.devices : road.MapMaxDevices();
    ASSERT_GT(n, 0);
    Attach(n, c.meters);
    if (HasFatalFailure())
        return;
    // Each meter has its own bearer and slots; no two meters of the cell share a slot.
    std::map<std::vector<int>, int> owners;
    for (auto& d : road.Air().Devices()) {
        for (size_t m = 0; m < d->SpsMeters().size(); m++) {
            const AirSpsMeter& meter = d->SpsMeters()[m];
            EXPECT_EQ(meter.eb_id, AirDevice::MeterBearer(static_cast<int>(m)));
            EXPECT_EQ(meter.meter_id, d->MeterId(static_cast<int>(m)));
            EXPECT_FALSE(meter.slots.empty());
            for (const AirSpsSlot& sl : meter.slots) {
                const std::vector<int> key = {sl.sps_frame, sl.subframe, sl.slot, sl.carrier};
                EXPECT_EQ(owners[key]++, 0) << air_hex(d->Rnti()) << " " << sl.sps_frame << "."
                                            << sl.subframe << "." << sl.slot;
            }
        }
    }
    Readings(c.periods);
    if (HasFatalFailure())
        return;
    const std::map<int, std::vector<std::pair<int, int>>> got = DdcReadings();
    for (auto& d : road.Air().Devices()) {
        SCOPED_TRACE(air_hex(d->Rnti()));
        // DDC took every reading sent whole, once, in the order sent, with its bearer and
        // sequence number.
        std::vector<std::pair<int, int>> sent;
        for (const AirReading& r : d->Readings())
            if (r.complete)
                sent.emplace_back(r.eb_id, r.sn);
        ASSERT_EQ(got.count(d->Rnti()), 1u);
        EXPECT_EQ(got.at(d->Rnti()), sent);
        // Its counts agree: every reading received, none lost or repeated.
        const std::map<int, MeterCounts> counts = DdcCounts(d->Rnti());
        for (size_t m = 0; m < d->SpsMeters().size(); m++) {
            const int eb = d->SpsMeters()[m].eb_id;
            ASSERT_EQ(counts.count(eb), 1u);
            EXPECT_EQ(counts.at(eb).rx, Sent(*d, static_cast<int>(m))) << "bearer " << eb;
            EXPECT_EQ(counts.at(eb).loss, 0) << "bearer " << eb;
            EXPECT_EQ(counts.at(eb).duplicated, 0) << "bearer " << eb;
        }
    }
    EXPECT_FALSE(road.LogHas("Error SpsResourceRsp"));
    EXPECT_FALSE(road.LogHas("RRC_DDC_DEREG_IND"));
}

INSTANTIATE_TEST_SUITE_P(Meters, AirRoadMeterReadings,
                         ::testing::Values(MeterCase{"OneDeviceThreeMeters", 1, 3, 3},
                                           MeterCase{"MostDevices", 0, 1, 2}),
                         [](const ::testing::TestParamInfo<MeterCase>& i) {
                             return std::string(i.param.name);
                         });

// SPS slots lost on the air: a reading with a slot lost never reaches DDC whole, and DDC's
// loss and duplicate counts of each meter are what its 2-bit sequence makes of the runs lost.
// The first device loses slots to the seeded loss; the second loses whole readings by a script
// that makes runs of every kind, three and four or more included.
TEST_F(AirRoadMeterTest, MeterLossCountsAreWhatTheSequenceMakesOfTheSlotsLost) {
    constexpr int kMeters = 6;
    constexpr int kReadings = 6;
    // By meter of the second device: the readings lost, and what DDC makes of them.
    struct Script {
        std::vector<int> lost;
        int loss, duplicated;
    };
    const Script script[kMeters] = {
        {{1}, 1, 0},              // one number skipped
        {{1, 2}, 2, 0},           // two
        {{1, 2, 3}, 0, 1},        // three: the number comes round to the last one received
        {{0, 1, 2, 3}, 0, 0},     // four before the first: it carries the 0 DDC expects
        {{0, 1, 2, 3, 4}, 1, 0},  // five: one
        {{0, 1, 2}, 3, 0},        // three before the first: no number received yet to repeat
    };
    AirFaults f;
    f.seed = 31;
    f.sps_slot_loss_pct = 4;
    road.Air().SetFaults(f);
    Attach(2, kMeters);
    if (HasFatalFailure())
        return;
    const AirDevice& scripted = *road.Air().Devices()[1];
    // The slot belongs to the meter's reading under way: its index is the meter's count of
    // readings less one.
    road.Air().ScriptSpsLoss(1, [&](const AirSlotAt& at) {
        for (size_t m = 0; m < scripted.SpsMeters().size(); m++) {
            for (const AirSpsSlot& sl : scripted.SpsMeters()[m].slots) {
                if (sl.sps_frame != at.frame % kPeriod || sl.subframe != at.subframe ||
                    sl.slot != at.slot)
                    continue;
                int j = -1;
                for (const AirReading& r : scripted.Readings())
                    j += r.meter == static_cast<int>(m);
                for (int k : script[m].lost)
                    if (k == j)
                        return true;
                return false;
            }
        }
        return false;
    });
    Readings(kReadings);
    if (HasFatalFailure())
        return;
    // RRC told the scripted device, each period, which of its meters sent nothing.
    std::vector<uint32_t> results(kReadings, 0);
    for (int m = 0; m < kMeters; m++)
        for (int k : script[m].lost)
            results[static_cast<size_t>(k)] |=
                1u << (scripted.SpsMeters()[static_cast<size_t>(m)].eb_id - 3);
    ASSERT_GE(scripted.SpsResults().size(), results.size());
    EXPECT_EQ(std::vector<uint32_t>(scripted.SpsResults().begin(),
                                    scripted.SpsResults().begin() + kReadings),
              results);
    for (size_t i = 0; i < road.Air().Devices().size(); i++) {
        const AirDevice& d = *road.Air().Devices()[i];
        SCOPED_TRACE(air_hex(d.Rnti()));
        EXPECT_GT(road.Air().SpsSlotsDroppedBy(i), 0u);
        const std::map<int, MeterCounts> counts = DdcCounts(d.Rnti());
        for (size_t m = 0; m < d.SpsMeters().size(); m++) {
            const AirMeterLoss want =
                air_meter_loss(d, static_cast<int>(m), road.Air().SpsSlotsLostBy(i));
            if (i == 1) {
                EXPECT_EQ(want.loss, script[m].loss) << "meter " << m;
                EXPECT_EQ(want.duplicated, script[m].duplicated) << "meter " << m;
            }
            const int eb = d.SpsMeters()[m].eb_id;
            ASSERT_EQ(counts.count(eb), 1u);
            EXPECT_EQ(counts.at(eb).rx, want.delivered) << "bearer " << eb;
            EXPECT_EQ(counts.at(eb).loss, want.loss) << "bearer " << eb;
            EXPECT_EQ(counts.at(eb).duplicated, want.duplicated) << "bearer " << eb;
        }
    }
}

// A grant the control channel of (4, 1) announces is for the first slot of the next frame, over
// the semi-persistent subframes: the devices send it there, the gateway hears it there, and on a
// clean air no uplink process is ever repeated and no meter's reading is spoiled by a grant.
TEST_F(AirRoadMeterTest, AGrantOverTheSemiPersistentSubframesIsHeardInTheNextFrame) {
    Attach(road.MapMaxDevices(), 1);
    if (HasFatalFailure())
        return;
    // Data from every device each frame: grants in every slot the gateway gives them in.
    std::vector<uint8_t> payload(40);
    app_make_dummy_payload(payload.data(), static_cast<uint16_t>(payload.size()), 1, 1, 0, 0, 0, 0,
                           0);
    for (int f = 0; f < 20; f++) {
        for (auto& d : road.Air().Devices())
            d->SendDdcData(payload);
        Frames(1);
    }
    Frames(kSettleFrames);
    int over = 0;
    for (auto& d : road.Air().Devices()) {
        SCOPED_TRACE(air_hex(d->Rnti()));
        for (const AirUplinkBlock& b : d->Uplink()) {
            EXPECT_FALSE(b.repeat) << "a grant at " << b.frame << "." << b.subframe << "." << b.slot
                                   << " the gateway did not hear";
            EXPECT_LT(b.subframe, air_gateway_sps_subframe()) << "sent in an SPS subframe";
            over += b.subframe == 0 && b.slot == 0;
        }
    }
    EXPECT_GT(over, 0) << "no grant of (0, 0) came: the case is not reached";
}

// A device that deregistered all its meters sends no SPS data and is owed none: the silent
// device watch stops with its last meter, and six periods later it is still connected.
TEST_F(AirRoadMeterTest, ADeviceWithoutMetersIsNotReleasedAsSilent) {
    Attach(1, 1);
    if (HasFatalFailure())
        return;
    AirDevice& d = *road.Air().Devices()[0];
    ASSERT_TRUE(road.RunUntil([&] { return Sent(d, 0) > 0; }, 2 * kPeriod * kFrame)) << Summary();
    ASSERT_TRUE(d.SendMeterDeregistration());
    ASSERT_TRUE(road.RunUntil([&] { return d.DeregCompletes() > 0; }, 40 * kFrame)) << Summary();
    EXPECT_TRUE(d.SpsMeters().empty());
    Frames(6 * kPeriod);
    EXPECT_FALSE(road.LogHas("RRC_DDC_DEREG_IND r=" + air_hex(d.Rnti()))) << Summary();
    EXPECT_EQ(road.RrcContexts(), 1);
    uint8_t state = 0;
    EXPECT_TRUE(road.MacState(d.Rnti(), &state));
}

// A PHY that loses the first interval of a device's first SPS slot (on a loaded board the polls of
// a CQI period overrun into it) asks for none of that slot's receptions, and the reading the
// device sent in it is lost at the gateway. That is no silence of the device: one whose first
// slot the PHY loses five periods in a row is not released, and its SPS results mark those
// periods missed.
TEST_F(AirRoadMeterTest, ADeviceWhoseSlotThePhyLosesIsNotReleasedAsSilent) {
    MwPrintMask::SetPrintMask(MW_BLK_RRC, "TST", 1);
    Attach(1, 1);
    if (HasFatalFailure())
        return;
    AirDevice& d = *road.Air().Devices()[0];
    const uint16_t rnti = d.Rnti();
    const std::string reading =
        "PDCP_DDC_DATA_IND rnti=" + std::to_string(rnti) + " link=mst rbid=3";
    ASSERT_TRUE(road.RunUntil([&] { return road.LogHas(reading); }, 2 * kPeriod * kFrame))
        << Summary();
    // The interval before the first of the slot: the PHY swallows the event after it.
    const AirSpsSlot first = d.SpsMeters()[0].slots[0];
    ASSERT_GT(first.subframe, 0);
    const int before_sf = first.slot == 1 ? first.subframe : first.subframe - 1;
    const int before_slot = first.slot == 1 ? 0 : 1;
    const PhyGlobal& g = phy_global();
    auto before_first = [&] {
        return g.g_frame % kPeriod == first.sps_frame && g.g_subfr == before_sf &&
               g.g_slot == before_slot && g.g_int == 1;
    };
    const size_t taken = DdcReadings()[rnti].size();
    const int sent = Sent(d, 0);
    const size_t results = d.SpsResults().size();
    for (int k = 0; k < 5; k++) {
        ASSERT_TRUE(road.RunUntil(before_first, (kPeriod + 1) * kFrame)) << Summary();
        phy_global().g_qphy_time_err_gen = 1;
        road.Step();
        road.Step();
    }
    Frames(4);
    // The device sent every reading, the gateway heard none of them, and said so.
    EXPECT_GE(Sent(d, 0), sent + 5) << Summary();
    EXPECT_EQ(DdcReadings()[rnti].size(), taken) << Summary();
    ASSERT_GE(d.SpsResults().size(), results + 5) << Summary();
    for (size_t i = d.SpsResults().size() - 4; i < d.SpsResults().size(); i++)
        EXPECT_EQ(d.SpsResults()[i] & 1u, 1u) << i;
    EXPECT_TRUE(road.LogHas("period not counted")) << Summary();
    EXPECT_FALSE(road.LogHas("RRC_DDC_DEREG_IND r=" + air_hex(rnti))) << Summary();
    uint8_t state = 0;
    EXPECT_TRUE(road.MacState(rnti, &state));
    // Heard again, its readings reach DDC.
    Frames(kPeriod + 4);
    EXPECT_GT(DdcReadings()[rnti].size(), taken) << Summary();
}

// A device whose SPS slots all go silent: RRC counts the periods without SPS data at the
// device's first SPS frame and releases it at the fourth; a device that goes on sending stays.
TEST_F(AirRoadMeterTest, ADeviceSilentForFourPeriodsIsReleased) {
    MwPrintMask::SetPrintMask(MW_BLK_RRC, "TST", 1);
    Attach(2, 1);
    if (HasFatalFailure())
        return;
    AirDevice& quiet = *road.Air().Devices()[0];
    AirDevice& talker = *road.Air().Devices()[1];
    // A reading of each reaches RRC, then the first goes silent.
    ASSERT_TRUE(road.RunUntil([&] { return Sent(quiet, 0) > 0 && Sent(talker, 0) > 0; },
                              2 * kPeriod * kFrame))
        << Summary();
    quiet.SetReadings(false);
    const int last = quiet.Readings().back().slots.back().frame;
    const uint16_t rnti = quiet.Rnti();
    ASSERT_TRUE(road.RunUntil([&] { return road.LogHas("RRC_DDC_DEREG_IND r=" + air_hex(rnti)); },
                              6 * kPeriod * kFrame))
        << Summary();
    // The counts of its checks, at its first SPS frame each period: 0 while its reading came,
    // then one more for each silent period; the release follows the fourth.
    const int first = quiet.SpsMeters()[0].slots[0].sps_frame;
    static const std::regex check(
        "\\[[0-9]\\.([0-9]{3})[0-9]\\.[0-9]{4}\\]\\[RRC\\]\\[TST\\] "
        "proc_check_sps_rcv_zero_count\\] cnt=([0-9]+) max=3");
    std::vector<int> counts;
    std::vector<int> frames;
    const std::string& log = road.Log();
    const size_t released = log.find("RRC_DDC_DEREG_IND r=" + air_hex(rnti));
    for (auto it = std::sregex_iterator(log.begin(), log.begin() + released, check);
         it != std::sregex_iterator(); ++it) {
        const int frame = std::stoi((*it)[1]);
        if (frame % kPeriod != first || (!frames.empty() && frames.back() == frame))
            continue;
        frames.push_back(frame);
        counts.push_back(std::stoi((*it)[2]));
    }
    ASSERT_GE(counts.size(), 5u) << Summary();
    const std::vector<int> tail(counts.end() - 5, counts.end());
    EXPECT_EQ(tail, std::vector<int>({0, 1, 2, 3, 4}));
    // Four periods in which it sent nothing came between its last reading and the release.
    EXPECT_GE(frames.back() - last, 4 * kPeriod);
    EXPECT_LT(frames.back() - last, 5 * kPeriod);
    EXPECT_EQ(road.RrcContexts(), 1);
    Frames(kSettleFrames);
    uint8_t state = 0;
    EXPECT_FALSE(road.MacState(rnti, &state));
    EXPECT_TRUE(road.MacState(talker.Rnti(), &state));
    EXPECT_FALSE(road.LogHas("RRC_DDC_DEREG_IND r=" + air_hex(talker.Rnti())));
}
