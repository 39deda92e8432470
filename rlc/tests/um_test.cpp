// The unacknowledged-mode entity of the meter channel: reassembly of every UMD PDU on arrival,
// the gap rule, suspension, one queued SDU per bearer, renumbering at re-establishment, and the
// slave-link transmit side whose PDUs the receive side reads back.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "mw_alloc.h"
#include "mw_print.h"
#include "mw_shell.h"
#include "pdcp_msg.h"
#include "rlc_print.h"
#include "rlc_um.h"
#include "rlc_upper_msg.h"
#include "support/rlc_am_fixture.h"
#include "support/rlc_time_line_twins.h"

namespace {

// Fixture for one or two UM entities. The receive entity sits in the inherited ctxt_, and tests
// that transmit put a second entity on the same channel of slave_, so PDUs built on one side can
// be fed to the other.
class RlcUmTest : public RlcAmTest {
protected:
    // The order matters: both contexts go first so that their entities give back the segments they
    // hold, then the pool must count zero, and the base fixture is torn down last.
    void TearDown() override {
        DeleteContext();
        if (slave_ != nullptr) {
            EXPECT_EQ(rlc_->DeleteRntiContext(slave_->rnti, slave_->link), 0);
        }
        EXPECT_EQ(rlc_->m_um_rx_pdu_seg_pool->GetCount(), 0) << "UM segments left out";
        RlcAmTest::TearDown();
    }
    // Makes a UM entity of the given direction on the SPS channel and marks it as SPS service,
    // which the show_info output later reports as "sps".
    RlcUm* AddUm(RlcRntiContext* ctxt, uint8_t type) {
        auto* um = AddEntity<RlcUm>(ctxt, RLC_SPS_LCID, type);
        s_new(um, sizeof(RlcUm), __func__, __LINE__);
        um->_um_service_type = um_service_type_sps;
        return um;
    }
    // Builds a UMD PDU by hand, independent of the entity's own writer. FI takes the top two bits
    // and SN the low five, while the extension bit 0x20 stays clear: SN 5 with FI 2 gives 0x85. FI
    // 0 is a whole SDU, 1 its first part, 3 a middle part and 2 the last.
    static std::vector<uint8_t> Umd(uint8_t sn, uint8_t fi, const std::vector<uint8_t>& data) {
        // Sized first: GCC's bounds analysis misreads an insert behind a one-byte vector.
        std::vector<uint8_t> pdu(1 + data.size());
        pdu[0] = static_cast<uint8_t>(fi << 6 | (sn & 31));
        std::copy(data.begin(), data.end(), pdu.begin() + 1);
        return pdu;
    }
    // Passes an SDU to the entity as PDCP would, bypassing the task. The block is not released
    // here, as rcv_pdu_req takes it over. The bearer is carried in eb_id while lc_id stays the SPS
    // channel, and a report of 0 asks for no confirmation.
    void Queue(RlcUm* um, RlcRntiContext* ctxt, uint8_t eb_id, const std::vector<uint8_t>& sdu,
               uint16_t report = 0) {
        MwMsgBlock* mblk = MakeBlock(sdu, PDCP_RLC_PDU_REQ, sizeof(pdcp_rlc_pdu_req_t));
        ASSERT_NE(mblk, nullptr);
        auto* req = static_cast<pdcp_rlc_pdu_req_t*>(mblk->GetParam());
        req->rnti = ctxt->rnti;
        req->link = ctxt->link;
        req->lc_id = RLC_SPS_LCID;
        req->eb_id = eb_id;
        req->pdu_leng = static_cast<uint16_t>(sdu.size());
        req->report_msg_type = report;
        um->rcv_pdu_req(mblk);
    }
    // Taking the SDUs also empties the PDCP queue, so each call returns just what arrived since
    // the one before.
    std::vector<std::vector<uint8_t>> Sdus() { return SdusOf(TakePdcp(), RLC_SPS_LCID); }

    // Stays null in tests that use one link; TearDown deletes the context otherwise.
    RlcRntiContext* slave_ = nullptr;
};

TEST_F(RlcUmTest, SegmentsInSnOrderMakeOneSduAndAGapLosesTheSduInProgress) {
    RlcUm* um = AddUm(ctxt_, rlc_config_type_um_rx);
    // 31 is the 5-bit number just before 0, so the first PDU expected is SN 0.
    EXPECT_EQ(um->last_submitted_rx_sn, 31);
    Uplink(RLC_SPS_LCID, Umd(0, 1, {1, 2}));
    Uplink(RLC_SPS_LCID, Umd(1, 3, {3}));
    EXPECT_TRUE(Sdus().empty());
    Uplink(RLC_SPS_LCID, Umd(2, 2, {4, 5}));
    EXPECT_EQ(Sdus(), std::vector<std::vector<uint8_t>>({{1, 2, 3, 4, 5}}));
    // Both variables stand one past the last SN received, 2 + 1.
    EXPECT_EQ(um->_vrur, 3);
    EXPECT_EQ(um->_vruh, 3);

    // SN 5 skips 4: the SDU begun in 3 is gone, and the last part alone is dropped.
    Uplink(RLC_SPS_LCID, Umd(3, 1, {6}));
    Uplink(RLC_SPS_LCID, Umd(5, 2, {7}));
    EXPECT_TRUE(Sdus().empty());
    EXPECT_EQ(um->reassembleBlock, nullptr);
    // No window: an old or repeated SN is delivered again.
    Uplink(RLC_SPS_LCID, Umd(9, 0, {8, 8}));
    Uplink(RLC_SPS_LCID, Umd(9, 0, {8, 8}));
    EXPECT_EQ(Sdus().size(), 2u);
    EXPECT_EQ(um->_vrur, 10);
}

TEST_F(RlcUmTest, ShortPdusAreDroppedAndTheExtensionBitIsNotRead) {
    RlcUm* um = AddUm(ctxt_, rlc_config_type_um_rx);
    // A header without data is dropped before it touches the receive state, hence both variables
    // still at 0 although the PDU carried SN 0.
    Uplink(RLC_SPS_LCID, {0x00});
    EXPECT_TRUE(Sdus().empty());
    EXPECT_EQ(um->_vrur, 0);
    EXPECT_EQ(um->_vruh, 0);
    // E set with LI-looking bytes: everything behind byte 0 is the SDU.
    Uplink(RLC_SPS_LCID, {0x20, 0x12, 0x34});
    EXPECT_EQ(Sdus(), std::vector<std::vector<uint8_t>>({{0x12, 0x34}}));
    RlcOutputCapture out;
    um->show_info(0, 1);
    EXPECT_TRUE(out.Contains("submit_sn"));
    EXPECT_TRUE(out.Contains("sps"));
}

TEST_F(RlcUmTest, PduWhileSuspendedBeforeReestablishmentTellsRrc) {
    RlcUm* um = AddUm(ctxt_, rlc_config_type_um_rx);
    um->suspend();
    // The PDU itself is lost; its arrival is what makes the entity report the re-establishment as
    // complete to RRC.
    Uplink(RLC_SPS_LCID, Umd(0, 0, {1, 2}));
    EXPECT_TRUE(Sdus().empty());
    std::vector<MwMsgBlock*> to_rrc = rrc_.TakeAll();
    ASSERT_EQ(to_rrc.size(), 1u);
    EXPECT_EQ(to_rrc[0]->GetMsgID(), RLC_RRC_REESTABLISH_CPLT);
    EXPECT_EQ(static_cast<rlc_rrc_reestablish_cplt_t*>(to_rrc[0]->GetParam())->rnti, ctxt_->rnti);
    to_rrc[0]->Release();
    // Once the re-establishment runs, a suspended entity receives normally.
    ctxt_->is_reestablish_cplt = 1;
    Uplink(RLC_SPS_LCID, Umd(0, 0, {1, 2}));
    EXPECT_EQ(Sdus().size(), 1u);
    EXPECT_TRUE(rrc_.TakeAll().empty());
}

TEST_F(RlcUmTest, OneSduPerBearerAndReestablishmentRenumbersFromZero) {
    RlcUm* um = AddUm(ctxt_, rlc_config_type_um_rx);
    ASSERT_EQ(um->buf_stat, nullptr) << "lcid 5 has no buffer status";
    // The first SDU asks for a report and the second does not, so the confirmation below proves
    // that the older SDU gave way to the newer one of the same bearer.
    Queue(um, ctxt_, 3, {7, 1, 1}, 0x0106);
    Queue(um, ctxt_, 3, {8, 2, 2});
    EXPECT_EQ(um->GetTxSduCount(), 1u);
    std::vector<MwMsgBlock*> up = pdcp_.TakeAll();
    ASSERT_EQ(up.size(), 1u);
    EXPECT_EQ(up[0]->GetMsgID(), RLC_PDCP_REPORT_CNF);
    EXPECT_EQ(static_cast<rlc_pdcp_report_cnf_t*>(up[0]->GetParam())->result,
              RLC_REPORT_SPSSNDNOTCPLT);
    up[0]->Release();
    // An empty SDU has no PDCP SN to rewrite.
    Queue(um, ctxt_, 4, {});
    EXPECT_EQ(um->GetTxSduCount(), 1u);
    Queue(um, ctxt_, 4, {9, 3});
    Queue(um, ctxt_, 5, {9, 4});
    ASSERT_EQ(um->GetTxSduCount(), 3u);
    um->tx_sdu_q.first()->sdu_pos += 2;  // partly sent: booked back, a no-op on lcid 5

    um->reestablish();
    // Three SDUs are left, one each for bearers 3, 4 and 5. They get the numbers 0, 1 and 2 in
    // place of 8, 9 and 9, and the next free number is 3.
    EXPECT_EQ(um->pdcp_next_tx_sn, 3);
    EXPECT_EQ(um->GetPdcpNextTxSn(), 3);
    uint8_t sn = 0;
    for (rlc_sdu_buff_t* s = um->tx_sdu_q.first(); s != nullptr; s = RlcSduQueue::next_of(s)) {
        EXPECT_EQ(s->sdu[0], sn++);
        // The SDU moved on by two bytes is rewound as well, so it will be sent again from its
        // start.
        EXPECT_EQ(s->sdu_pos, s->sdu);
    }
    EXPECT_EQ(um->last_submitted_rx_sn, 31);
    EXPECT_TRUE(pdcp_.TakeAll().empty());
}

TEST_F(RlcUmTest, SlaveLinkSendsOneElementPerGrantThatTheGatewaySideReadsBack) {
    slave_ = AddContext(0x52, 1);
    RlcUm* tx = AddUm(slave_, rlc_config_type_um_tx);
    RlcUm* rx = AddUm(ctxt_, rlc_config_type_um_rx);
    const std::vector<uint8_t> sdu = Bytes(10, 0x30);
    Queue(tx, slave_, 3, sdu);

    RlcPduList list;
    rlc_um_tx_pdu_buff_t tx_pdu;
    uint16_t remain = 0;
    int8_t reason = 0;
    // A grant too small for a PDU is an error, -1, whereas having nothing to send for the bearer
    // is a plain 0.
    EXPECT_EQ(tx->get_pdu_leng_list_item(&list, 3, &remain, &reason, &tx_pdu, 3), -1);
    EXPECT_EQ(reason, MPDU_REASON_INVTBLEN);
    EXPECT_EQ(tx->get_pdu_leng_list_item(&list, 50, &remain, &reason, &tx_pdu, 4), 0)
        << "no SDU of bearer 4";
    std::vector<std::vector<uint8_t>> pdus;
    // One byte of each grant is kept for the MAC subheader. A grant of 6 leaves a 5-byte PDU with
    // 4 bytes of the SDU; the grant of 100 then takes the other 6 in a 7-byte PDU and leaves 92.
    for (uint16_t grant : {6, 100}) {
        const int n = tx->get_pdu_leng_list_item(&list, grant, &remain, &reason, &tx_pdu, 3);
        ASSERT_GT(n, 0);
        EXPECT_EQ(remain, grant - n - 1);
        // Each plan is built before the next is made, because both use the same tx_pdu. The item
        // taken from the list is given back to its pool by the test after make_pdu.
        rlc_pdu_list__item_info_t* item = list.fifo_get();
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(item->lcid, RLC_SPS_LCID);
        EXPECT_EQ(item->rlc_mode, RLC_MODE_UM);
        std::vector<uint8_t> buff(static_cast<size_t>(n));
        EXPECT_EQ(tx->make_pdu(item, buff.data(), static_cast<uint16_t>(n)), n);
        rlc_->m_iPoolRlcLengList->PutMemoryItem(item, __func__, __LINE__);
        pdus.push_back(buff);
    }
    ASSERT_EQ(pdus[0].size(), 5u);
    EXPECT_EQ(pdus[0][0], 0x40) << "FI: the SDU goes on, SN 0";
    EXPECT_EQ(pdus[1][0], 0x81) << "FI: begun earlier, SN 1";
    EXPECT_EQ(tx->_vtus, 2);
    EXPECT_EQ(tx->get_pdu_leng_list_item(&list, 100, &remain, &reason, &tx_pdu, 3), 0);
    EXPECT_EQ(reason, MPDU_REASON_UMSDUDATAEND);
    EXPECT_EQ(tx->GetTxSduCount(), 1u) << "kept until its SPS result";
    tx->suspend();
    // The suspension is reported ahead of the missing data: the same call gave
    // MPDU_REASON_UMSDUDATAEND just before.
    EXPECT_EQ(tx->get_pdu_leng_list_item(&list, 100, &remain, &reason, &tx_pdu, 3), 0);
    EXPECT_EQ(reason, MPDU_REASON_SUSPEND);

    for (const std::vector<uint8_t>& pdu : pdus)
        Uplink(RLC_SPS_LCID, pdu);
    EXPECT_EQ(Sdus(), std::vector<std::vector<uint8_t>>({sdu}));
    EXPECT_EQ(rx->_vrur, 2);
    // Both sides counted in the time line, each count with its total.
    const rlc_time_line_stat_t& s = rlc_->tl_stat_rlc;
    expect_rlc_tl_twins(s);
    EXPECT_EQ(s.tx_drb3.sdu_rcv_cnt, 1u);
    EXPECT_EQ(s.tx_drb3.pdu_snd_cnt, 2u);
    EXPECT_EQ(s.tx_drb3.pdu_snd_bytes, pdus[0].size() + pdus[1].size());
    EXPECT_EQ(s.rx_drb3.pdu_rcv_cnt, 2u);
    // The receive count goes by elements, so the one SDU that came in two PDUs counts twice.
    EXPECT_EQ(s.rx_drb3.sdu_rcv_cnt, 2u);
}

TEST_F(RlcUmTest, SpsPlanOfAMeterChannelFillsTheTasksOneUmdPdu) {
    slave_ = AddContext(0x52, 1);
    RlcUm* tx = AddUm(slave_, rlc_config_type_um_tx);
    // Index 1 of both maps joins lcid 6 and bearer 4, and the two must agree. The entity itself
    // stays on RLC_SPS_LCID; the plan for lcid 6 finds its SDU through the bearer.
    slave_->_sps_lcid_to_ebid[1] = 4;  // lcid 6 carries bearer 4
    slave_->_sps_ebid_to_lcid[1] = 6;
    Queue(tx, slave_, 4, {0, 1, 2, 3});
    RlcPduList list;
    int8_t reason = 0;
    EXPECT_EQ(slave_->get_rlc_pdu_list__sps(&list, 7, 20, &reason), 0) << "lcid 7 has no bearer";
    const uint16_t planned = slave_->get_rlc_pdu_list__sps(&list, 6, 20, &reason);
    EXPECT_EQ(planned, 6) << "subheader and a 5-byte UMD PDU";
    rlc_pdu_list__item_info_t* item = list.fifo_get();
    ASSERT_NE(item, nullptr);
    // The planned PDU lives in the task, not in the item, so it stays occupied until make_pdu has
    // written it out and cleared its used mark.
    EXPECT_EQ(item->param, &rlc_->_um_tx_pdu);
    std::vector<uint8_t> pdu(item->rlc_pdu_leng);
    EXPECT_EQ(tx->make_pdu(item, pdu.data(), item->rlc_pdu_leng), 5);
    EXPECT_EQ(pdu, std::vector<uint8_t>({0x00, 0, 1, 2, 3}));
    EXPECT_EQ(rlc_->_um_tx_pdu.used, 0) << "free for the next plan";
}

// The entity's dumps: the shell's "rlc" display shows a transmit entity's planned UMD PDU with
// its element, and a received PDU is shown decoded while the receive trace mask is on.
TEST_F(RlcUmTest, DumpsOfTheUmdPdusReachTheShellAndFollowTheirMasks) {
    rlc_->RegisterCommand();
    auto shell = [](const char* line) {
        RlcOutputCapture out;
        MwShell::InputCommandProc(line);
        return out.Text();
    };
    slave_ = AddContext(0x52, 1);
    RlcUm* tx = AddUm(slave_, rlc_config_type_um_tx);
    slave_->_sps_lcid_to_ebid[1] = 4;
    slave_->_sps_ebid_to_lcid[1] = 6;
    Queue(tx, slave_, 4, {0, 1, 2, 3});
    RlcPduList list;
    int8_t reason = 0;
    ASSERT_EQ(slave_->get_rlc_pdu_list__sps(&list, 6, 20, &reason), 6);
    // The first two arguments pick the context, the rnti in hex and then the link. The dump has to
    // be taken between planning and make_pdu to show the PDU in use.
    std::string out = shell("rlc 52 1 1");
    EXPECT_NE(out.find("tx_pdu_buff[0]\n"), std::string::npos) << out;
    EXPECT_NE(out.find(" use=1 sn=0    fi=0 tx_um_sdu_cnt=1 pdu_size=5   data_field_size=4   "
                       "li_padding_byte_leng=0 segment_q="),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("  [0] fi=0 li=4   sdu="), std::string::npos) << out;
    rlc_pdu_list__item_info_t* item = list.fifo_get();
    ASSERT_NE(item, nullptr);
    std::vector<uint8_t> pdu(item->rlc_pdu_leng);
    ASSERT_EQ(tx->make_pdu(item, pdu.data(), item->rlc_pdu_leng), 5);
    EXPECT_NE(shell("rlc 52 1 1").find(" use=0 sn=0 "), std::string::npos);
    EXPECT_EQ(shell("rlc 41 0 1").find("tx_pdu_buff["), std::string::npos)
        << "no transmit PDU on a receive entity";

    AddUm(ctxt_, rlc_config_type_um_rx);
    // The mask is shared beyond this test, so its earlier state is kept and put back at the end.
    const int was = MwPrintMask::IsPrint(MW_BLK_RLC, RLC_MASK_NRI) != 0;
    // With the mask on the PDU has SN 3, with it off SN 2, so a line from one round cannot pass
    // for the other. FI 1 begins an SDU without completing it.
    for (int on : {1, 0}) {
        MwPrintMask::SetPrintMask(MW_BLK_RLC, "NRI", on);
        RlcOutputCapture capture;
        Uplink(RLC_SPS_LCID, Umd(static_cast<uint8_t>(2 + on), 1, {7, 8, 9}));
        const std::string text = capture.Text();
        const std::string info =
            "    <- UM DATA   rx umd pdu info sn=" + std::to_string(2 + on) + " state=1\n";
        EXPECT_EQ(text.find(info) != std::string::npos, on == 1) << text;
        EXPECT_EQ(text.find("  [0] fi=1 li=3 sdu=") != std::string::npos, on == 1) << text;
    }
    MwPrintMask::SetPrintMask(MW_BLK_RLC, "NRI", was);
}

}  // namespace
