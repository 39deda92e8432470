// The SPS slot maps' reports over a metering geometry: usage counts, the grids' cells, the
// per-device counts, and the combined report with no relay RACH interval.
#include "rrc_sps_report.h"

#include <gtest/gtest.h>

#include <string>

#include "mw_init.h"

namespace {

// Marks a few slots of the SPS maps as used, prints the reports over them and looks for exact
// fragments in the captured text. The fixture holds both the maps and the view that points at
// them, so each test starts from fresh maps and one layout. The numbers in the view and those
// given to SetGeometry describe the same geometry, and the expected totals and rows follow from
// it.
size_t count_of(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

// Answers for just two RNTIs, 3 and 0x21. The per-device lists print them in decimal, as 3 and 33,
// and name a device even when its count is zero.
bool has_context(const void*, uint16_t rnti) {
    return rnti == 3 || rnti == 0x21;
}

class SpsReportTest : public ::testing::Test {
protected:
    void SetUp() override {
        MwInit::Instance();
        // Metering: main SPS subframes 5 to 9, relay subframes from 5, relay SPS 8 and 9.
        view_.maps = &maps_;
        view_.period = 20;
        view_.carriers = 2;
        view_.main_offset = 5;
        view_.main_sf = 5;
        view_.relay_start = 5;
        view_.num_sf_relay = 5;
        view_.relay_offset = 8;
        view_.relay_sf = 2;
        view_.rach_interval = 3;
        view_.has_context = has_context;
        maps_.SetGeometry(5, 5, 8, 2, 2, 20);
    }
    // idx counts from the start of the SPS region, not from subframe 0: on the main link idx 3 is
    // subframe 8, while in use_relay idx 0 is subframe 8.
    void use_main(int frame, int idx, int slot, int carrier, uint16_t owner, uint16_t sender) {
        GatewaySlotItem& it = maps_.main()[frame][idx][slot][carrier];
        it.m_used = 1;
        it.m_crnti = owner;
        it.m_dev_rnti = sender;
    }
    void use_relay(int frame, int idx, int slot, int carrier, uint16_t owner, uint16_t sender) {
        GatewaySlotItem& it = maps_.relay()[frame][idx][slot][carrier];
        it.m_used = 1;
        it.m_crnti = owner;
        it.m_dev_rnti = sender;
    }
    template <typename F>
    static std::string out_of(F f) {
        testing::internal::CaptureStdout();
        f();
        return testing::internal::GetCapturedStdout();
    }

    GatewaySpsSlotMaps maps_;
    RrcSpsReportView view_;
};

TEST_F(SpsReportTest, UsageCountsMainOwnersOneToThirtyAndEveryRelayItem) {
    use_main(0, 0, 0, 0, 3, 3);
    use_main(19, 4, 1, 1, 3, 3);
    use_main(1, 0, 0, 0, 0x21, 0x21);  // past 30: not in the main usage
    use_relay(2, 1, 1, 1, 0x21, 0x21);
    std::string out = out_of([&] { show_sps_slot_used(view_); });
    // 20 frames x 5 subframes x 2 slots x 2 carriers make 400 main items. The relay region has 2
    // subframes, hence 160 below, where one used item is 0.625 percent and is expected as 0.62.
    EXPECT_NE(out.find("  sps_period  : 20\n  used        : 2(0.50%)\n"), std::string::npos) << out;
    EXPECT_NE(out.find("  remained    : 398(99.50%)\n  total       : 400\n"), std::string::npos);
    out = out_of([&] { show_relay_sps_slot_used(view_); });
    EXPECT_NE(out.find("RELAY SPS\n"), std::string::npos) << out;
    EXPECT_NE(out.find("  sps_period  : 20s\n  used        : 1(0.62%)\n"), std::string::npos);
    EXPECT_NE(out.find("  total       : 160\n"), std::string::npos);
}

TEST_F(SpsReportTest, GridsShowOwnersSendersAndPerDeviceCounts) {
    use_main(0, 0, 0, 0, 3, 1);
    use_main(12, 2, 1, 1, 0x21, 0x21);
    use_relay(0, 0, 1, 0, 3, 2);
    std::string out = out_of([&] { show_main_sps_slot(view_); });
    EXPECT_NE(out.find("frame[  0] "), std::string::npos) << out;
    EXPECT_NE(out.find("frame[ 10] "), std::string::npos);
    // A used cell is the owner followed by the sender, so 31 is owner 3 with sender 1. The nine X
    // are the other slots of the frame's five subframes.
    EXPECT_NE(out.find("\n       ca0 31 X X X X X X X X X "), std::string::npos) << out;
    // A slot counts for its owner: the one sent by 1 is found under rnti 3.
    EXPECT_NE(out.find("rnti=3 num_of_slot=1 \nrnti=33 num_of_slot=1 \n"), std::string::npos);
    EXPECT_NE(out.find("  main :used=   2/ 400 remained= 398\n"), std::string::npos);

    out = out_of([&] { show_relay_sps_slot(view_); });
    // Relay subframes 5 to 7 come before the relay SPS region.
    EXPECT_NE(out.find("\n       ca0 ------ X32 X X ------ "), std::string::npos) << out;
    EXPECT_NE(out.find("rnti=3 num_of_slot=1 \nrnti=33 num_of_slot=0 \n"), std::string::npos);
    EXPECT_NE(out.find("  relay :used=   1/ 160 remained= 159\n"), std::string::npos);
}

TEST_F(SpsReportTest, CombinedReportWithAndWithoutRelayRach) {
    use_main(0, 3, 0, 0, 3, 1);
    use_relay(0, 0, 1, 0, 0x21, 0x2);
    std::string out = out_of([&] { show_sps_slot(view_); });
    EXPECT_EQ(count_of(out, "frame["), 4u) << out;
    // Relay rows: subframes 5 to 7 before the relay SPS region, then 8's slot 1 used.
    EXPECT_NE(out.find("\n       ca0 --- ---|--- ---|--- ---|XXX 021|XXX XXX| "), std::string::npos)
        << out;
    EXPECT_NE(out.find("\n           --- ---|--- ---|--- ---|XXX 002|XXX XXX| "),
              std::string::npos);
    // The combined report spreads a cell over two rows, owners in the first and senders in the
    // second, in three hex digits. Index 3 puts the main slot in the fourth subframe.
    EXPECT_NE(out.find("\n           XXX XXX|XXX XXX|XXX XXX|003 XXX|XXX XXX| "),
              std::string::npos);
    EXPECT_NE(out.find("\n           XXX XXX|XXX XXX|XXX XXX|001 XXX|XXX XXX| "),
              std::string::npos);
    EXPECT_NE(out.find("rnti=3 main=1 relay=0\nrnti=33 main=0 relay=1\n"), std::string::npos);
    // r = 20 / (2 x 3) = 3, y = 20.
    EXPECT_NE(out.find("  main :used=   1/ 400 (rrach=18(6) rsync=20) remained=367\n"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("  relay:used=   1/ 160 remained= 159\n"), std::string::npos);

    // op_mode 0: no relay RACH, nothing to divide by.
    view_.rach_interval = 0;
    out = out_of([&] { show_sps_slot(view_); });
    EXPECT_NE(out.find("(rrach=0(0) rsync=20) remained=379\n"), std::string::npos) << out;

    view_.main_sf = 0;
    EXPECT_EQ(out_of([&] { show_sps_slot(view_); }), "mode is not AMI\n");
}

TEST_F(SpsReportTest, ViewOutsideTheMapsIsHeldToTheirBounds) {
    view_.period = 100000;
    view_.carriers = 40;
    view_.main_sf = 99;
    view_.relay_sf = 99;
    view_.num_sf_relay = 1000;
    view_.rach_interval = -5;
    std::string out = out_of([&] {
        show_sps_slot_used(view_);
        show_relay_sps_slot_used(view_);
        show_sps_slot(view_);
    });
    // The period is cut to 900, not to the 20 frames given to SetGeometry. The total of 54000 is
    // then 900 frames of 60 items. The message quotes only the start of the output because the
    // grids are long.
    EXPECT_NE(out.find("  sps_period  : 900\n"), std::string::npos) << out.substr(0, 300);
    EXPECT_NE(out.find("  total       : 54000\n"), std::string::npos);
    view_.maps = nullptr;
    EXPECT_EQ(out_of([&] { show_main_sps_slot(view_); }), "no SPS slot map laid out\n");
}

}  // namespace
