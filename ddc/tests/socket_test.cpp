// DDC's end of the UDP link: reassembly and checks of received frames, the hand-over to the
// application side, the master application's sender check and the frame builders, over real
// UDP on the loopback (ports the system picks).
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <stdio.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "ddc_app.h"
#include "ddc_app_msg.h"
#include "ddc_frame.h"
#include "ddc_print.h"
#include "ddc_socket.h"
#include "support/ddc_link_test.h"
#include "support/ddc_reassembly_cases.h"

namespace {

typedef DdcLinkTest DdcSocketTest;

const Bytes kEchoRsp = {0x00, 0x02, 0, 0, 0x12, 0x34, 0x56, 0x78};

TEST_F(DdcSocketTest, FrameSplitOverTwoDatagramsIsTakenWithTheSecond) {
    const Bytes f = frame_of(GWAPP_ECHO_RSP, kEchoRsp);
    FromApp(Bytes(f.begin(), f.begin() + 5));
    EXPECT_EQ(Queued().size(), 0u);
    FromApp(Bytes(f.begin() + 5, f.end()));
    std::vector<MwMsgBlock*> q = Queued();
    ASSERT_EQ(q.size(), 1u);
    EXPECT_EQ(q[0]->GetMsgID(), APP_DDC_ECHO_RSP);
    auto* r = static_cast<app_ddc_echo_rsp_t*>(q[0]->GetParam());
    EXPECT_EQ(r->seq_index, 2);
    EXPECT_EQ(r->app_boot_time, 0x12345678u);
    ReleaseAll(q);
}

// Every whole frame of a datagram is taken with it, in order; none waits for a later datagram,
// so the single frames that follow are answered in step.
TEST_F(DdcSocketTest, DatagramOfManyFramesIsTakenWholeAndLaterFramesInStep) {
    auto echo = [](uint16_t seq) {
        return frame_of(GWAPP_ECHO_RSP, {static_cast<uint8_t>(seq >> 8), static_cast<uint8_t>(seq),
                                         0, 0, 0, 0, 0, 1});
    };
    auto seqs = [](const std::vector<MwMsgBlock*>& q) {
        std::vector<int> v;
        for (MwMsgBlock* b : q)
            v.push_back(static_cast<app_ddc_echo_rsp_t*>(b->GetParam())->seq_index);
        return v;
    };
    // As many frames as DDC's receive takes in one datagram (19 bytes each), and a frame begun
    // behind them that the next datagram ends.
    Bytes many;
    std::vector<int> want;
    for (uint16_t i = 0; many.size() + 19 <= 3072 - 10; i++) {
        const Bytes f = echo(i);
        many.insert(many.end(), f.begin(), f.end());
        want.push_back(i);
    }
    const Bytes last = echo(1000);
    many.insert(many.end(), last.begin(), last.begin() + 10);
    FromApp(many);
    std::vector<MwMsgBlock*> q = Queued();
    EXPECT_EQ(seqs(q), want);
    ReleaseAll(q);
    EXPECT_EQ(sock_->rcv_buff_total_leng, 10u);
    FromApp(Bytes(last.begin() + 10, last.end()));
    q = Queued();
    EXPECT_EQ(seqs(q), std::vector<int>{1000});
    ReleaseAll(q);
    EXPECT_EQ(sock_->rcv_buff_total_leng, 0u);
    for (uint16_t i = 2000; i < 2003; i++) {
        FromApp(echo(i));
        q = Queued();
        EXPECT_EQ(seqs(q), std::vector<int>{i}) << i;
        ReleaseAll(q);
    }
    // A bad frame among them is skipped alone; the frames around it are taken.
    Bytes mixed = echo(1);
    Bytes bad = echo(2);
    bad[10] ^= 0xFF;
    mixed.insert(mixed.end(), bad.begin(), bad.end());
    const Bytes third = echo(3);
    mixed.insert(mixed.end(), third.begin(), third.end());
    FromApp(mixed);
    q = Queued();
    EXPECT_EQ(seqs(q), (std::vector<int>{1, 3}));
    ReleaseAll(q);
    EXPECT_EQ(sock_->rcv_buff_total_leng, 0u);
}

TEST_F(DdcSocketTest, BadFramesAreDroppedAndTheBufferRecovers) {
    const Bytes f = frame_of(GWAPP_ECHO_RSP, kEchoRsp);
    struct Case {
        Bytes datagram;
        const char* line;
    };
    Bytes stx = f;
    stx[3] = 0x17;
    Bytes len = f;
    len[6] = 0;
    len[7] = 3;
    Bytes huge = f;
    huge[6] = 0x7F;
    Bytes etx = f;
    etx[18] = 0;  // the end byte of the 19-byte frame
    Bytes crc = f;
    crc[10] ^= 0xFF;
    const Case cases[] = {
        {stx, "STX ERROR"},
        {len, "LENGTH ERROR length=3"},
        {huge, "LENGTH ERROR length=32526"},
        {etx, "ETX ERROR val=0x00"},
        {crc, "CRC ERROR cal="},
        {frame_of(GWAPP_CA_SETUP_RSP, Bytes(7)), "want_len=8 rcv_len=7"},
        {frame_of(GWAPP_REG_RSP, Bytes(5)), "want_len=8 rcv_len=5"},
        {frame_of(GWAPP_DATA_REQ, {0, 0, 0, 1, 0, 0, 0, 9, 1, 2}), "want_len=17 rcv_len=10"},
        {frame_of(GWAPP_GET_PARAM_REQ, {0, 0, 0, 1, 0, 0, 0, 3, 0, 1, 0, 2, 0, 3}),
         "want_len=(8+8) rcv_len=14"},
        {frame_of(0x99, {}), "abnormal command=0x99"},
    };
    for (const Case& c : cases) {
        DdcOutputCapture out;
        FromApp(c.datagram);
        EXPECT_TRUE(out.Contains(c.line)) << c.line << "\n" << out.Text();
        std::vector<MwMsgBlock*> q = Queued();
        EXPECT_EQ(q.size(), 0u) << c.line;
        ReleaseAll(q);
        EXPECT_EQ(sock_->rcv_buff_total_leng, 0u) << c.line;
        // A good frame is taken right after.
        FromApp(f);
        q = Queued();
        EXPECT_EQ(q.size(), 1u) << c.line;
        ReleaseAll(q);
    }
}

// Each outcome of the reassembly writes its own line, in its own category.
TEST_F(DdcSocketTest, ReassemblyOutcomesWriteTheirLines) {
    const bool rxs_was_on = (MwPrintMask::GetPrintMask(MW_BLK_DDC) & DDC_MASK_RXS) != 0;
    MwPrintMask::SetPrintMask(MW_BLK_DDC, "RXS", 1);
    const DdcReassemblyLines lines = {"[DDC]", "[RXS]", "[ERR]", "[ABN]", DDC_RED, DDC_COLOR_END};
    for (const DdcReassemblyCase& c : ddc_reassembly_cases(frame_of(GWAPP_ECHO_RSP, kEchoRsp),
                                                           DDC_SOCKET_RCV_BUFF_SIZE, lines)) {
        DdcOutputCapture out;
        for (const Bytes& d : c.datagrams)
            FromApp(d);
        EXPECT_TRUE(out.Contains(c.line)) << c.line << "\n" << out.Text();
        std::vector<MwMsgBlock*> q = Queued();
        ReleaseAll(q);
        sock_->rcv_buff_total_leng = 0;
    }
    MwPrintMask::SetPrintMask(MW_BLK_DDC, "RXS", rxs_was_on ? 1 : 0);
}

// app's frame split in two datagrams, with strangers' datagrams between the halves (a whole
// frame of one, half a frame of another), is taken whole and answered; the strangers' frames are
// theirs alone.
TEST_F(DdcSocketTest, AppsFrameSplitAroundAStrangersDatagramIsTakenWholeAndAnswered) {
    UdpPeer stranger;
    const Bytes f = frame_of(GWAPP_SVC_REG_REQ, {5, 0, 0, 0});
    const Bytes g = frame_of(GWAPP_SVC_REG_REQ, {6, 0, 0, 0});
    FromApp(Bytes(f.begin(), f.begin() + 6));
    sock_->recv_proc(g.data(), static_cast<uint32_t>(g.size()), kLoopback, stranger.Port());
    sock_->recv_proc(g.data(), 6, kLoopback, 40000);
    EXPECT_EQ(sock_->rcv_buff_total_leng, 6u);
    FromApp(Bytes(f.begin() + 6, f.end()));
    EXPECT_EQ(sock_->rcv_buff_total_leng, 0u);
    EXPECT_EQ(sock_->other_buff_total_leng, 6u);
    EXPECT_EQ(ServeAll(), 2);
    Bytes p;
    ASSERT_EQ(app_.RecvFrame(&p), GWAPP_SVC_REG_RSP);
    EXPECT_EQ(p[0], 5);
    EXPECT_EQ(p[1], 0);
    ASSERT_EQ(stranger.RecvFrame(&p), GWAPP_SVC_REG_RSP);
    EXPECT_EQ(p[0], 6);
    EXPECT_NE(ddc_->isSvcAppInfo(5, 0), nullptr);
    EXPECT_NE(ddc_->isSvcAppInfo(6, 0), nullptr);
    // The other senders' bytes are held for one of them at a time.
    DdcOutputCapture out;
    sock_->recv_proc(g.data(), 6, kLoopback, 40001);
    EXPECT_TRUE(
        out.Contains("6 bytes held of ip=127.0.0.1 port=40000 dropped: datagram of "
                     "ip=127.0.0.1 port=40001"))
        << out.Text();
    EXPECT_EQ(sock_->other_buff_total_leng, 6u);
}

// A frame begun and never ended (its length says 8187) keeps none of app's frames out.
TEST_F(DdcSocketTest, FrameBegunAndNeverEndedKeepsNoFrameOut) {
    const Bytes f = frame_of(GWAPP_ECHO_RSP, kEchoRsp);
    Bytes begun(f.begin(), f.begin() + 8);
    begun[6] = 0x1F;
    begun[7] = 0xFB;
    begun.resize(20);
    FromApp(begun);
    for (int i = 0; i < 3; i++) {
        FromApp(f);
        std::vector<MwMsgBlock*> q = Queued();
        EXPECT_EQ(q.size(), 1u) << i;
        ReleaseAll(q);
    }
    EXPECT_EQ(sock_->rcv_buff_total_leng, 0u);
}

TEST_F(DdcSocketTest, DataRequestsCarryTheirBytesOrRefuseThem) {
    Bytes p = {0, 0, 0, 7, 3, 0, 0x0B, 0xB8};  // 3000 bytes
    p.resize(8 + 3000, 0x5A);
    FromApp(frame_of(GWAPP_DATA_REQ, p));
    Bytes s = {0, 0, 0, 7, 4, 9, 0, 3, 1, 2, 3};
    FromApp(frame_of(GWAPP_SVC_DATA_REQ, s));
    std::vector<MwMsgBlock*> q = Queued();
    ASSERT_EQ(q.size(), 2u);
    auto* r = static_cast<app_ddc_data_req_t*>(q[0]->GetParam());
    EXPECT_EQ(q[0]->GetMsgID(), APP_DDC_DATA_REQ);
    EXPECT_EQ(r->device_id, 7u);
    EXPECT_EQ(r->seq_index, 3);
    EXPECT_EQ(r->meter_eb_id, -1);
    EXPECT_EQ(r->data_leng, 3000);
    // Longer than DDC carries: the message comes without the bytes, for the refusal.
    EXPECT_EQ(q[0]->GetDataBlock(), nullptr);
    auto* v = static_cast<socket_ddc_svc_data_req_t*>(q[1]->GetParam());
    EXPECT_EQ(v->svc_id, 9);
    EXPECT_EQ(v->data_offset, 4);
    ASSERT_EQ(q[1]->Length(), 3);
    EXPECT_EQ(q[1]->rd_ptr()[2], 3);
    ReleaseAll(q);
}

// Over the socket: app's commands from app only; the service commands from anyone.
TEST_F(DdcSocketTest, MasterCommandsOnlyFromAppServiceCommandsFromAnyone) {
    UdpPeer stranger;
    const uint16_t port = sock_->BoundPort();
    DdcOutputCapture out;
    const Bytes master[] = {
        frame_of(GWAPP_CA_SETUP_RSP, kEchoRsp),  frame_of(GWAPP_ECHO_RSP, kEchoRsp),
        frame_of(GWAPP_REG_RSP, Bytes(8)),       frame_of(GWAPP_DEREG_RSP, Bytes(8)),
        frame_of(GWAPP_DATA_REQ, Bytes(8)),      frame_of(GWAPP_RELEASE_REQ, Bytes(4)),
        frame_of(GWAPP_GET_PARAM_REQ, Bytes(8)),
    };
    for (const Bytes& f : master)
        stranger.SendTo(port, f);
    stranger.SendTo(port, frame_of(GWAPP_SVC_REG_REQ, {3, 0, 0, 0}));
    std::vector<MwMsgBlock*> q = WaitQueued(1);
    ASSERT_EQ(q.size(), 1u) << out.Text();
    EXPECT_EQ(q[0]->GetMsgID(), APP_DDC_SVC_REG_REQ);
    auto* r = static_cast<socket_ddc_svc_reg_req_t*>(q[0]->GetParam());
    EXPECT_EQ(r->peer_ip, kLoopback);
    EXPECT_EQ(r->peer_port, stranger.Port());
    ReleaseAll(q);
    EXPECT_TRUE(out.Contains("cmd=0x8c from ip=127.0.0.1 port=" + std::to_string(stranger.Port()) +
                             " is not app"))
        << out.Text();
    EXPECT_FALSE(out.Contains("cmd=0xff from")) << "the stranger is said once\n" << out.Text();
    // The same from app's address and port are taken.
    for (const Bytes& f : master)
        app_.SendTo(port, f);
    q = WaitQueued(7);
    ASSERT_EQ(q.size(), 7u) << out.Text();
    const uint16_t ids[] = {APP_DDC_CA_SETUP_RSP, APP_DDC_ECHO_RSP, APP_DDC_REG_RSP,
                            APP_DDC_DEREG_RSP,    APP_DDC_DATA_REQ, APP_DDC_RELEASE_REQ,
                            APP_DDC_GW_PARAM_REQ};
    for (size_t i = 0; i < q.size(); i++)
        EXPECT_EQ(q[i]->GetMsgID(), ids[i]) << i;
    ReleaseAll(q);
}

// A stranger who sends app's commands without end, from two ports in turn, is said once per
// port: the rest is counted.
TEST_F(DdcSocketTest, StrangerIsSaidOncePerSenderThenCounted) {
    const Bytes f = frame_of(GWAPP_ECHO_RSP, kEchoRsp);
    Bytes many;
    for (int i = 0; i < 100; i++)
        many.insert(many.end(), f.begin(), f.end());
    DdcOutputCapture out;
    for (int i = 0; i < 200; i++)
        sock_->recv_proc(many.data(), static_cast<uint32_t>(many.size()), kLoopback,
                         static_cast<uint16_t>(41000 + i % 2));
    const std::string text = out.Text();
    size_t lines = 0;
    for (size_t at = text.find("is not app"); at != std::string::npos;
         at = text.find("is not app", at + 1))
        lines++;
    EXPECT_EQ(lines, 2u) << text.substr(0, 2000);
    EXPECT_NE(text.find("port=41000 is not app"), std::string::npos);
    EXPECT_NE(text.find("port=41001 is not app"), std::string::npos);
    EXPECT_EQ(sock_->m_refusals.total(), 20000u);
    std::vector<MwMsgBlock*> q = Queued();
    EXPECT_TRUE(q.empty());
    ReleaseAll(q);
}

TEST_F(DdcSocketTest, BuildersNumberTheirFramesAndRequestsFromZero) {
    Register(0x21, 0xABCD0001, false, 2);
    DdcApp* a = ddc_->m_appInterface;
    EXPECT_EQ(a->sndCASetupReq("127.0.0.1", app_.Port()), 0);
    EXPECT_EQ(a->sndEchoReq("127.0.0.1", app_.Port()), 0);
    EXPECT_EQ(a->sndRegInd(0x21, 1, 2, "127.0.0.1", app_.Port()), 0);
    uint16_t from = 0;
    const uint8_t cmds[] = {GWAPP_CA_SETUP_REQ, GWAPP_ECHO_REQ, GWAPP_REG_IND};
    for (int i = 0; i < 3; i++) {
        Bytes b = app_.Recv(&from);
        ddc_frame_t f{};
        ASSERT_EQ(ddc_frame_decode(b.data(), static_cast<uint32_t>(b.size()), 8192, true, &f),
                  DDC_FRAME_OK)
            << i;
        EXPECT_EQ(f.frame_len, b.size());
        EXPECT_EQ(from, sock_->BoundPort());
        EXPECT_EQ(f.cmd, cmds[i]);
        EXPECT_EQ(f.seq, i);
        if (i < 2) {
            vorel_echo_t e{};
            ASSERT_EQ(ddc_read_echo(f.payload, f.payload_len, &e), 0u);
            EXPECT_EQ(e.seq_index, 0);
            EXPECT_EQ(e.boot_time, ddc_->vorel_boot_time);
        } else {
            vorel_reg_ind_t r{};
            ASSERT_EQ(ddc_read_reg_ind(f.payload, f.payload_len, &r), 0u);
            EXPECT_EQ(r.device_id, 0x21u);
            EXPECT_EQ(r.svc_type, 1);
            EXPECT_EQ(r.tier_depth, 2);
        }
    }
    // By equipment id once the set-up fixed it; data and confirmations only when complete.
    ddc_->device_identifier_type = app_vorel_device_identifier__equip_id;
    DdcOutputCapture out;
    const uint8_t data[] = {1, 2, 3};
    EXPECT_EQ(a->sndDataInd(0x21, data, 3, "127.0.0.1", app_.Port()), -1);
    EXPECT_EQ(a->sndDataCnf(0x21, 1, 0, "127.0.0.1", app_.Port()), -1);
    EXPECT_EQ(a->sndDeregInd(0x21, "127.0.0.1", app_.Port(), ""), -1);
    EXPECT_EQ(a->sndRegInd(0x99, 0, 0, "127.0.0.1", app_.Port()), -1);
    EXPECT_TRUE(out.Contains("sndDataInd] r=0x21 not exist")) << out.Text();
    EXPECT_TRUE(out.Contains("sndRegInd] rnti=0x99 not exist")) << out.Text();
    EXPECT_TRUE(app_.Quiet(50));
    ASSERT_EQ(ddc_->SetRegCplt_rnti_reg_info(0x21, __func__, __LINE__), 0);
    EXPECT_EQ(a->sndDataInd(0x21, data, 3, "127.0.0.1", app_.Port()), 0);
    Bytes b = app_.Recv();
    ddc_frame_t f{};
    ASSERT_EQ(ddc_frame_decode(b.data(), static_cast<uint32_t>(b.size()), 8192, true, &f),
              DDC_FRAME_OK);
    vorel_data_ind_t d{};
    ASSERT_EQ(ddc_read_data_ind(f.payload, f.payload_len, &d), 0u);
    EXPECT_EQ(d.device_id, 0xABCD0001u);
    EXPECT_EQ(Bytes(d.data, d.data + d.data_leng), Bytes(data, data + 3));
}

// The answers that name devices, under each naming.
class DdcSocketNamingTest : public DdcNamed<DdcSocketTest> {};
DDC_NAMING_CASES(DdcSocketNamingTest);

// Every registration of the full table fits the service registration's answer.
TEST_P(DdcSocketNamingTest, ServiceRegistrationAnswerListsAFullTable) {
    for (int i = 0; i < DDC_RNTI_REG_NUM; i++) {
        ddc_->rnti_reg_info[i].state = (i % 2) ? REG_STATE__REG_CPLT : REG_STATE__REG_TRIG;
        ddc_->rnti_reg_info[i].rnti = static_cast<uint16_t>(i + 1);
        ddc_->rnti_reg_info[i].equip_id = 0xE0000000u + static_cast<uint32_t>(i + 1);
        ddc_->rnti_reg_info[i].tier_depth = static_cast<uint8_t>(i & 3);
    }
    ddc_->rnti_reg_info[5].state = REG_STATE__DEREG_TRIG;
    EXPECT_EQ(ddc_->m_appInterface->sndSvcRegRsp(7, 0, kLoopback, app_.Port()), 0);
    Bytes b = app_.Recv();
    ASSERT_EQ(b.size(), 12u + 8u * 1023 + 11u);
    ddc_frame_t f{};
    ASSERT_EQ(ddc_frame_decode(b.data(), static_cast<uint32_t>(b.size()), 9000, true, &f),
              DDC_FRAME_OK);
    EXPECT_EQ(f.payload[0], 7);
    EXPECT_EQ(f.payload[2], GetParam());
    EXPECT_EQ(ddc_get_u16(f.payload + 6), 1023);
    // Index order, the deregistering one left out.
    EXPECT_EQ(ddc_get_u32(f.payload + 12 + 8 * 5), Id(7, 0xE0000007));
    EXPECT_EQ(f.payload[12 + 8 * 1022 + 4], 1023 & 3);
}

// One datagram is answered once per command: a stranger's datagram of many service
// registrations (each answer lists every device) brings back one answer, not one a frame.
TEST_F(DdcSocketTest, ADatagramIsAnsweredOncePerCommand) {
    struct Case {
        uint8_t cmd;
        Bytes payload;
        uint16_t id;
    };
    const Case cases[] = {
        {GWAPP_SVC_REG_REQ, {3, 0, 0, 0}, APP_DDC_SVC_REG_REQ},
        {GWAPP_DEVICE_INFO_REQ, {3, 0, 0, 0, 0, 0, 0, 1}, APP_DDC_DEVICE_INFO_REQ},
        {GWAPP_SVC_ECHO_REQ, {3, 0, 0, 1, 0, 0, 0, 1}, APP_DDC_SVC_ECHO_REQ},
    };
    const uint32_t stranger = 0x7F000002;
    Bytes many;
    for (int i = 0; i < 60; i++) {
        for (const Case& c : cases) {
            const Bytes f = frame_of(c.cmd, c.payload);
            many.insert(many.end(), f.begin(), f.end());
        }
    }
    DdcOutputCapture out;
    for (int datagram = 0; datagram < 2; datagram++) {
        sock_->recv_proc(many.data(), static_cast<uint32_t>(many.size()), stranger, 4000);
        std::vector<MwMsgBlock*> q = Queued();
        ASSERT_EQ(q.size(), 3u) << datagram;
        for (size_t i = 0; i < q.size(); i++)
            EXPECT_EQ(q[i]->GetMsgID(), cases[i].id) << i;
        ReleaseAll(q);
    }
    EXPECT_TRUE(
        out.Contains("recv_proc] 177 repeated requests in one datagram of ip=127.0.0.2 "
                     "port=4000 dropped: each is answered once a datagram"))
        << out.Text();
    // The master application's many frames of a datagram are all taken.
    Bytes echoes;
    for (int i = 0; i < 5; i++) {
        const Bytes f = frame_of(GWAPP_ECHO_RSP, kEchoRsp);
        echoes.insert(echoes.end(), f.begin(), f.end());
    }
    FromApp(echoes);
    std::vector<MwMsgBlock*> q = Queued();
    EXPECT_EQ(q.size(), 5u);
    ReleaseAll(q);
}

TEST_F(DdcSocketTest, ParameterAnswerPadsItsListsForAnyCount) {
    std::vector<uint16_t> ids(200);
    std::vector<uint8_t> results(200, 11);
    std::vector<uint32_t> values(200);
    for (int i = 0; i < 200; i++) {
        ids[i] = static_cast<uint16_t>(i);
        values[i] = 0x1000u + i;
    }
    EXPECT_EQ(ddc_->m_appInterface->sndGetParamRsp(9, 20, 200, ids.data(), results.data(),
                                                   values.data(), kLoopback, app_.Port()),
              0);
    Bytes b = app_.Recv();
    ddc_frame_t f{};
    ASSERT_EQ(ddc_frame_decode(b.data(), static_cast<uint32_t>(b.size()), 8192, true, &f),
              DDC_FRAME_OK);
    ASSERT_EQ(f.payload_len, 8u + 400 + 200 + 800);
    EXPECT_EQ(f.payload[6], 20);
    EXPECT_EQ(f.payload[7], 200);
    EXPECT_EQ(ddc_get_u16(f.payload + 8 + 2 * 199), 199);
    EXPECT_EQ(f.payload[8 + 400 + 199], 11);
    EXPECT_EQ(ddc_get_u32(f.payload + 8 + 600 + 4 * 199), 0x1000u + 199);
}

TEST_F(DdcSocketTest, WithoutTheCrcFramesCarryZeroAndAnyCrcIsTaken) {
    ddc_->m_use_app_crc = 0;
    Bytes f = frame_of(GWAPP_ECHO_RSP, kEchoRsp);
    f[16] = f[17] = 0;
    FromApp(f);
    std::vector<MwMsgBlock*> q = Queued();
    EXPECT_EQ(q.size(), 1u);
    ReleaseAll(q);
    EXPECT_EQ(ddc_->m_appInterface->sndEchoReq("127.0.0.1", app_.Port()), 0);
    Bytes b = app_.Recv();
    ASSERT_EQ(b.size(), 19u);
    EXPECT_EQ(ddc_get_u16(b.data() + 16), 0);
}

}  // namespace

namespace {

// app releases every device of its table at once ("dev_rel 0"): a burst of a thousand small
// frames on the loopback, every one of which reaches the DDC task.
TEST_F(DdcSocketTest, BurstOfReleasesFromAppAllReachTheTask) {
    const uint32_t kDevices = 1000;
    std::vector<Bytes> burst;
    for (uint32_t i = 0; i < kDevices; i++)
        burst.push_back(frame_of(GWAPP_RELEASE_REQ,
                                 {0, 0, static_cast<uint8_t>(i >> 8), static_cast<uint8_t>(i)},
                                 static_cast<uint8_t>(i)));
    // DDC's kernel buffer holds the whole burst even while its thread takes none of it, where
    // the host lets a socket have what DDC asks for.
    if (FILE* f = fopen("/proc/sys/net/core/rmem_max", "r")) {
        long rmem_max = 0;
        const bool read = fscanf(f, "%ld", &rmem_max) == 1;
        fclose(f);
        if (read && rmem_max < DDC_SOCKET_KERNEL_RCVBUF)
            GTEST_SKIP() << "the host caps a socket's receive buffer at " << rmem_max << " bytes";
    }
    int got = 0;
    socklen_t n = sizeof(got);
    ASSERT_EQ(getsockopt(sock_->Handle(), SOL_SOCKET, SO_RCVBUF, &got, &n), 0);
    {
        UdpPeer idle;
        const int asked = got / 2;  // the kernel doubles what it is asked
        ASSERT_EQ(setsockopt(idle.Fd(), SOL_SOCKET, SO_RCVBUF, &asked, sizeof(asked)), 0);
        for (const Bytes& f : burst)
            app_.SendTo(idle.Port(), f);
        uint32_t held = 0;
        uint8_t b[64];
        while (recv(idle.Fd(), b, sizeof(b), MSG_DONTWAIT) > 0)
            held++;
        EXPECT_EQ(held, kDevices) << "receive buffer of " << got << " bytes";
    }
    // With its receive lines on, DDC's socket thread takes each datagram slower than app sends.
    const bool rxs_was_on = (MwPrintMask::GetPrintMask(MW_BLK_DDC) & DDC_MASK_RXS) != 0;
    MwPrintMask::SetPrintMask(MW_BLK_DDC, "RXS", 1);
    DdcOutputCapture out;
    for (const Bytes& f : burst)
        app_.SendTo(sock_->BoundPort(), f);
    std::vector<MwMsgBlock*> q = WaitQueued(kDevices);
    MwPrintMask::SetPrintMask(MW_BLK_DDC, "RXS", rxs_was_on ? 1 : 0);
    ASSERT_EQ(q.size(), kDevices);
    for (uint32_t i = 0; i < kDevices; i++) {
        EXPECT_EQ(q[i]->GetMsgID(), APP_DDC_RELEASE_REQ) << i;
        EXPECT_EQ(static_cast<app_ddc_reg_rsp_t*>(q[i]->GetParam())->device_id, i) << i;
    }
    ReleaseAll(q);
}

}  // namespace
