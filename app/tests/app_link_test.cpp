// app against a test peer standing in for DDC, over real UDP on loopback (ports the system
// picks): the set-up, a stranger's set-up, registration and test-data returns.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string.h>
#include <algorithm>

#include <vector>

#include "app.h"
#include "app_print.h"
#include "app_socket.h"
#include "app_test_ddc.h"
#include "app_vorel.h"
#include "ddc_frame.h"
#include "mw_init.h"

namespace {

struct Peer {
    int fd = -1;
    uint16_t port = 0;
    Peer() {
        fd = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in a = {};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a));
        socklen_t n = sizeof(a);
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n);
        port = ntohs(a.sin_port);
    }
    ~Peer() { close(fd); }
    void Send(uint16_t to, uint8_t cmd, const std::vector<uint8_t>& payload) {
        std::vector<uint8_t> f(payload.size() + DDC_FRAME_OVERHEAD);
        std::copy(payload.begin(), payload.end(), f.begin() + DDC_FRAME_HDR_LEN);
        ddc_frame_write(f.data(), cmd, 0, static_cast<uint32_t>(payload.size()), true);
        SendRaw(to, f);
    }
    void SendRaw(uint16_t to, const std::vector<uint8_t>& f) {
        sockaddr_in a = {};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(to);
        sendto(fd, f.data(), f.size(), 0, reinterpret_cast<sockaddr*>(&a), sizeof(a));
    }
    // The next frame received (cmd 0 when none comes within two seconds).
    ddc_frame_t Recv(std::vector<uint8_t>* keep) {
        ddc_frame_t f = {};
        pollfd p = {fd, POLLIN, 0};
        if (poll(&p, 1, 2000) != 1)
            return f;
        keep->resize(9216);
        const ssize_t n = recv(fd, keep->data(), keep->size(), 0);
        if (n <= 0 || ddc_frame_decode(keep->data(), static_cast<uint32_t>(n), 9216, true, &f) !=
                          DDC_FRAME_OK)
            f.cmd = 0;
        return f;
    }
};

class AppLink : public testing::Test {
protected:
    void SetUp() override {
        MwInit::Instance();
        app_ = App::Instance();
        sock_ = AppSocket::Instance();
        sock_->Create(0, "127.0.0.1", ddc_.port);
        for (int i = 0; i < 2000 && sock_->BoundPort() == 0; i++)
            usleep(1000);
        port_ = sock_->BoundPort();
        ASSERT_NE(0, port_);
    }
    void TearDown() override {
        AppSocket::ReleaseInstance();
        App::ReleaseInstance();
    }
    // Waits for the socket task's next message and lets App handle it.
    bool Handle() { return app_test::handle_next(app_); }
    void SetUpCa(uint32_t boot) {
        ddc_.Send(port_, GWAPP_CA_SETUP_REQ, {0, 3, 0, 0, 0, 0, 0, static_cast<uint8_t>(boot)});
        ASSERT_TRUE(Handle());
        std::vector<uint8_t> k;
        const ddc_frame_t f = ddc_.Recv(&k);
        ASSERT_EQ(GWAPP_CA_SETUP_RSP, f.cmd);
        EXPECT_EQ(3, ddc_get_u16(f.payload));
        EXPECT_EQ(1, f.payload[2]);
    }
    void Register(uint32_t equip) {
        std::vector<uint8_t> p(8, 0);
        ddc_put_u32(p.data(), equip);
        ddc_.Send(port_, GWAPP_REG_IND, p);
        ASSERT_TRUE(Handle());
    }
    Peer ddc_;
    App* app_ = nullptr;
    AppSocket* sock_ = nullptr;
    uint16_t port_ = 0;
};

TEST_F(AppLink, SetUpAnswersAndRegistrationFollowsIt) {
    Register(0x1234);
    EXPECT_EQ(nullptr, app_->get_reg_info(0x1234)) << "no set-up seen yet";
    SetUpCa(1);
    EXPECT_EQ(1u, app_->vorel_boot_time);
    Register(0x1234);
    ASSERT_NE(nullptr, app_->get_equipid_reg_info(0x1234));
    std::vector<uint8_t> k;
    EXPECT_EQ(GWAPP_REG_RSP, ddc_.Recv(&k).cmd);
    EXPECT_EQ(GWAPP_DEVICE_INFO_REQ, ddc_.Recv(&k).cmd);
    SetUpCa(2);
    EXPECT_EQ(0u, app_->get_active_rnti_count()) << "a new set-up empties the table";
}

// A registration the full table cannot keep is answered with failure and asks for nothing more;
// one that finds a free entry succeeds.
TEST_F(AppLink, RegistrationTheTableCannotKeepIsAnsweredWithFailure) {
    SetUpCa(1);
    for (uint32_t i = 0; i < APP_MAX_RNTI_REG_INFO; i++) {
        ASSERT_TRUE(app_->add_rnti_reg_info(0x10000 + i, 0, 0));
        app_->rnti_reg_info[i].rnti = i + 1;  // their information came
    }
    const struct {
        uint32_t equip;
        uint8_t result;
    } cases[] = {{0x55, 1}, {0x56, 0}};
    for (const auto& c : cases) {
        if (c.result == 0)
            app_->del_reg_info(app_->get_equipid_reg_info(0x10000 + 7), __func__);
        Register(c.equip);
        std::vector<uint8_t> k;
        const ddc_frame_t f = ddc_.Recv(&k);
        ASSERT_EQ(GWAPP_REG_RSP, f.cmd) << c.equip;
        EXPECT_EQ(c.equip, ddc_get_u32(f.payload));
        EXPECT_EQ(c.result, f.payload[4]) << c.equip;
        EXPECT_EQ(c.result == 0, app_->get_equipid_reg_info(c.equip) != nullptr) << c.equip;
        // The device's information is asked for only when it is kept: an echo's answer comes
        // next otherwise.
        ddc_.Send(port_, GWAPP_ECHO_REQ, {0, 4, 0, 0, 0, 0, 0, 1});
        ASSERT_TRUE(Handle());
        EXPECT_EQ(c.result == 0 ? GWAPP_DEVICE_INFO_REQ : GWAPP_ECHO_RSP, ddc_.Recv(&k).cmd)
            << c.equip;
    }
}

TEST_F(AppLink, StrangersSetUpChangesNothing) {
    SetUpCa(1);
    Register(0x1234);
    Peer stranger;
    stranger.Send(port_, GWAPP_CA_SETUP_REQ, {0, 9, 0, 0, 0, 0, 0, 7});
    // DDC's echo after the stranger's frame: the echo is the only message that arrives.
    ddc_.Send(port_, GWAPP_ECHO_REQ, {0, 4, 0, 0, 0, 0, 0, 1});
    ASSERT_TRUE(Handle());
    EXPECT_EQ(1u, app_->vorel_boot_time);
    EXPECT_EQ(1u, app_->get_active_rnti_count());
    EXPECT_STREQ("127.0.0.1", sock_->m_str_peer_ip);
    EXPECT_EQ(ddc_.port, sock_->m_peer_port);
}

// A stranger who sends without end, from two ports in turn, is said once per port; the rest is
// counted, and DDC is still answered.
TEST_F(AppLink, StrangerIsSaidOncePerSenderThenCounted) {
    SetUpCa(1);
    app_register_print_block();  // ABN printed
    Peer a, b;
    testing::internal::CaptureStdout();
    for (int i = 0; i < 200; i++)
        (i % 2 ? b : a).Send(port_, GWAPP_ECHO_REQ, {0, 9, 0, 0, 0, 0, 0, 7});
    // DDC's echo behind them: handled once the socket thread has been through them all.
    ddc_.Send(port_, GWAPP_ECHO_REQ, {0, 4, 0, 0, 0, 0, 0, 1});
    const bool handled = Handle();
    const std::string out = testing::internal::GetCapturedStdout();
    ASSERT_TRUE(handled);
    std::vector<uint8_t> k;
    const ddc_frame_t f = ddc_.Recv(&k);
    ASSERT_EQ(GWAPP_ECHO_RSP, f.cmd);
    EXPECT_EQ(4, ddc_get_u16(f.payload));
    size_t lines = 0;
    for (size_t at = out.find("not DDC"); at != std::string::npos; at = out.find("not DDC", at + 1))
        lines++;
    EXPECT_EQ(2u, lines) << out;
    EXPECT_NE(std::string::npos, out.find("port=" + std::to_string(b.port) + " dropped: not DDC"));
    EXPECT_EQ(200u, sock_->m_refusals.total());
}

// A thousand datagrams longer than the receive buffer from one stranger: one line, the rest
// counted, so app's console file does not grow with them; DDC is still answered.
TEST_F(AppLink, OversizeDatagramsOfAStrangerAreSaidOnceThenCounted) {
    SetUpCa(1);
    app_register_print_block();  // ABN printed
    Peer stranger;
    const std::vector<uint8_t> big(APP_SOCKET_RECV_SIZE + 1, 0x5A);
    testing::internal::CaptureStdout();
    bool answered = true;
    // Five at a time, within the kernel's receive buffer; DDC's echo behind each five is handled
    // once the socket thread has been through them.
    for (int batch = 0; batch < 200 && answered; batch++) {
        for (int i = 0; i < 5; i++)
            stranger.SendRaw(port_, big);
        ddc_.Send(port_, GWAPP_ECHO_REQ, {0, 4, 0, 0, 0, 0, 0, 1});
        std::vector<uint8_t> k;
        answered = Handle() && ddc_.Recv(&k).cmd == GWAPP_ECHO_RSP;
    }
    const std::string out = testing::internal::GetCapturedStdout();
    ASSERT_TRUE(answered);
    size_t lines = 0;
    for (size_t at = out.find("longer than the receive buffer"); at != std::string::npos;
         at = out.find("longer than the receive buffer", at + 1))
        lines++;
    EXPECT_EQ(1u, lines) << out.substr(0, 3000);
    EXPECT_NE(std::string::npos,
              out.find("datagram of 9217 bytes from 127.0.0.1:" + std::to_string(stranger.port) +
                       " longer than the receive buffer (9216), dropped"))
        << out.substr(0, 3000);
    EXPECT_EQ(1000u, sock_->m_refusals.total());
}

TEST_F(AppLink, ShortPayloadsAndBadLengthsAreDropped) {
    SetUpCa(1);
    // Headers whose length is below 6 or beyond the buffer: the held bytes are dropped, so the
    // frames that follow are taken.
    ddc_.SendRaw(port_, {0x16, 0x16, 0x16, 0x16, GWAPP_ECHO_REQ, 0, 0, 2});
    ddc_.SendRaw(port_, {0x16, 0x16, 0x16, 0x16, GWAPP_ECHO_REQ, 0, 0xFF, 0xF0});
    ddc_.Send(port_, GWAPP_REG_IND, {0, 0, 0x12});  // 3 of 8 bytes
    Register(0x55);
    EXPECT_EQ(1u, app_->get_active_rnti_count());
}

// A frame begun and never ended (its length says 8187) from DDC's address: every echo that
// follows is answered all the same.
TEST_F(AppLink, FrameBegunAndNeverEndedKeepsNoFrameOut) {
    SetUpCa(1);
    std::vector<uint8_t> begun = {0x16, 0x16, 0x16, 0x16, GWAPP_ECHO_REQ, 0, 0x1F, 0xFB};
    begun.resize(20);
    ddc_.SendRaw(port_, begun);
    for (uint8_t i = 0; i < 3; i++) {
        ddc_.Send(port_, GWAPP_ECHO_REQ, {0, i, 0, 0, 0, 0, 0, 1});
        ASSERT_TRUE(Handle()) << int(i);
        std::vector<uint8_t> k;
        const ddc_frame_t f = ddc_.Recv(&k);
        ASSERT_EQ(GWAPP_ECHO_RSP, f.cmd) << int(i);
        EXPECT_EQ(i, ddc_get_u16(f.payload));
    }
}

// Every whole frame of a datagram is taken with it, in order: echoes that came together are
// answered together, and each echo after them with its own index.
TEST_F(AppLink, DatagramOfManyFramesIsTakenWholeAndLaterFramesInStep) {
    SetUpCa(1);
    auto echo = [](uint16_t seq) {
        std::vector<uint8_t> f(8 + DDC_FRAME_OVERHEAD);
        const std::vector<uint8_t> p = {
            static_cast<uint8_t>(seq >> 8), static_cast<uint8_t>(seq), 0, 0, 0, 0, 0, 1};
        std::copy(p.begin(), p.end(), f.begin() + DDC_FRAME_HDR_LEN);
        ddc_frame_write(f.data(), GWAPP_ECHO_REQ, 0, 8, true);
        return f;
    };
    std::vector<uint8_t> many;
    for (uint16_t i = 0; i < 40; i++) {
        const std::vector<uint8_t> f = echo(i);
        many.insert(many.end(), f.begin(), f.end());
    }
    ddc_.SendRaw(port_, many);
    for (uint16_t i = 0; i < 40; i++) {
        ASSERT_TRUE(Handle()) << i;
        std::vector<uint8_t> k;
        const ddc_frame_t f = ddc_.Recv(&k);
        ASSERT_EQ(GWAPP_ECHO_RSP, f.cmd) << i;
        EXPECT_EQ(i, ddc_get_u16(f.payload));
    }
    for (uint16_t i = 100; i < 103; i++) {
        ddc_.SendRaw(port_, echo(i));
        ASSERT_TRUE(Handle()) << i;
        std::vector<uint8_t> k;
        const ddc_frame_t f = ddc_.Recv(&k);
        ASSERT_EQ(GWAPP_ECHO_RSP, f.cmd) << i;
        EXPECT_EQ(i, ddc_get_u16(f.payload));
    }
}

TEST_F(AppLink, DataIndicationReachesAppWithAZeroByteBehindItsData) {
    std::vector<uint8_t> p = {0, 0, 0x12, 0x34, 0, 0, 0, 3, 2, 'h', 'i'};
    ddc_.Send(port_, GWAPP_DATA_IND, {0, 0, 0x12, 0x34, 0, 0, 0, 9, 2});  // length says 9, holds 1
    ddc_.Send(port_, GWAPP_DATA_IND, p);
    MwMsgBlock* mb = nullptr;
    for (int i = 0; i < 2000 && app_->Getq(mb) < 0; i++)
        usleep(1000);
    ASSERT_NE(nullptr, mb);
    EXPECT_EQ(SOCKET_APP_DATA_IND, mb->GetMsgID());
    const socket_app_data_ind_t* r = static_cast<const socket_app_data_ind_t*>(mb->GetParam());
    EXPECT_EQ(0x1234u, r->device_id);
    EXPECT_EQ(3, r->data_leng);
    ASSERT_EQ(4, mb->Length());
    EXPECT_EQ(0, memcmp(mb->rd_ptr(), "\x02hi", 4)) << "the data and a 0 byte";
    mb->Release();
    EXPECT_LT(app_->Getq(mb), 0) << "the contradicting one was dropped";
}

TEST_F(AppLink, GetParamRequestForEighteenIdsIs44Bytes) {
    app_->m_vorelInterface->SndGetParamRequest(9, 18, 0);
    std::vector<uint8_t> k;
    const ddc_frame_t f = ddc_.Recv(&k);
    ASSERT_EQ(GWAPP_GET_PARAM_REQ, f.cmd);
    EXPECT_EQ(44u, f.payload_len);
    EXPECT_EQ(18, f.payload[7]);
    EXPECT_EQ(18, ddc_get_u16(f.payload + 8 + 34));
}

TEST_F(AppLink, TestDataReturnsUntilSendMax) {
    SetUpCa(1);
    Register(0x1234);
    app_rnti_reg_info_t* e = app_->get_equipid_reg_info(0x1234);
    ASSERT_NE(nullptr, e);
    e->rnti = 5;
    std::vector<uint8_t> k;
    ddc_.Recv(&k);
    ddc_.Recv(&k);
    app_->is_return_trig = 1;
    std::vector<uint8_t> sdu = {1, 0, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 0, 0, 3, 0xAA, 0xBB};
    for (int round = 1; round <= 3; round++) {
        std::vector<uint8_t> p(8 + sdu.size(), 0);
        ddc_put_u32(p.data(), 0x1234);
        ddc_put_u16(p.data() + 6, static_cast<uint16_t>(sdu.size()));
        std::copy(sdu.begin(), sdu.end(), p.begin() + 8);
        ddc_.Send(port_, GWAPP_DATA_IND, p);
        ASSERT_TRUE(Handle());
        if (round == 3)
            break;
        EXPECT_EQ(GWAPP_GET_PARAM_REQ, ddc_.Recv(&k).cmd);
        const ddc_frame_t d = ddc_.Recv(&k);
        ASSERT_EQ(GWAPP_DATA_REQ, d.cmd);
        EXPECT_EQ(round, ddc_get_u16(d.payload + 8 + 12)) << "send_count";
        sdu[13] = static_cast<uint8_t>(round);
    }
    EXPECT_EQ(0, app_->is_return_trig) << "the third reception ends the exchange";
}

}  // namespace
