// The soak's reading of the gateway's log: DDC's meter losses as DDC counts them from the lines
// it prints, a meter's first reception included, and the registrations of devices with and
// without meters; and how long the soak waits for its devices.
#include <gtest/gtest.h>

#include "soak_limits.h"
#include "soak_log.h"

TEST(SoakLogTest, MeterLossesAsDdcCountsThem) {
    struct Case {
        const char* line;
        uint64_t losses;
    };
    const Case cases[] = {
        {"checkMeterLossCnt_EquipInfo] r=0x13 rbid=3 ebid=3 sn=3 prev_sn=1", 1},
        {"checkMeterLossCnt_EquipInfo] r=0x13 rbid=3 ebid=3 sn=1 prev_sn=3", 1},
        {"checkMeterLossCnt_EquipInfo] r=0x13 rbid=3 ebid=3 sn=0 prev_sn=0", 0},  // duplicate
        {"checkMeterLossCnt_EquipInfo] r=0x13 rbid=3 ebid=3 sn=0 prev_sn=2", 1},
        // Before the meter's first reception DDC expects 0.
        {"checkMeterLossCnt_EquipInfo] r=0x18 rbid=3 ebid=3 sn=1 prev_sn=-1", 1},
        {"checkMeterLossCnt_EquipInfo] r=0x18 rbid=3 ebid=4 sn=3 prev_sn=-1", 3},
        {"checkMeterLossCnt_EquipInfo] r=0x18 rbid=3 ebid=4 sn=3", 0},
    };
    for (const Case& c : cases) {
        SoakLog log("");
        log.StartCounting();
        log.Line(c.line);
        EXPECT_EQ(log.MeterLosses(), c.losses) << c.line;
    }
    SoakLog before("");
    before.Line(cases[0].line);
    EXPECT_EQ(before.MeterLosses(), 0u) << "counted before the soak round";
}

TEST(SoakLogTest, DevicesRegisterWithOrWithoutMeters) {
    SoakLog log("");
    log.Line("       Device Register Complete r=0x5 equip=0x6d000100");
    log.Line("[0.0051.1097][RRC][SGN] -> M8 r=0x1 equip_id=0x6d103170 succ=1 fail=0 :len=47");
    log.Line("[0.0051.1097][RRC][SGN] -> M8 r=0x2 equip_id=0x6d040d1c succ=0 fail=1 :len=20");
    EXPECT_EQ(log.Registered(0x6d000100u), 0x5);
    EXPECT_EQ(log.Registered(0x6d103170u), 0x1);
    EXPECT_EQ(log.Registered(0x6d040d1cu), 0) << "its meters refused";
}

// The soak waits for its devices longer than they take (about 2.1 frames a device when 1,001
// come at once, a frame a second), never less than it always did, and knows that of 1,001
// one finds no RNTI.
TEST(SoakLimitsTest, AttachWaitFollowsTheDevices) {
    struct Case {
        int devices;
        int measured_s;
    };
    const Case cases[] = {{5, 10}, {18, 30}, {100, 40}, {1001, 2100}};
    for (const Case& c : cases) {
        EXPECT_GE(soak_attach_seconds(c.devices), 300) << c.devices;
        EXPECT_GE(soak_attach_seconds(c.devices), c.measured_s * 3 / 2) << c.devices;
    }
    // What all the devices send together stays within what the cell carried at 1,000 (about
    // 90 SDUs a second), and a few devices still send every 2 s.
    for (int n : {18, 100, 500, 1001})
        EXPECT_LE(n / soak_send_seconds(n), 50) << n;
    EXPECT_EQ(soak_send_seconds(18), 2);
    EXPECT_EQ(soak_send_seconds(100), 2);
    EXPECT_EQ(soak_admitted(18), 18);
    EXPECT_EQ(soak_admitted(1000), 1000);
    EXPECT_EQ(soak_admitted(1001), 1000);
}
