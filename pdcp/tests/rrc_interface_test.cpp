/*
 * Plays RRC towards PDCP: sends its requests and checks the answer that comes back, the state left
 * in the device's context and, where data is involved, what reaches RLC or DDC. A test usually
 * configures a device first, because requests find their context by RNTI and link. Took() hands
 * over what a queue has gathered, so an answer left untaken would be counted with the next one.
 * Refusals share result 1, and the captured print line tells which check was hit.
 */
#include <gtest/gtest.h>

#include <vector>

#include "pdcp_drb_am.h"
#include "pdcp_rnti_context.h"
#include "support/pdcp_test_support.h"

namespace {

class PdcpRrcTest : public PdcpTest {
protected:
    // Gives null when PDCP has no context for the pair, which tests use to show that a device was
    // not made or is gone.
    PdcpRntiContext* Ctxt(uint16_t rnti, uint8_t link = 0) {
        return pdcp_->SearchRntiContext(rnti, link, 0, __func__, __LINE__);
    }
    // A meter-bearer request: its answer (id, identities, 32-bit result).
    pdcp_rrc_meter_add_rsp_t Meter(uint16_t id, uint16_t rnti, int8_t eb_id, uint8_t lc_id = 9) {
        rrc_pdcp_meter_add_req_t req{};
        req.rnti = rnti;
        req.eb_id = eb_id;
        req.lc_id = lc_id;
        Send(id, req);
        std::vector<PdcpSent> got = Took(rrc_);
        EXPECT_EQ(got.size(), 1u);
        // Add and delete answers are both read through the add record, as both are 8 bytes with a
        // 32-bit result. Without an answer the zeroed record would look like success, but the size
        // check above has then already failed the test.
        return got.empty() ? pdcp_rrc_meter_add_rsp_t{} : got[0].rec<pdcp_rrc_meter_add_rsp_t>();
    }
};

TEST_F(PdcpRrcTest, ConfigurationCasesOnOneDevice) {
    // The rows run in order on one device and build on each other: lc 1 is made by the first and
    // refused as a duplicate by the second, while lc 2 is refused with rb_id 3 and must still be
    // free for the row after it.
    struct Case {
        uint8_t lc_id, rlc_mode;
        int8_t eb_id;
        uint8_t rb_id;
        uint32_t result;
        uint8_t made_type;  // entity type on lc_id afterwards, 0 none
        const char* line;
    } cases[] = {
        {1, 2, -1, 1, 0, pdpc_entity__srb, nullptr},
        {1, 2, -1, 1, 1, pdpc_entity__srb, "lcid=1 already exist"},
        {2, 2, -1, 3, 1, 0, "eb_id=-1 but rb_id=3"},
        {2, 2, -1, 2, 0, pdpc_entity__srb, nullptr},
        {4, 1, 2, 0, 1, 0, "lcid=4 rlc_mode=1"},
        {3, 2, 33, 0, 1, 0, "invalid eb_id=33(1~32)"},
        {3, 2, 0, 0, 1, 0, "invalid eb_id=0(1~32)"},
        {3, 3, 1, 1, 0, pdpc_entity__drb_um, nullptr},
        {4, 2, 2, 2, 0, pdpc_entity__drb_am, nullptr},
        {6, 2, 2, 2, 1, 0, "lcid=6(max=5) not exist"},
        {200, 3, 2, 2, 1, 0, "lcid=200(max=5) not exist"},
    };
    for (const Case& c : cases) {
        PdcpOutputCapture out;
        rrc_pdcp_config_req_t req{};
        req.rnti = 0x30;
        req.link = 0;
        req.lc_id = c.lc_id;
        req.rlc_mode = c.rlc_mode;
        req.eb_id = c.eb_id;
        req.rb_id = c.rb_id;
        req.discard_timeout = 500;
        Send(RRC_PDCP_CONFIG_REQ, req);
        std::vector<PdcpSent> got = Took(rrc_);
        ASSERT_EQ(got.size(), 1u) << "lc " << int(c.lc_id);
        EXPECT_EQ(got[0].id, PDCP_RRC_CONFIG_RSP);
        auto rsp = got[0].rec<pdcp_rrc_config_rsp_t>();
        EXPECT_EQ(rsp.rnti, 0x30);
        EXPECT_EQ(rsp.link, 0);
        EXPECT_EQ(rsp.lc_id, c.lc_id);
        EXPECT_EQ(rsp.result, c.result) << "lc " << int(c.lc_id) << " eb " << int(c.eb_id);
        if (c.line != nullptr) {
            EXPECT_TRUE(out.Contains(c.line)) << out.Text();
        }
        // The rows for lc 6 and 200 lie outside the channel range, so no entity is looked up for
        // them. Elsewhere a missing entity counts as type 0.
        if (c.lc_id < PDCP_MAX_LCID) {
            PdcpEntity* e = Entity(0x30, c.lc_id);
            EXPECT_EQ(e != nullptr ? e->entity_type : 0, c.made_type) << "lc " << int(c.lc_id);
        }
    }
    // The context made by the first request stays through the failures; maps point at lcs.
    PdcpRntiContext* ctxt = Ctxt(0x30);
    ASSERT_NE(ctxt, nullptr);
    EXPECT_EQ(pdcp_->GetRntiContextCount(), 1u);
    // The maps are indexed by bearer id less one: SRB 1 is entry 0 and holds lc 1, bearer 2 is
    // entry 1 and holds lc 4.
    EXPECT_EQ(ctxt->srbid_to_lcid[0], 1);
    EXPECT_EQ(ctxt->srbid_to_lcid[1], 2);
    EXPECT_EQ(ctxt->ebid_to_lcid[0], 3);
    EXPECT_EQ(ctxt->ebid_to_lcid[1], 4);
    PdcpEntity* um = Entity(0x30, 3);
    EXPECT_EQ(um->rntiInstance, ctxt);
    EXPECT_EQ(um->_rb_id, 1);
    EXPECT_EQ(um->_eb_id, 1);
    EXPECT_EQ(um->rlc_mode, 3);
    EXPECT_EQ(um->discard_timeout, 500u);
}

// The same refusal as for lc 6 above, but for a device not yet known: the channel has to be
// checked before a context is made, or a refused request would leave an empty one behind.
TEST_F(PdcpRrcTest, LogicalChannelOfSixOrMoreMakesNoContext) {
    EXPECT_EQ(Config(0x31, 6, 2, 2, 2), 1u);
    EXPECT_EQ(Ctxt(0x31), nullptr);
}

TEST_F(PdcpRrcTest, MeterChannelAndMeterBearers) {
    ASSERT_EQ(Config(0x40, 1, 2, -1, 1), 0u);
    PdcpOutputCapture out;
    // The device exists and bearer 3 is acceptable later on, so this refusal comes from the meter
    // channel not being set up yet.
    pdcp_rrc_meter_add_rsp_t rsp = Meter(RRC_PDCP_METER_ADD_REQ, 0x40, 3);
    EXPECT_EQ(rsp.result, 1u);
    EXPECT_TRUE(out.Contains("not configured"));
    EXPECT_EQ(LinkReq(RRC_PDCP_METER_INFO_REQ, 0x40), 0);
    PdcpEntity* e = Entity(0x40, 5);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->entity_type, pdpc_entity__drb_um);
    EXPECT_EQ(e->_rb_id, 3);
    EXPECT_EQ(e->_eb_id, 32);
    EXPECT_EQ(e->_lc_id, 5);
    // A repeated request is refused and must leave the entity as it is; the pointer comparison
    // below would notice a replacement.
    EXPECT_EQ(LinkReq(RRC_PDCP_METER_INFO_REQ, 0x40), 1);
    EXPECT_TRUE(out.Contains("already configured"));
    EXPECT_EQ(Entity(0x40, 5), e);

    // Bearer 2 is refused with the channel in place, while bearer 3 is accepted next.
    rsp = Meter(RRC_PDCP_METER_ADD_REQ, 0x40, 2);
    EXPECT_EQ(rsp.result, 1u);
    rsp = Meter(RRC_PDCP_METER_ADD_REQ, 0x40, 3, 7);
    EXPECT_EQ(rsp.result, 0u);
    EXPECT_EQ(rsp.lc_id, 7);  // the request's lc_id comes back
    // Bearer 3 is entry 2 and points at lc 5, the meter channel; the 7 in the request is echoed
    // but not used for the map.
    EXPECT_EQ(Ctxt(0x40)->ebid_to_lcid[2], 5);
    EXPECT_EQ(Meter(RRC_PDCP_METER_DEL_REQ, 0x40, 33).result, 1u);
    EXPECT_EQ(Meter(RRC_PDCP_METER_DEL_REQ, 0x40, 3).result, 0u);
    // -1 marks a bearer without a channel.
    EXPECT_EQ(Ctxt(0x40)->ebid_to_lcid[2], -1);

    EXPECT_EQ(LinkReq(RRC_PDCP_METER_INFO_DEL_REQ, 0x40), 0);
    EXPECT_EQ(Entity(0x40, 5), nullptr);
    EXPECT_EQ(LinkReq(RRC_PDCP_METER_INFO_DEL_REQ, 0x40), 1);
    EXPECT_TRUE(out.Contains("meter_info_config is not configured"));
}

// Channel 5 can also be taken by an ordinary bearer. The meter request must then fail, keep that
// AM entity and leave the configured flag clear.
TEST_F(PdcpRrcTest, MeterChannelRequestDoesNotReplaceAnEntityOnChannelFive) {
    ASSERT_EQ(Config(0x41, 5, 2, 4, 4), 0u);
    PdcpEntity* am = Entity(0x41, 5);
    EXPECT_EQ(LinkReq(RRC_PDCP_METER_INFO_REQ, 0x41), 1);
    EXPECT_EQ(Entity(0x41, 5), am);
    EXPECT_EQ(Ctxt(0x41)->is_meter_info_config, 0);
}

TEST_F(PdcpRrcTest, RequestsForAMissingDeviceAreAnsweredWithTheirIdentities) {
    const uint16_t link_ids[] = {RRC_PDCP_RNTI_RELEASE_REQ,   RRC_PDCP_METER_INFO_REQ,
                                 RRC_PDCP_METER_INFO_DEL_REQ, RRC_PDCP_SUSPEND_REQ,
                                 RRC_PDCP_REESTABLISH_REQ,    RRC_PDCP_RESUME_REQ};
    const uint16_t answers[] = {PDCP_RRC_RNTI_RELEASE_RSP,   PDCP_RRC_METER_INFO_RSP,
                                PDCP_RRC_METER_INFO_DEL_RSP, PDCP_RRC_SUSPEND_RSP,
                                PDCP_RRC_REESTABLISH_RSP,    PDCP_RRC_RESUME_RSP};
    // The two tables run in parallel: answers[i] belongs to link_ids[i], so a new request needs
    // its entry at the same place in both.
    for (size_t i = 0; i < sizeof(link_ids) / sizeof(link_ids[0]); i++) {
        PdcpOutputCapture out;
        rrc_pdcp_link_req_t req{0x77, 1, 0};
        Send(link_ids[i], req);
        std::vector<PdcpSent> got = Took(rrc_);
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0].id, answers[i]);
        // These six answers are read through one common record with an 8-bit result; the meter
        // bearer answers below have a 32-bit one and go through Meter().
        auto rsp = got[0].rec<pdcp_rrc_link_rsp_t>();
        EXPECT_EQ(rsp.rnti, 0x77);
        EXPECT_EQ(rsp.link, 1);
        EXPECT_EQ(rsp.result, 1);
        EXPECT_TRUE(out.Contains("r=0x77 l=1 not exist")) << out.Text();
    }
    for (uint16_t id : {RRC_PDCP_METER_ADD_REQ, RRC_PDCP_METER_DEL_REQ}) {
        pdcp_rrc_meter_add_rsp_t rsp = Meter(id, 0x78, 5, 8);
        EXPECT_EQ(rsp.rnti, 0x78);
        EXPECT_EQ(rsp.lc_id, 8);
        EXPECT_EQ(rsp.result, 1u);
    }
}

TEST_F(PdcpRrcTest, UnknownIdOrMissingRecordIsReleasedWithoutAnswer) {
    PdcpOutputCapture out;
    rrc_pdcp_link_req_t req{0x10, 0, 0};
    Send(0x4302, req);
    EXPECT_TRUE(out.Contains("ReceiveHandler] msgId=0x4302"));
    // A record shorter than the request's: nothing is read, nothing answered.
    Send(MakeBlock(RRC_PDCP_CONFIG_REQ, {}, 4, 4));
    EXPECT_TRUE(out.Contains("msgId=0x4301 without its record"));
    Send(MakeBlock(RRC_PDCP_RESUME_REQ, {}, 4, 0));
    // Nothing has been taken from this queue since the start, so the check covers all three
    // messages.
    EXPECT_TRUE(Took(rrc_).empty());
}

TEST_F(PdcpRrcTest, ReleaseRemovesTheContextAndTheDumpShowsOneLess) {
    DefaultDevice(0x50);
    DefaultDevice(0x51);
    EXPECT_EQ(LinkReq(RRC_PDCP_RNTI_RELEASE_REQ, 0x52), 1);
    {
        // The inner scope ends this capture before the release, so the later one holds only the
        // second dump.
        PdcpOutputCapture out;
        pdcp_->show_info(0, 0);
        EXPECT_TRUE(out.Contains("     size=2\n"));
    }
    EXPECT_EQ(LinkReq(RRC_PDCP_RNTI_RELEASE_REQ, 0x50), 0);
    EXPECT_EQ(Ctxt(0x50), nullptr);
    PdcpOutputCapture out;
    pdcp_->show_info(0, 0);
    EXPECT_TRUE(out.Contains("     size=1\n"));
    EXPECT_TRUE(out.Contains("   r=0x051 l=mst [3= 0]\n")) << out.Text();
}

TEST_F(PdcpRrcTest, ReestablishmentRestartsSignallingAndUmNumberingButNotAm) {
    DefaultDevice(0x60);                      // lc 1 SRB, lc 3 AM, lc 5 UM
    ASSERT_EQ(Config(0x60, 4, 3, 2, 2), 0u);  // lc 4 UM
    for (uint8_t lc : {1, 3, 4, 5}) {
        // These values stand for SNs 5 to 8 sent and unconfirmed. Both differ from 0, so a reset
        // can be told from a bearer left alone.
        Entity(0x60, lc)->next_tx_sn = 9;
        Entity(0x60, lc)->_pvta = 5;
    }
    EXPECT_EQ(LinkReq(RRC_PDCP_REESTABLISH_REQ, 0x60), 0);
    for (uint8_t lc : {1, 4, 5}) {
        EXPECT_EQ(Entity(0x60, lc)->next_tx_sn, 0) << "lc " << int(lc);
        EXPECT_EQ(Entity(0x60, lc)->_pvta, 0) << "lc " << int(lc);
    }
    // The AM bearer keeps its numbering and its unconfirmed SNs.
    EXPECT_EQ(Entity(0x60, 3)->next_tx_sn, 9);
    EXPECT_EQ(Entity(0x60, 3)->_pvta, 5);
    // The signalling bearer's next PDU is numbered 0.
    SendRrcPdu(0x60, 1, {0xA1});
    std::vector<PdcpSent> got = Took(rlc_);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].data[0], 0);
}

TEST_F(PdcpRrcTest, SuspendAndResumeFlagEveryEntityAndStopNoData) {
    DefaultDevice(0x61);
    EXPECT_EQ(LinkReq(RRC_PDCP_SUSPEND_REQ, 0x61), 0);
    for (uint8_t lc : {1, 3, 5})
        EXPECT_EQ(Entity(0x61, lc)->is_suspend, 1);
    SendRrcPdu(0x61, 1, {0xA1});
    SendDdc(0x61, 1, {0xD0});
    SendPduInd(0x61, 3, {0, 0xD1});
    // Two requests reach RLC, one from RRC and one from DDC, and the uplink SDU still reaches DDC:
    // is_suspend does not hold data back.
    EXPECT_EQ(Took(rlc_).size(), 2u);
    EXPECT_EQ(Took(ddc_).size(), 1u);
    EXPECT_EQ(LinkReq(RRC_PDCP_RESUME_REQ, 0x61), 0);
    for (uint8_t lc : {1, 3, 5})
        EXPECT_EQ(Entity(0x61, lc)->is_suspend, 0);
}

TEST_F(PdcpRrcTest, SignallingPduChecks) {
    DefaultDevice(0x62);
    // Each row breaks one rule. Bearers 0 and 3 are out of range, while 2 is in range but has no
    // channel on this device, so it gets past the range check and fails at the map.
    struct Case {
        uint8_t rb_id;
        uint16_t data_offset;
        const char* line;
    } cases[] = {{1, 3, "data_offset !=4"},
                 {3, 4, "rbid=3(max=2)"},
                 {0, 4, "rbid=0(max=2)"},
                 {2, 4, "rb_id=2 lcid=-1(max=5)"}};
    for (const Case& c : cases) {
        PdcpOutputCapture out;
        SendRrcPdu(0x62, c.rb_id, {1, 2}, 0x405, c.data_offset);
        EXPECT_TRUE(out.Contains(c.line)) << out.Text();
    }
    EXPECT_TRUE(Took(rlc_).empty());
}

TEST_F(PdcpRrcTest, SpsResultGoesToRlcForAKnownBearerOnly) {
    ASSERT_EQ(Config(0x63, 3, 2, 1, 1), 0u);  // link 0: not the one the result looks up
    rrc_pdcp_config_req_t cfg{};
    cfg.rnti = 0x63;
    cfg.link = 1;
    cfg.lc_id = 3;
    cfg.rlc_mode = 2;
    cfg.eb_id = 1;
    cfg.rb_id = 1;
    Send(RRC_PDCP_CONFIG_REQ, cfg);
    Took(rrc_);
    // Bearers 0, 33 and 255 lie outside 1 to 32, and 2 is valid but not configured. Only bearer 1
    // is mapped, to lc 3, and that channel is filled into the record sent to RLC.
    struct Case {
        uint8_t eb_id;
        bool sent;
    } cases[] = {{0, false}, {33, false}, {255, false}, {2, false}, {1, true}};
    for (const Case& c : cases) {
        rrc_pdcp_sps_tx_result_t res{};
        res.rnti = 0x63;
        res.eb_id = c.eb_id;
        res.sps_sn = 6;
        res.result = 1;
        Send(RRC_PDCP_SPS_TX_RESULT, res);
        std::vector<PdcpSent> got = Took(rlc_);
        ASSERT_EQ(got.size(), c.sent ? 1u : 0u) << "eb " << int(c.eb_id);
        if (c.sent) {
            EXPECT_EQ(got[0].id, PDCP_RLC_SPS_TX_RESULT);
            auto r = got[0].rec<pdcp_rlc_sps_data_result_t>();
            EXPECT_EQ(r.lc_id, 3);
            EXPECT_EQ(r.eb_id, 1);
            EXPECT_EQ(r.sps_sn, 6);
            EXPECT_EQ(r.result, 1);
        }
    }
    // RRC gets no answer to a result, whether it was passed on or dropped.
    EXPECT_TRUE(Took(rrc_).empty());
}

}  // namespace
