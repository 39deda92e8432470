// The simulated device's AM entity against the gateway's own RlcAm, both ways over a seeded
// lossy link: the gateway's grants carry its AMD PDUs and STATUS PDUs down, the device's PDUs of
// a grant's room go up through the RLC task's MAC indication. Every SDU arrives once, whole and
// in order, on both sides; losses are mended by NACKs and poll retransmissions.
#include <gtest/gtest.h>

#include <ostream>
#include <random>
#include <vector>

#include "air_am.h"
#include "amd_pdu_parser.h"
#include "rlc_am.h"
#include "rlc_am_fixture.h"
#include "rlc_status_pdu_format.h"

namespace {

struct LinkCase {
    const char* name;
    uint32_t seed;
    int dl_loss_pct, ul_loss_pct;
    uint32_t max_sdu;
    uint16_t min_tb, max_tb;
};

void PrintTo(const LinkCase& c, std::ostream* os) {
    *os << c.name;
}

class AirAmTest : public RlcAmTest, public ::testing::WithParamInterface<LinkCase> {
protected:
    static rlc_am_config_t GatewayConfig() {
        rlc_am_config_t c = Config(8, 4);
        c.t_poll_retransmit = 200;
        c.t_reordering = 150;
        c.t_status_prohibit = 100;
        c.max_retx_threshold = 16;
        return c;
    }
    static std::vector<uint8_t> Sdu(std::mt19937& rng, uint32_t max_len, uint8_t pdcp_sn) {
        std::vector<uint8_t> sdu(1 + rng() % max_len);
        for (uint8_t& b : sdu)
            b = static_cast<uint8_t>(rng());
        sdu[0] = pdcp_sn;
        return sdu;
    }
};

TEST_P(AirAmTest, SdusCrossBothWaysOnceInOrderThroughLossAndRetransmission) {
    const LinkCase& c = GetParam();
    std::mt19937 rng(c.seed);
    RlcAm* gw = AddAm(3, GatewayConfig());
    AirAmConfig dc;
    dc.poll_pdu = 4;
    dc.poll_byte = 3000;
    dc.t_poll_retransmit = 6;  // rounds
    dc.max_retx = 16;
    AirAm dev(dc);
    std::vector<std::vector<uint8_t>> down, up;
    for (int i = 0; i < 24; i++) {
        down.push_back(Sdu(rng, c.max_sdu, static_cast<uint8_t>(i)));
        Send(gw, down.back());
        up.push_back(Sdu(rng, c.max_sdu, static_cast<uint8_t>(i)));
        dev.Send(up.back());
    }
    auto lost = [&](int pct) { return static_cast<int>(rng() % 100) < pct; };
    auto tb = [&] { return static_cast<uint16_t>(c.min_tb + rng() % (c.max_tb - c.min_tb + 1)); };
    std::vector<std::vector<uint8_t>> got_down, got_up;
    int round = 0;
    for (; round < 4000 && (got_down.size() < down.size() || got_up.size() < up.size()); round++) {
        for (const ParsedMacElem& e : GrantPdus(tb())) {
            ASSERT_EQ(e.lcid, 3);
            if (!lost(c.dl_loss_pct)) {
                EXPECT_TRUE(dev.Receive(e.bytes.data(), static_cast<int>(e.bytes.size())));
            }
        }
        for (std::vector<uint8_t>& s : dev.TakeSdus())
            got_down.push_back(std::move(s));
        // The device's grant: as many of its PDUs as the room takes.
        for (int room = tb(); room > 3;) {
            std::vector<uint8_t> pdu = dev.Pull(room - 3);
            if (pdu.empty())
                break;
            room -= static_cast<int>(pdu.size()) + 3;
            if (!lost(c.ul_loss_pct))
                Uplink(3, pdu);
        }
        for (std::vector<uint8_t>& s : SdusOf(TakePdcp()))
            got_up.push_back(std::move(s));
        Expire(1);
        dev.Tick();
    }
    EXPECT_EQ(got_down, down) << "after " << round << " rounds";
    EXPECT_EQ(got_up, up) << "after " << round << " rounds";
    EXPECT_EQ(dev.BadPdus(), 0u);
    EXPECT_EQ(dev.GivenUp(), 0u);
    EXPECT_GT(dev.StatusReceived(), 0u);
    EXPECT_GT(dev.StatusSent(), 0u);
    if (c.ul_loss_pct > 0) {
        EXPECT_GT(dev.Retransmissions(), 0u);
    }
    if (c.dl_loss_pct > 0) {
        EXPECT_GT(gw->_stat_poll_retx_start_cnt + dev.Duplicates(), 0u);
    }
    // Everything the device sent is acknowledged once the last STATUS came.
    for (int i = 0; i < 50 && dev.Outstanding() > 0; i++) {
        for (const ParsedMacElem& e : GrantPdus(200))
            dev.Receive(e.bytes.data(), static_cast<int>(e.bytes.size()));
        for (std::vector<uint8_t> pdu = dev.Pull(200); !pdu.empty(); pdu = dev.Pull(200))
            Uplink(3, pdu);
        TakePdcp();
        Expire(1);
        dev.Tick();
    }
    EXPECT_EQ(dev.Outstanding(), 0);
    EXPECT_EQ(dev.SdusAcked(), up.size());
}

INSTANTIATE_TEST_SUITE_P(Links, AirAmTest,
                         ::testing::Values(LinkCase{"Clean", 1, 0, 0, 300, 20, 400},
                                           LinkCase{"LossySmallGrants", 2, 20, 20, 300, 12, 60},
                                           LinkCase{"LossyLongSdus", 3, 15, 25, 2000, 40, 700},
                                           LinkCase{"BurstyDownlink", 4, 40, 5, 600, 30, 300}),
                         [](const ::testing::TestParamInfo<LinkCase>& i) {
                             return std::string(i.param.name);
                         });

// The device's STATUS answers a poll at once: ACK_SN one past the highest SN received and a
// NACK for each SN below it that did not come whole; duplicates and PDUs outside the window
// are dropped, and a segment fills its PDU's gap.
TEST(AirAmStatusTest, APollIsAnsweredWithTheGapsAndSegmentsFillThem) {
    AirAm dev;
    const std::vector<uint8_t> sn0 =
        build_amd_pdu(0, 1, 0, {{1, 2, 3}});  // the first part of an SDU
    const std::vector<uint8_t> sn2 = build_amd_pdu(2, 0, 1, {{9, 9}});
    ASSERT_TRUE(dev.Receive(sn0.data(), static_cast<int>(sn0.size())));
    ASSERT_TRUE(dev.Receive(sn2.data(), static_cast<int>(sn2.size())));
    ASSERT_TRUE(dev.Receive(sn2.data(), static_cast<int>(sn2.size())));
    EXPECT_EQ(dev.Duplicates(), 1u);
    const std::vector<uint8_t> status = dev.Pull(100);
    rlc_am_status_pdu_info_t info{};
    rlc_status_pdu_read_stat_t stat{};
    ASSERT_EQ(rlc_status_pdu_read(status.data(), static_cast<int>(status.size()), &info, &stat), 0);
    EXPECT_EQ(info.ack_sn, 3);
    ASSERT_EQ(info.nack_cnt, 1);
    EXPECT_EQ(info.nack[0].nack_sn, 1);
    EXPECT_TRUE(dev.TakeSdus().empty());
    // SN 1 comes in two segments, the second first: the SDU of SN 0 and 1, then SN 2's.
    const std::vector<uint8_t> tail = build_amd_pdu(1, 2, 0, {{6, 7}}, 1, 2, 1);
    const std::vector<uint8_t> head = build_amd_pdu(1, 3, 0, {{4, 5}}, 1, 0, 0);
    ASSERT_TRUE(dev.Receive(tail.data(), static_cast<int>(tail.size())));
    EXPECT_TRUE(dev.TakeSdus().empty());
    ASSERT_TRUE(dev.Receive(head.data(), static_cast<int>(head.size())));
    const std::vector<std::vector<uint8_t>> sdus = dev.TakeSdus();
    ASSERT_EQ(sdus.size(), 2u);
    EXPECT_EQ(sdus[0], (std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7}));
    EXPECT_EQ(sdus[1], (std::vector<uint8_t>{9, 9}));
    // Malformed: cut short, or an LI field running past the PDU.
    const uint8_t short_seg[3] = {0xC0, 0x05, 0x00};
    EXPECT_FALSE(dev.Receive(short_seg, 3));
    const uint8_t bad_li[4] = {0x84, 0x03, 0x7F, 0xF0};
    EXPECT_FALSE(dev.Receive(bad_li, 4));
    EXPECT_EQ(dev.BadPdus(), 2u);
}

}  // namespace
