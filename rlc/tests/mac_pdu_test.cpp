/*
 * Checks the MAC PDU writer at two levels: the header codec alone, and whole PDUs built for a
 * grant. In the whole-PDU tests, entities on a context queue SDUs, a grant makes the RLC plan and
 * write them, and the result is compared with literal bytes or read back by an independent parser.
 * Fake entities log their planning calls and their writes into vectors of the fixture, and these
 * serve as the reference for order and content. Several tests make an entity fail, write less than
 * planned or vanish between planning and writing, and check that the header still matches the
 * bytes that follow.
 */
#include <gtest/gtest.h>

#include <string.h>

#include <random>
#include <vector>

#include "rlc_mac_pdu_format.h"
#include "rlc_tm.h"
#include "support/mac_pdu_parser.h"
#include "support/rlc_fake_entity.h"
#include "support/rlc_test_support.h"

namespace {

// Buffers are filled with this before a call, so a byte that is counted in the returned length but
// was not written shows up as 0xEE in the comparison.
constexpr uint8_t kGuard = 0xEE;
// Extra room behind the grant size in buffers handed straight to GetMacPDU.
constexpr size_t kGuardBytes = 16;

// Fixture with one context on rnti 0x33. The base SetUp runs before the context is added, and the
// base TearDown runs last. Tests that need a slave link add a second context of their own.
class MacPduTest : public RlcTest {
protected:
    void SetUp() override {
        RlcTest::SetUp();
        ctxt_ = AddContext(0x33);
    }
    void TearDown() override {
        mac_.Drain();
        RlcTest::TearDown();
    }
    // Adds a fake AM entity that reports to the fixture's shared logs. Because the fakes made here
    // share the same two vectors, the order of entries across channels can be checked, not just
    // the order within one channel.
    RlcFakeEntity* Fake(uint8_t lcid) {
        auto* e = AddEntity<RlcFakeEntity>(ctxt_, lcid, rlc_config_type_am);
        e->calls = &calls_;
        e->writes = &writes_;
        return e;
    }
    std::vector<uint8_t> Grant(uint16_t tb_size, uint32_t* remained = nullptr) {
        return GrantOf(ctxt_, tb_size, remained);
    }
    RlcRntiContext* ctxt_ = nullptr;
    // Planning calls in order: first is the phase (an rlc_pdu__data_type value), second is the
    // lcid.
    std::vector<std::pair<uint8_t, uint8_t>> calls_;
    // The bytes the fakes really wrote, in order. When short_by is set these differ from what was
    // queued, so tests compare the parse with this log and not with the queued data.
    std::vector<RlcFakeWrite> writes_;
};

// ---- the header codec ----

struct HeaderCase {
    const char* name;
    std::vector<uint16_t> lens;  // RLC PDUs on lcid 1, 2, ...
    // Bytes of the grant left over once the RLC PDUs and their subheaders are counted, without an
    // L field for the last PDU.
    int spare;
    std::vector<uint8_t> want;
};

TEST(MacPduFormat, SubheadersLFieldsAndPadding) {
    // A subheader is the lcid, plus 0x40 when another subheader follows; padding is lcid 63, so
    // 0x7F in the middle and 0x3F at the end. A length of 300 is 0x012C and becomes 0x81, 0x2C,
    // the top bit marking the two-byte form. With 3 or more spare bytes a tail padding subheader
    // follows the last PDU, which then needs an L field of its own: {0x01} turns into {0x41, 0x0A,
    // 0x3F}.
    const HeaderCase cases[] = {
        {"one pdu, no padding", {10}, 0, {0x01}},
        {"one pdu, one head padding", {10}, 1, {0x7F, 0x01}},
        {"one pdu, two head paddings", {10}, 2, {0x7F, 0x7F, 0x01}},
        {"one pdu, tail padding", {10}, 3, {0x41, 0x0A, 0x3F}},
        {"short L at 127", {127, 5}, 0, {0x41, 0x7F, 0x02}},
        {"long L at 128", {128, 5}, 0, {0x41, 0x80, 0x80, 0x02}},
        {"longest L", {32767, 5}, 0, {0x41, 0xFF, 0xFF, 0x02}},
        {"long L of the last with tail padding", {5, 300}, 9, {0x41, 0x05, 0x42, 0x81, 0x2C, 0x3F}},
        {"padding only", {}, 5, {0x3F}},
        {"two paddings only", {}, 2, {0x7F, 0x3F}},
    };
    for (const HeaderCase& c : cases) {
        rlc_mac_pdu_hdr_t hdr = {};
        for (size_t i = 0; i < c.lens.size(); i++)
            hdr.sdu[hdr.sdu_num++] = {static_cast<uint8_t>(i + 1), c.lens[i]};
        rlc_mac_pdu_set_padding(&hdr, c.spare);
        uint8_t buff[16];
        const int n = rlc_mac_pdu_hdr_write(&hdr, buff, sizeof(buff));
        ASSERT_EQ(n, static_cast<int>(c.want.size())) << c.name;
        EXPECT_EQ(std::vector<uint8_t>(buff, buff + n), c.want) << c.name;
        // The size function must agree with the writer, since callers use it to work out where the
        // payload starts.
        EXPECT_EQ(rlc_mac_pdu_hdr_size(&hdr), n) << c.name;
    }
}

TEST(MacPduFormat, RefusesWhatCannotBeWritten) {
    rlc_mac_pdu_hdr_t hdr = {};
    hdr.sdu[hdr.sdu_num++] = {1, 200};
    hdr.sdu[hdr.sdu_num++] = {3, 20};
    uint8_t buff[8];
    memset(buff, kGuard, sizeof(buff));
    // The header takes 1 + 2 bytes for the 200-byte PDU and 1 for the last, which has no L field.
    EXPECT_EQ(rlc_mac_pdu_hdr_write(&hdr, buff, 3), -1);  // needs 4
    // A refused write leaves the start of the buffer untouched.
    EXPECT_EQ(buff[0], kGuard);
    EXPECT_EQ(rlc_mac_pdu_hdr_write(&hdr, buff, 4), 4);
    // One more than 32767, the largest value that the 15 bits of a two-byte L field can hold.
    hdr.sdu[0].leng = 32768;
    EXPECT_EQ(rlc_mac_pdu_hdr_write(&hdr, buff, 8), -1);
    // Length and buffer size are fine here, so the LCID alone is the reason for the refusal.
    hdr.sdu[0] = {43, 10};
    EXPECT_EQ(rlc_mac_pdu_hdr_write(&hdr, buff, 8), -1);
}

// ---- whole MAC PDUs ----

TEST_F(MacPduTest, TwoPdusWithTailPaddingAndExactFill) {
    // Without padding these take 1 + 2 + 130 for the first and 1 + 20 for the second, 154 bytes in
    // all. Grants of 155 and 156 leave 1 and 2 spare bytes, which become head padding; 160 leaves
    // 6, which means tail padding. The padding bytes themselves are not part of the returned PDU,
    // so at 160 it is 156 bytes long.
    const std::vector<uint8_t> a = Bytes(130, 0x01), b = Bytes(20, 0xA0);
    struct {
        uint16_t tb;
        std::vector<uint8_t> head;
    } cases[] = {
        {160, {0x41, 0x80, 0x82, 0x43, 0x14, 0x3F}},
        {154, {0x41, 0x80, 0x82, 0x03}},
        {155, {0x7F, 0x41, 0x80, 0x82, 0x03}},
        {156, {0x7F, 0x7F, 0x41, 0x80, 0x82, 0x03}},
    };
    for (const auto& c : cases) {
        // The context is kept across the cases, so the entities are added in the first round only
        // and then refilled.
        if (ctxt_->entity[1] == nullptr) {
            Fake(1);
            Fake(3);
        }
        static_cast<RlcFakeEntity*>(ctxt_->entity[1])->Queue(rlc_pdu__data_type_newtx, a);
        static_cast<RlcFakeEntity*>(ctxt_->entity[3])->Queue(rlc_pdu__data_type_newtx, b);
        // Starts at a nonzero value so that the 0 checked below must have been written by the
        // call.
        uint32_t remained = 99;
        EXPECT_EQ(Grant(c.tb, &remained), Cat(Cat(c.head, a), b)) << "tb " << c.tb;
        EXPECT_EQ(remained, 0u);
    }
}

TEST_F(MacPduTest, SmallGrantsAndNothingToSend) {
    Fake(1);
    // With nothing planned the whole grant is spare: 1 or 2 bytes are filled with padding
    // subheaders, while from 3 bytes up a single tail subheader is enough.
    struct {
        uint16_t tb;
        std::vector<uint8_t> want;
    } cases[] = {{0, {}}, {1, {0x3F}}, {2, {0x7F, 0x3F}}, {3, {0x3F}}, {100, {0x3F}}};
    for (const auto& c : cases)
        EXPECT_EQ(Grant(c.tb), c.want) << "tb " << c.tb;
    // A grant below 3 bytes plans nothing even with data queued.
    static_cast<RlcFakeEntity*>(ctxt_->entity[1])->Queue(rlc_pdu__data_type_newtx, {0x55});
    // One subheader and the one data byte would fit in 2 bytes, but the 3-byte minimum comes
    // first. The SDU stays queued for the next grant.
    EXPECT_EQ(Grant(2), (std::vector<uint8_t>{0x7F, 0x3F}));
    // The PDU takes 2 of the 3 bytes, and the spare one becomes a head padding subheader.
    EXPECT_EQ(Grant(3), (std::vector<uint8_t>{0x7F, 0x01, 0x55}));
}

// The PDUs are queued in a different order from the one expected in the MAC PDU, so the result can
// only come from the phases: control on all channels, then retransmissions, then new data. The
// 100-byte grant has room for all four.
TEST_F(MacPduTest, PhasesInOrderEachUnderItsLock) {
    RlcFakeEntity* e0 = Fake(0);
    RlcFakeEntity* e1 = Fake(1);
    RlcFakeEntity* e3 = Fake(3);
    e0->Queue(rlc_pdu__data_type_newtx, Bytes(4, 0x00));
    e1->Queue(rlc_pdu__data_type_retx, Bytes(5, 0x10));
    e3->Queue(rlc_pdu__data_type_control, Bytes(3, 0x30));
    e3->Queue(rlc_pdu__data_type_newtx, Bytes(6, 0x60));
    const std::vector<uint8_t> got = Grant(100);
    ParsedMacPdu p = parse_mac_pdu(got.data(), static_cast<int>(got.size()));
    ASSERT_TRUE(p.ok) << p.error;
    ASSERT_EQ(p.sdus.size(), 4u);
    EXPECT_EQ(p.sdus[0].lcid, 3);  // control
    EXPECT_EQ(p.sdus[1].lcid, 1);  // retransmission
    EXPECT_EQ(p.sdus[2].lcid, 0);  // new data, lcid 0 before 3
    EXPECT_EQ(p.sdus[3].lcid, 3);
    EXPECT_EQ(p.sdus[3].bytes, Bytes(6, 0x60));
    // Control calls hold neither lock; retransmission calls only retxMutex, new data only
    // newtxMutex.
    EXPECT_FALSE(e3->retx_locked_in[rlc_pdu__data_type_control]);
    EXPECT_FALSE(e3->newtx_locked_in[rlc_pdu__data_type_control]);
    EXPECT_TRUE(e1->retx_locked_in[rlc_pdu__data_type_retx]);
    EXPECT_FALSE(e1->newtx_locked_in[rlc_pdu__data_type_retx]);
    EXPECT_FALSE(e0->retx_locked_in[rlc_pdu__data_type_newtx]);
    EXPECT_TRUE(e0->newtx_locked_in[rlc_pdu__data_type_newtx]);
}

TEST_F(MacPduTest, NegativeResultEndsThePlanAndKeepsWhatWasPlaced) {
    RlcFakeEntity* e1 = Fake(1);
    RlcFakeEntity* e3 = Fake(3);
    e1->Queue(rlc_pdu__data_type_retx, Bytes(5, 0x10));
    e3->Queue(rlc_pdu__data_type_retx, Bytes(5, 0x30));
    e3->Queue(rlc_pdu__data_type_newtx, Bytes(5, 0x50));
    // Makes lcid 3 return a negative result in the retransmission phase, after lcid 1 has already
    // placed its PDU.
    e3->fail_phase = rlc_pdu__data_type_retx;
    const std::vector<uint8_t> got = Grant(100);
    EXPECT_EQ(got, Cat({0x41, 0x05, 0x3F}, Bytes(5, 0x10)));
    // lcid 3 failed in the retransmission phase: no new-data phase ran.
    ASSERT_FALSE(calls_.empty());
    EXPECT_EQ(calls_.back().first, rlc_pdu__data_type_retx);
    EXPECT_EQ(calls_.back().second, 3);
    // Neither the retransmission that failed nor the new data behind it was taken from the queue.
    EXPECT_EQ(e3->Queued(), 2u);
}

TEST_F(MacPduTest, AtMostTwentyRlcPdusPerMacPdu) {
    auto* tm = AddEntity<RlcTm>(ctxt_, 0, rlc_config_type_tm);
    for (int i = 0; i < 25; i++)
        tm->rcv_pdu_req(MakeBlock(Bytes(2, static_cast<uint8_t>(i * 2))));
    // Twenty PDUs need 40 bytes of data and 59 of subheaders and L fields, far below 500, so it is
    // the list limit and not the grant that stops the plan.
    const std::vector<uint8_t> got = Grant(500);
    ParsedMacPdu p = parse_mac_pdu(got.data(), static_cast<int>(got.size()));
    ASSERT_TRUE(p.ok) << p.error;
    ASSERT_EQ(p.sdus.size(), 20u);
    for (int i = 0; i < 20; i++)
        EXPECT_EQ(p.sdus[i].bytes, Bytes(2, static_cast<uint8_t>(i * 2))) << i;
    EXPECT_EQ(tm->GetTxSduCount(), 5u);
    // The five SDUs left behind, 2 bytes each, must still be counted in the on-demand group.
    EXPECT_EQ(ctxt_->lcg_on_demand.get_size(), 10u);
}

// An entity that writes fewer bytes than it planned: the header describes what was written,
// so the receiver still finds every PDU, and the length stays within the grant.
TEST_F(MacPduTest, ShortWriteDoesNotShiftTheFollowingPdus) {
    struct Case {
        const char* name;
        uint16_t tb;
        int short_by;
    } cases[] = {
        {"exact fill, first PDU short by 1", 154, 1},
        {"exact fill, first PDU short by 2 (L field shrinks)", 154, 2},
        {"tail padding, first PDU short by 5", 200, 5},
        {"first PDU writes nothing", 154, 130},
    };
    for (const Case& c : cases) {
        // The fixture lives through all cases, so the logs are emptied to hold this grant only.
        calls_.clear();
        writes_.clear();
        RlcFakeEntity* e1 =
            ctxt_->entity[1] != nullptr ? static_cast<RlcFakeEntity*>(ctxt_->entity[1]) : Fake(1);
        RlcFakeEntity* e3 =
            ctxt_->entity[3] != nullptr ? static_cast<RlcFakeEntity*>(ctxt_->entity[3]) : Fake(3);
        e1->short_by = c.short_by;
        e1->Queue(rlc_pdu__data_type_newtx, Bytes(130, 0x01));
        e3->Queue(rlc_pdu__data_type_newtx, Bytes(20, 0xA0));
        RlcOutputCapture out;
        const std::vector<uint8_t> got = Grant(c.tb);
        // The shortfall is logged with the planned length, which is 130 in each case.
        EXPECT_TRUE(out.Contains("pre_cal_leng=130")) << c.name;
        ParsedMacPdu p = parse_mac_pdu(got.data(), static_cast<int>(got.size()));
        ASSERT_TRUE(p.ok) << c.name << ": " << p.error;
        ASSERT_EQ(p.sdus.size(), writes_.size()) << c.name;
        for (size_t i = 0; i < writes_.size(); i++) {
            EXPECT_EQ(p.sdus[i].lcid, writes_[i].lcid) << c.name;
            EXPECT_EQ(p.sdus[i].bytes, writes_[i].bytes) << c.name;
        }
        // The second PDU is the one that would be read from the wrong offset if the header still
        // gave the planned length of the first.
        EXPECT_EQ(p.sdus.back().bytes, Bytes(20, 0xA0)) << c.name;
    }
}

// An entity that removes its neighbour while planning stands for an entity that is gone by
// the time its PDU is written.
struct Remover : RlcFakeEntity {
    // Plans as usual first, then clears the victim's slot in the context. Only the pointer goes;
    // the victim object itself stays alive, so the test can put it back.
    int get_pdu_leng_list_item__newtx(RlcPduList* list, uint16_t remained_leng,
                                      uint16_t* returned_remain_leng, int8_t* reason) override {
        int r = RlcFakeEntity::get_pdu_leng_list_item__newtx(list, remained_leng,
                                                             returned_remain_leng, reason);
        if (victim != nullptr)
            rntiInstance->entity[victim->ctxt_id] = nullptr;
        return r;
    }
    RlcEntity* victim = nullptr;
};

TEST_F(MacPduTest, MissingEntityAtWriteTimeLeavesNoHoleInTheHeader) {
    RlcFakeEntity* e1 = Fake(1);
    RlcFakeEntity* e3 = Fake(3);
    e1->Queue(rlc_pdu__data_type_newtx, Bytes(10, 0x01));
    e3->Queue(rlc_pdu__data_type_newtx, Bytes(10, 0xA0));
    // On lcid 2, so that lcid 1 has had its turn and its PDU is already planned when the slot is
    // cleared.
    auto* last = AddEntity<Remover>(ctxt_, 2, rlc_config_type_am);
    last->victim = e1;
    const std::vector<uint8_t> got = Grant(40);
    // Done ahead of the first ASSERT, because a failing ASSERT leaves the test at once and the
    // slot would stay empty.
    ctxt_->entity[1] = e1;  // back for the context's destructor
    ParsedMacPdu p = parse_mac_pdu(got.data(), static_cast<int>(got.size()));
    ASSERT_TRUE(p.ok) << p.error;
    ASSERT_EQ(p.sdus.size(), 1u);
    EXPECT_EQ(p.sdus[0].lcid, 3);
    EXPECT_EQ(p.sdus[0].bytes, Bytes(10, 0xA0));
}

// A TM message planned for an entity that is gone gives its segment record back.
TEST_F(MacPduTest, MissingTmEntityAtWriteTimeGivesBackItsSegmentRecord) {
    RlcTm* tm = AddEntity<RlcTm>(ctxt_, 0, rlc_config_type_tm);
    tm->rcv_pdu_req(MakeBlock(Bytes(10, 0x01)));
    auto* last = AddEntity<Remover>(ctxt_, 2, rlc_config_type_am);
    last->victim = tm;
    // Planning the TM message takes a segment record from the pool. The entity that would normally
    // write the PDU is gone by then, so the count of 0 below shows that the record was returned
    // without it.
    const std::vector<uint8_t> got = Grant(40);
    ctxt_->entity[0] = tm;  // back for the context's destructor
    EXPECT_EQ(rlc_->m_pool_tx_pdu_seg->GetCount(), 0);
    ParsedMacPdu p = parse_mac_pdu(got.data(), static_cast<int>(got.size()));
    ASSERT_TRUE(p.ok) << p.error;
    EXPECT_TRUE(p.sdus.empty());
}

// Random grants and random PDUs queued on several channels in every phase: the receiver's
// parse gives back exactly what the entities wrote, in order, and nothing exceeds its grant.
TEST_F(MacPduTest, PropertyParseRecoversWhatWasWritten) {
    RlcFakeEntity* e[4];
    for (uint8_t lcid = 0; lcid < 4; lcid++)
        e[lcid] = Fake(lcid);
    // A fixed seed makes a failing round repeatable; the round number in the messages finds it.
    std::mt19937 rng(0x5EED);
    auto uni = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    uint8_t fill = 0;
    for (int round = 0; round < 400; round++) {
        for (int k = uni(0, 4); k > 0; k--) {
            const uint8_t lcid = static_cast<uint8_t>(uni(0, 3));
            const uint8_t type = static_cast<uint8_t>(uni(1, 3));
            // At most one control PDU waits on a channel at a time.
            if (type == rlc_pdu__data_type_control &&
                ctxt_->pbuff_stat[lcid]->get_control_pdu_count() != 0)
                continue;
            const int len = type == rlc_pdu__data_type_control ? uni(1, 40) : uni(1, 400);
            e[lcid]->Queue(type, Bytes(static_cast<size_t>(len), fill++));
        }
        // About one round in ten per channel writes 1 to 3 bytes less than planned, which mixes
        // short writes into the random plans.
        for (RlcFakeEntity* x : e)
            x->short_by = uni(0, 9) == 0 ? uni(1, 3) : 0;
        // PDUs that do not fit stay queued for later rounds, so the reference is what this grant
        // wrote and not what this round queued.
        writes_.clear();
        const uint16_t tb = static_cast<uint16_t>(uni(0, 700));
        const std::vector<uint8_t> got = Grant(tb);
        // An empty grant gives no bytes, so there is no header to parse.
        if (tb == 0) {
            EXPECT_TRUE(got.empty());
            continue;
        }
        ParsedMacPdu p = parse_mac_pdu(got.data(), static_cast<int>(got.size()));
        ASSERT_TRUE(p.ok) << "round " << round << ": " << p.error;
        ASSERT_EQ(p.sdus.size(), writes_.size()) << "round " << round;
        for (size_t i = 0; i < writes_.size(); i++) {
            EXPECT_EQ(p.sdus[i].lcid, writes_[i].lcid) << "round " << round;
            EXPECT_EQ(p.sdus[i].bytes, writes_[i].bytes) << "round " << round;
        }
        // Padding rule: a PDU shorter than its grant ends with tail padding.
        if (got.size() < tb) {
            // Head padding fills its 1 or 2 spare bytes exactly, so only the tail form can leave
            // the PDU shorter than the grant.
            EXPECT_TRUE(p.tail_pad) << "round " << round;
        }
        EXPECT_LE(p.head_pad, 2);
        EXPECT_LE(p.sdus.size(), 20u);
    }
}

}  // namespace

namespace {

// The control elements of the slave link (which devices send): relayed requests, DL SNR,
// power headroom and the short BSR, in that order, before the RLC PDUs.
TEST_F(MacPduTest, SlaveLinkControlElements) {
    // Control elements are requested on this second context; the fixture's own context takes no
    // part.
    RlcRntiContext* slave = AddContext(0x34, _L2__LINK_SLAVE);
    auto* e = AddEntity<RlcFakeEntity>(slave, 1, rlc_config_type_am);
    e->Queue(rlc_pdu__data_type_newtx, Bytes(5, 0x50));
    mac_.Drain();
    mac_rlc_get_mpdu_req_t req = {};
    req.rnti = 0x34;
    req.link_dir = _L2__LINK_SLAVE;
    req.tb_size = 30;
    req.rnti_sr_num = 2;
    // Relayed values are 10 bits wide and sit at the top of two bytes: 0x123 shifted left by 6 is
    // 0x48C0, and 0x3FF gives 0xFFC0.
    req.rnti_sr[0] = 0x123;
    req.rnti_sr[1] = 0x3FF;
    req.is_dl_snr = 1;
    // The upper bits of these two inputs do not reach the PDU: 0x45 is sent as 0x05, and the 0xFF
    // below as 0x7F.
    req.dl_snr_val = 0x45;
    req.is_phr = 1;
    req.phr_val = 0xFF;
    std::vector<uint8_t> buff(30 + kGuardBytes, kGuard);
    const int16_t len = rlc_->GetMacPDU(&req, buff.data(), 30, nullptr);
    // A negative length would turn into a huge size_t, so it is mapped to an empty vector, which
    // fails the comparison.
    buff.resize(len > 0 ? static_cast<size_t>(len) : 0);
    // Eight header bytes, then the control elements' payloads in subheader order: two of 2 bytes,
    // then one each for DL SNR, power headroom and the BSR. The RLC PDU comes after them.
    const std::vector<uint8_t> head = {0x79, 0x79, 0x76, 0x75, 0x7D, 0x41, 0x05, 0x3F,
                                       0x48, 0xC0, 0xFF, 0xC0, 0x05, 0x7F, 0x00};
    EXPECT_EQ(buff, Cat(head, Bytes(5, 0x50)));
    ParsedMacPdu p = parse_mac_pdu(buff.data(), static_cast<int>(buff.size()));
    ASSERT_TRUE(p.ok) << p.error;
    ASSERT_EQ(p.ces.size(), 5u);
    EXPECT_EQ(p.ces[4].lcid, 61);
    ASSERT_EQ(p.sdus.size(), 1u);
    // A BSR of value 0 starts no BSR timer.
    EXPECT_EQ(slave->_retxBSR_timer, nullptr);
    ExpectGroupSums(slave);
}

// An entity that places a PDU and then fails has used the room of that PDU: no BSR is added
// that does not fit, and the PDU it wrote (and booked out) is sent.
TEST_F(MacPduTest, FailureAfterPlacingKeepsTheRoomItUsed) {
    RlcRntiContext* slave = AddContext(0x35, _L2__LINK_SLAVE);
    auto* e = AddEntity<RlcFakeEntity>(slave, 1, rlc_config_type_am);
    e->writes = &writes_;
    // Takes 29 of the 30 bytes with its subheader. A short BSR needs 2, a subheader and a value,
    // so adding one would make 31.
    e->Queue(rlc_pdu__data_type_newtx, Bytes(28, 0x50));
    e->Queue(rlc_pdu__data_type_newtx, Bytes(5, 0x70));
    e->fail_after_placing = rlc_pdu__data_type_newtx;
    mac_.Drain();
    mac_rlc_get_mpdu_req_t req = {};
    req.rnti = 0x35;
    req.link_dir = _L2__LINK_SLAVE;
    req.tb_size = 30;
    std::vector<uint8_t> buff(30 + kGuardBytes, kGuard);
    const int16_t len = rlc_->GetMacPDU(&req, buff.data(), 30, nullptr);
    ASSERT_EQ(writes_.size(), 1u);
    buff.resize(len > 0 ? static_cast<size_t>(len) : 0);
    // The one byte left is head padding, not a BSR.
    EXPECT_EQ(buff, Cat({0x7F, 0x01}, Bytes(28, 0x50)));
    ExpectGroupSums(slave);
}

}  // namespace

namespace {

// BCH requests and unknown request types plan nothing: padding subheaders only.
TEST_F(MacPduTest, OtherRequestTypesArePaddingOnly) {
    RlcFakeEntity* e = Fake(1);
    e->Queue(rlc_pdu__data_type_newtx, Bytes(4, 0x10));
    struct {
        uint8_t type;
        uint16_t tb;
        std::vector<uint8_t> want;
    } cases[] = {{_MPDU__BCH, 10, {0x3F}}, {_MPDU__BCH, 2, {0x7F, 0x3F}}, {7, 10, {0x3F}}};
    for (const auto& c : cases) {
        // Built by hand to set mpdu_type, which selects what is planned.
        mac_rlc_get_mpdu_req_t req = {};
        req.rnti = ctxt_->rnti;
        req.mpdu_type = c.type;
        req.tb_size = c.tb;
        std::vector<uint8_t> buff(c.tb + kGuardBytes, kGuard);
        const int16_t len = rlc_->GetMacPDU(&req, buff.data(), c.tb, nullptr);
        buff.resize(len > 0 ? static_cast<size_t>(len) : 0);
        // The cast prints the type as a number; a uint8_t would be streamed as a character.
        EXPECT_EQ(buff, c.want) << int(c.type) << "/" << c.tb;
    }
    // The queued PDU outlasts all three requests, so none of them took data from the entity.
    EXPECT_EQ(e->Queued(), 1u);
}

}  // namespace
