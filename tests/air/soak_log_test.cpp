// The soak's reading of the gateway's log: DDC's meter losses as DDC counts them from the lines
// it prints, a meter's first reception included, and the registrations of devices with and
// without meters; the log followed into the next day's file; and how long the soak waits for its
// devices.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

#include <string>

#include "mw_hooks.h"
#include "mw_log_file.h"
#include "mw_print.h"
#include "mw_test_wall_clock.h"
#include "soak_am.h"
#include "soak_limits.h"
#include "soak_log.h"

namespace {

std::atomic<time_t>& g_now = mw_test_wall_now();

// The stack's log file in a directory of its own, on a clock the test sets.
class SoakLogFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/soaklogXXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        ASSERT_EQ(mw_set_exec_path(dir_.c_str()), 0);
        mw_log_file_set_clock(mw_test_wall_clock);
        mw_log_file_close();
        mw_set_log_to_file(true);
    }
    void TearDown() override {
        mw_set_log_to_file(false);
        mw_log_file_close();
        mw_log_file_set_clock(nullptr);
        mw_set_exec_path("");
        const std::string cmd = "rm -rf '" + dir_ + "'";
        (void)!system(cmd.c_str());
    }
    // DDC's data indication of the next SDU rnti sends, as the stack logs it.
    std::string Indication(uint16_t rnti) {
        const uint64_t k = am_.Sent(rnti);
        return "[2.0422.1090][DDC][ULD] <- PDCP_DDC_DATA_IND rnti=" + std::to_string(rnti) +
               " link=mst rbid=1 ebid=1 len=" +
               std::to_string(SoakAm::PayloadLength(k) + SoakAm::kHeaderLength) +
               " rcv_pdu_cnt=16499";
    }

    std::string dir_;
    SoakAm am_;
};

}  // namespace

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
        SoakLog log;
        log.StartCounting();
        log.Line(c.line);
        EXPECT_EQ(log.MeterLosses(), c.losses) << c.line;
    }
    // A line RRC printed in two writes, DDC's line between them: each counts as its own.
    SoakLog merged;
    merged.StartCounting();
    merged.Line(
        "[0.4079.1103][RRC][SPS] <- DDC_RRC_SPS_RX_NOTIFY r=0x1c ebid=3 sps_sn=3"
        "[0.4079.1103][DDC][ABN] \033[1;31mcheckMeterLossCnt_EquipInfo] r=0x1e rbid=3 "
        "ebid=3 sn=0 prev_sn=2");
    EXPECT_EQ(merged.MeterLossesOf(0x1e, 3), 1u);
    EXPECT_EQ(merged.MeterLossesOf(0x1c, 3), 0u);
    ASSERT_EQ(merged.SpsEvents(0x1c).size(), 1u);
    EXPECT_EQ(merged.SpsEvents(0x1c)[0].sn, 3);
    SoakLog before;
    before.Line(cases[0].line);
    EXPECT_EQ(before.MeterLosses(), 0u) << "counted before the soak round";
}

TEST(SoakLogTest, DevicesRegisterWithOrWithoutMeters) {
    SoakLog log;
    log.Line("       Device Register Complete r=0x5 equip=0x6d000100");
    log.Line("[0.0051.1097][RRC][SGN] -> M8 r=0x1 equip_id=0x6d103170 succ=1 fail=0 :len=47");
    log.Line("[0.0051.1097][RRC][SGN] -> M8 r=0x2 equip_id=0x6d040d1c succ=0 fail=1 :len=20");
    EXPECT_EQ(log.Registered(0x6d000100u), 0x5);
    EXPECT_EQ(log.Registered(0x6d103170u), 0x1);
    EXPECT_EQ(log.Registered(0x6d040d1cu), 0) << "its meters refused";
}

// Each release RRC asks for is put down to the RRC line before it: the silent-device check (by
// its name), any other cause by the function that printed it; lines of other layers between
// them change nothing, and a C-RNTI whose release was not logged has no cause.
TEST(SoakLogTest, AReleaseIsPutDownToTheRrcLineBeforeIt) {
    SoakLog log;
    log.Line("[0.0461.0100][RRC][TST] proc_check_sps_rcv_zero_count] cnt=4 max=3");
    log.Line("[0.0461.0100][DDC][ULD] <- PDCP_DDC_DATA_IND rnti=9 link=mst rbid=3 ebid=3 len=20");
    log.Line("[0.0461.0100][RRC][PRO] proc_rrc_pdcp_rnti_release_req] r=0x7 l=mst");
    log.Line("[0.0470.0100][RRC][TMR] \033[1;31mtimeout_T330] r=0x8 to=30 cause=m6\033[0m");
    log.Line("[0.0470.0100][RRC][PRO] proc_rrc_pdcp_rnti_release_req] r=0x8 l=mst");
    std::string name, line;
    ASSERT_TRUE(log.ReleaseCause(0x7, &name, &line));
    EXPECT_EQ(name, "silent device (no SPS data for more than 3 periods)");
    EXPECT_EQ(line, "proc_check_sps_rcv_zero_count] cnt=4 max=3");
    ASSERT_TRUE(log.ReleaseCause(0x8, &name, &line));
    EXPECT_EQ(name, "timeout_T330");
    EXPECT_EQ(line, "timeout_T330] r=0x8 to=30 cause=m6");
    EXPECT_FALSE(log.ReleaseCause(0x9, &name, &line));
    log.ForgetRelease(0x7);
    EXPECT_FALSE(log.ReleaseCause(0x7, &name, &line));
    // The M8 of an RRC line still registers its device.
    log.Line("[0.0051.1097][RRC][SGN] -> M8 r=0x1 equip_id=0x6d103170 succ=1 fail=0 :len=47");
    EXPECT_EQ(log.Registered(0x6d103170u), 0x1);
}

// RRC's lines of other threads (the MAC's SPS query on the PHY thread) come between a cause and
// its release: the cause of a device's release is the last line that names it, or names none.
TEST(SoakLogTest, AReleaseIsPutDownToTheDevicesOwnLine) {
    SoakLog log;
    log.Line("[0.0461.0100][RRC][TST] proc_check_sps_rcv_zero_count] cnt=4 max=3");
    log.Line("[0.0461.0100][RRC][ABN] GetSpsResource] r=0x9 not connected");
    log.Line("[0.0461.0100][RRC][PRO] proc_rrc_pdcp_rnti_release_req] r=0x7 l=mst");
    log.Line("[0.0470.0100][RRC][TMR] timeout_T330] r=0x8 to=30 cause=m6");
    log.Line("[0.0470.0100][RRC][SGN] <- M5 r=0xa equip=0x6d103170 :len=8");
    log.Line("[0.0470.0100][RRC][ABN] GetSpsResource] rnti=12 (frame 4)");
    log.Line("[0.0470.0100][RRC][PRO] proc_rrc_pdcp_rnti_release_req] r=0x8 l=mst");
    std::string name, line;
    ASSERT_TRUE(log.ReleaseCause(0x7, &name, &line));
    EXPECT_EQ(name, "silent device (no SPS data for more than 3 periods)");
    ASSERT_TRUE(log.ReleaseCause(0x8, &name, &line));
    EXPECT_EQ(line, "timeout_T330] r=0x8 to=30 cause=m6");
}

// The SPS results of a device as the soak says them: each period ok, or missed with what reached
// DDC and RRC in it, or else what became of the reading the device sent in it.
TEST(SoakLogTest, SaysWhyEachPeriodWasMarkedMissed) {
    SoakLog log;
    log.StartCounting();
    const char* lines[] = {
        // Period 1: taken and noticed, ok.
        "[0.0295.1094][DDC][ULD] <- PDCP_DDC_DATA_IND rnti=2 link=mst rbid=3 ebid=3 len=18",
        "[0.0295.1095][RRC][SPS] <- DDC_RRC_SPS_RX_NOTIFY r=0x2 ebid=3 sps_sn=0 :len=4",
        "[0.0331.0038][RRC][SGN] -> Device SPS Result Information r=0x2 rbid=1 {r=0x2 sn=0 "
        "ret=0x00000000} :len=8",
        // Period 2: the reading was lost on the air.
        "\033[0m[0.1231.0038][RRC][SGN] \033[1;31m-> Device SPS Result Information r=0x2 "
        "rbid=1 {r=0x2 sn=1 ret=0x00000001}\033[0m :len=8",
        // Period 3: DDC took it and RRC had the notice, marked all the same.
        "[0.2095.1094][DDC][ULD] <- PDCP_DDC_DATA_IND rnti=2 link=mst rbid=3 ebid=3 len=18",
        "[0.2095.1095][RRC][SPS] <- DDC_RRC_SPS_RX_NOTIFY r=0x2 ebid=3 sps_sn=2 :len=4",
        "[0.2131.0038][RRC][SGN] -> Device SPS Result Information r=0x2 rbid=1 {r=0x2 sn=2 "
        "ret=0x00000001} :len=8",
        // Period 4: sent whole, never at DDC, the PHY lost an interval in its frame; period 5:
        // none sent; another device's lines.
        "[0.2991.0038][DDC][ULD] <- PDCP_DDC_DATA_IND rnti=3 link=mst rbid=3 ebid=3 len=18",
        "\033[1;31m[0.2994.0308][PHY][ERR] sample=305 lost int=0",
        "[0.3031.0038][RRC][SGN] -> Device SPS Result Information r=0x2 rbid=1 {r=0x2 sn=3 "
        "ret=0x00000001} :len=8",
        "[0.3931.0038][RRC][SGN] -> Device SPS Result Information r=0x2 rbid=1 {r=0x2 sn=0 "
        "ret=0x00000001} :len=8",
    };
    for (const char* l : lines)
        log.Line(l);
    const std::vector<SoakSentReading> sent = {
        {0, 29, SoakSentReading::kWhole},
        {1, 119, SoakSentReading::kAirLost},
        {2, 209, SoakSentReading::kWhole},
        {3, 299, SoakSentReading::kWhole},
    };
    EXPECT_EQ(log.SpsPeriods(0x2, 3, sent, 90, 900, 8),
              " @0.033 sn=0 ok; @0.123 sn=1 missed: reading sn=1 @119 lost on the air; @0.213 "
              "sn=2 missed, yet DDC took a reading @0.209 and RRC its notice @0.209; @0.303 sn=3 "
              "missed: reading sn=3 @299 sent whole, DDC took none, the PHY lost 1 interval in its "
              "frame; "
              "@0.393 sn=0 missed: the "
              "device sent no reading;");
    EXPECT_EQ(log.SpsPeriods(0x2, 3, sent, 90, 900, 1),
              " @0.393 sn=0 missed: the device sent no reading;");
    log.ForgetMeters(0x2);
    EXPECT_EQ(log.SpsPeriods(0x2, 3, sent, 90, 900, 8), "");
    EXPECT_EQ(log.SpsEvents(0x3).size(), 1u);
}

// At the first line after midnight the stack logs into a new day's file: what comes there
// reaches the soak's count as what came before, the old file's last lines and a line cut by
// midnight included.
TEST_F(SoakLogFileTest, FollowsTheLogIntoTheNextDay) {
    SoakLog log;
    log.Follow(&am_);
    g_now = mw_test_local_time(2026, 12, 24, 23, 59, 50);
    for (uint16_t rnti = 32; rnti < 35; rnti++) {
        MW_PUT_MON_DATA((Indication(rnti) + "\n").c_str());
        log.Poll();
    }
    // The last second of the day, read only after midnight.
    g_now = mw_test_local_time(2026, 12, 24, 23, 59, 59);
    MW_PUT_MON_DATA((Indication(33) + "\n").c_str());
    MW_PUT_MON_DATA(Indication(32).c_str());
    g_now = mw_test_local_time(2026, 12, 25, 0, 0, 0);
    MW_PUT_MON_DATA("\n");
    for (int i = 0; i < 2; i++) {
        g_now++;
        for (uint16_t rnti = 32; rnti < 35; rnti++) {
            MW_PUT_MON_DATA((Indication(rnti) + "\n").c_str());
            log.Poll();
        }
    }
    log.Poll();
    EXPECT_EQ(am_.SdusSent(), 11u);
    EXPECT_EQ(am_.SdusReached(), 11u);
    EXPECT_TRUE(am_.AllReached());
    EXPECT_EQ(am_.Unexpected(), 0u);
    ASSERT_EQ(log.Files().size(), 2u);
    EXPECT_EQ(log.Files()[0], dir_ + "/gwLog_2026_1224_235950.txt");
    EXPECT_EQ(log.Files()[1], dir_ + "/gwLog_2026_1225_000000.txt");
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
