// The soak's reading of the gateway's log: DDC's meter losses as DDC counts them from the
// lines it prints, a meter's first reception included, and the registrations of devices with
// and without meters.
#include <gtest/gtest.h>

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
