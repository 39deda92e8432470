// The soak's count of AM data SDUs against DDC's data indications: what reached DDC once and in
// order, what was lost while a device stayed connected, and what a release took.
#include <gtest/gtest.h>
#include <stdio.h>

#include <string>
#include <vector>

#include "soak_am.h"

namespace {

// DDC's data indication line for an SDU of payload length len from rnti.
std::string ddc_line(uint16_t rnti, int len) {
    char line[160];
    snprintf(line, sizeof(line),
             "[ddc] <- PDCP_DDC_DATA_IND rnti=%d link=mst rbid=3 ebid=1 len=%d rcv_pdu_cnt=7", rnti,
             len + SoakAm::kHeaderLength);
    return line;
}

// One step: 'S' an SDU sent on rnti, 'R' the SDU numbered k of rnti's connection reaching DDC,
// 'X' the gateway releasing rnti.
struct Step {
    char what;
    uint16_t rnti;
    int k;
};

struct Case {
    const char* name;
    std::vector<Step> steps;
    uint64_t lost_connected, lost_by_release, out_of_order, unexpected;
    bool all_reached;
};

}  // namespace

TEST(AirSoakAmTest, CountsWhatReachedDdcOnceInOrder) {
    const Case cases[] = {
        {"each once in order, two devices",
         {{'S', 0x1a, 0},
          {'S', 0x2b, 0},
          {'S', 0x1a, 1},
          {'R', 0x2b, 0},
          {'R', 0x1a, 0},
          {'R', 0x1a, 1}},
         0,
         0,
         0,
         0,
         true},
        {"not yet reached", {{'S', 0x1a, 0}, {'S', 0x1a, 1}, {'R', 0x1a, 0}}, 1, 0, 0, 0, false},
        {"a repeat is unexpected, not a loss",
         {{'S', 0x1a, 0}, {'S', 0x1a, 1}, {'R', 0x1a, 0}, {'R', 0x1a, 0}, {'R', 0x1a, 1}},
         0,
         0,
         0,
         1,
         true},
        {"a later SDU first: the earlier one is lost in order",
         {{'S', 0x1a, 0}, {'S', 0x1a, 1}, {'R', 0x1a, 1}, {'R', 0x1a, 0}},
         1,
         0,
         1,
         1,
         true},
        {"data on a C-RNTI that sent nothing",
         {{'S', 0x1a, 0}, {'R', 0x1a, 0}, {'R', 0x33, 0}},
         0,
         0,
         0,
         1,
         true},
        {"a release takes what was not delivered; the next connection counts from 0",
         {{'S', 0x1a, 0},
          {'S', 0x1a, 1},
          {'R', 0x1a, 0},
          {'X', 0x1a, 0},
          {'S', 0x1a, 0},
          {'R', 0x1a, 0}},
         0,
         1,
         0,
         0,
         true},
        {"delivered after the release, before the next connection sends",
         {{'S', 0x1a, 0}, {'S', 0x1a, 1}, {'X', 0x1a, 0}, {'R', 0x1a, 0}, {'R', 0x1a, 1}},
         0,
         0,
         0,
         0,
         true},
        {"a released connection lost nothing while another stays short",
         {{'S', 0x1a, 0}, {'X', 0x1a, 0}, {'S', 0x2b, 0}, {'R', 0x2b, 0}, {'S', 0x2b, 1}},
         1,
         1,
         0,
         0,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SoakAm am;
        for (const Step& s : c.steps) {
            if (s.what == 'S') {
                am.Sent(s.rnti);
            } else if (s.what == 'R') {
                EXPECT_TRUE(
                    am.Line(ddc_line(s.rnti, SoakAm::PayloadLength(static_cast<uint64_t>(s.k)))));
            } else {
                am.Released(s.rnti);
            }
        }
        EXPECT_EQ(am.LostConnected(), c.lost_connected);
        EXPECT_EQ(am.LostByRelease(), c.lost_by_release);
        EXPECT_EQ(am.OutOfOrder(), c.out_of_order);
        EXPECT_EQ(am.Unexpected(), c.unexpected);
        EXPECT_EQ(am.AllReached(), c.all_reached);
    }
}

// The lengths cycle: a connection longer than one cycle is still followed SDU by SDU, and a
// repeat of the SDU just taken is not mistaken for one a cycle later.
TEST(AirSoakAmTest, FollowsAConnectionAcrossTheCycleOfLengths) {
    SoakAm am;
    const uint64_t n = 3 * SoakAm::kLengths + 5;
    for (uint64_t k = 0; k < n; k++) {
        EXPECT_EQ(am.Sent(0x40), k);
        if (k >= 20) {
            const uint64_t r = k - 20;
            am.Reached(0x40, SoakAm::PayloadLength(r) + SoakAm::kHeaderLength);
            if (r % 7 == 3)
                am.Reached(0x40, SoakAm::PayloadLength(r) + SoakAm::kHeaderLength);
        }
    }
    EXPECT_EQ(am.LostConnected(), 20u);
    EXPECT_EQ(am.OutOfOrder(), 0u);
    EXPECT_EQ(am.Unexpected(), (n - 20 + 3) / 7);
    for (uint64_t r = n - 20; r < n; r++)
        am.Reached(0x40, SoakAm::PayloadLength(r) + SoakAm::kHeaderLength);
    EXPECT_EQ(am.LostConnected(), 0u);
    EXPECT_TRUE(am.AllReached());
    EXPECT_EQ(am.SdusSent(), n);
    EXPECT_EQ(am.SdusReached(), n);
}

TEST(AirSoakAmTest, OtherLinesAreNotData) {
    SoakAm am;
    EXPECT_FALSE(am.Line("[ddc] rcv_pdcp_ddc_data_ind] ebid=1 sn=2 svc_id=0x0"));
    EXPECT_FALSE(am.Line("-> PDCP_DDC_DATA_IND r=0x1a l=0 rbid=3 len=40 count=2"));
    // A meter's reading, on its own bearer.
    EXPECT_FALSE(
        am.Line("[ddc] <- PDCP_DDC_DATA_IND rnti=26 link=mst rbid=5 ebid=3 len=24 "
                "rcv_pdu_cnt=9"));
    EXPECT_TRUE(am.Line("<- PDCP_DDC_DATA_IND rnti=x link=mst"));
    EXPECT_EQ(am.Unexpected(), 1u);
}
