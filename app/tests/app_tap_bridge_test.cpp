// The TAP bridge and the non-IP data sessions in the "app" thread, with a test DDC over loopback
// UDP and a datagram socket standing in for tun1: the pool of 10.0.0.1 and 4 addresses, the
// session answer and report, ARP, ping and UDP towards a device, a device's data out to tun1,
// and malformed or oversized frames and NIDD messages dropped.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string.h>

#include "app_nidd.h"
#include "app_nidd_ip_pool.h"
#include "app_tap_device.h"
#include "app_test_ddc.h"
#include "app_test_frames.h"
#include "app_tuntap.h"
#include "app_tuntap_frame.h"

namespace {

using namespace app_test;

// Drives App from both sides: frames from the test DDC arrive over UDP, and frames of an IP host
// go in through CTunTap and come out at the test's end of a socket pair. Each input is queued and
// then handled in the test's thread, so a test can look for the result right after sending. A
// device has to be registered and given a session address before traffic for it can pass. The
// address pool is also tested by itself, without App.
constexpr uint32_t kTun = 0x0A000001;  // 10.0.0.1, also the application server
const uint8_t kTunMac[6] = {0x02, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE};

uint32_t ip_of(int last) {
    return kTun - 1 + static_cast<uint32_t>(last);
}

TEST(CNiddIpPool, HoldsBasePlusOneToNAndRunsOut) {
    CNiddIpPool pool;
    testing::internal::CaptureStdout();
    pool.init(kTun, 4);
    for (int i = 2; i <= 5; i++)
        EXPECT_EQ(ip_of(i), pool.getIP());
    EXPECT_EQ(0u, pool.getIP()) << "the fifth finds none";
    pool.putIP(ip_of(3));
    EXPECT_EQ(-1, pool.usedIP(ip_of(4))) << "already used";
    EXPECT_EQ(-1, pool.usedIP(ip_of(9))) << "not in the pool";
    EXPECT_EQ(0, pool.usedIP(ip_of(3)));
    pool.putIP(ip_of(5));
    pool.show();
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(std::string::npos, out.find("seed=0xa000001 num=4")) << out;
    EXPECT_NE(std::string::npos, out.find("IP POOL[used=3]")) << out;
    EXPECT_NE(std::string::npos, out.find("[3] IP=10.0.0.5\nIP POOL[not used=1]")) << out;
    CNiddIpPool empty;
    testing::internal::CaptureStdout();
    empty.init(kTun, 0);
    EXPECT_EQ(0u, empty.getIP());
    EXPECT_NE(std::string::npos, testing::internal::GetCapturedStdout().find("ip is empty"));
}

class AppTapBridge : public AppWithTestDdc {
protected:
    // The base SetUp writes this text to config/nidd.conf before it creates App, which reads it at
    // construction. The ports and server address here are the ones CreateSession expects in the
    // answer.
    std::string NiddConf() const override {
        return "proxy_ip=10.0.0.1\nnetmask_bit=24\npool_num=4\ndev_port=5683\n"
               "as_ip=10.0.0.1\nas_port=20000\n";
    }
    void SetUp() override {
        AppWithTestDdc::SetUp();
        // Datagram sockets keep frame boundaries: one recv returns exactly one frame, as a read
        // from a TAP device does.
        ASSERT_EQ(0, socketpair(AF_UNIX, SOCK_DGRAM, 0, tun_));
        CTunTap::Instance()->UseDescriptor(tun_[0], kTunMac);
    }
    void TearDown() override {
        CTunTap::ReleaseInstance();
        close(tun_[1]);
        AppWithTestDdc::TearDown();
    }
    // NAS data of a device as DDC sends it (0x8D).
    void NasInd(uint32_t equip, const Bytes& nas) {
        // An 8-byte header, with the device id at 0 and the data length at 6, followed by the
        // data.
        Bytes p = u32_payload(equip, 8);
        ddc_put_u16(p.data() + 6, static_cast<uint16_t>(nas.size()));
        p.insert(p.end(), nas.begin(), nas.end());
        SendAndHandle(GWAPP_NAS_DATA_IND, p);
    }
    void DataInd(uint32_t equip, const Bytes& data) {
        Bytes p = u32_payload(equip, 8);
        ddc_put_u16(p.data() + 6, static_cast<uint16_t>(data.size()));
        p.insert(p.end(), data.begin(), data.end());
        SendAndHandle(GWAPP_DATA_IND, p);
    }
    // Message 1 of equip: the address of app's answer, 0 when none came.
    uint32_t CreateSession(uint32_t equip, int timeout_ms = 2000) {
        Bytes req = u32_payload(equip, 8);
        // Byte 0 is the message type. The device id stands at 4 inside the message as well as in
        // the header NasInd puts before it.
        req[0] = 1;
        ddc_put_u32(req.data() + 4, equip);
        NasInd(equip, req);
        ddc_frame_t f = Recv(timeout_ms);
        // Recv gives command 0 on a time-out, so a missing answer ends here too.
        if (f.cmd != GWAPP_NAS_DATA_REQ)
            return 0;
        EXPECT_EQ(equip, ddc_get_u32(f.payload));
        EXPECT_EQ(20, ddc_get_u16(f.payload + 6));
        // Message 2 is 20 bytes: type at 0, device id at 4, its address at 8 and port at 12, then
        // the server's address at 14 and port at 18.
        const uint8_t* m = f.payload + 8;
        EXPECT_EQ(2, m[0]);
        EXPECT_EQ(equip, ddc_get_u32(m + 4));
        EXPECT_EQ(5683, ddc_get_u16(m + 12));
        EXPECT_EQ(kTun, ddc_get_u32(m + 14));
        EXPECT_EQ(20000, ddc_get_u16(m + 18));
        return ddc_get_u32(m + 8);
    }
    // Message 4 of equip reporting address ip at port.
    void ReportSession(uint32_t equip, uint32_t ip, uint16_t port, size_t len = 20) {
        Bytes rsp(20, 0);
        rsp[0] = 4;
        ddc_put_u32(rsp.data() + 4, equip);
        ddc_put_u32(rsp.data() + 8, ip);
        ddc_put_u16(rsp.data() + 12, port);
        ddc_put_u32(rsp.data() + 14, kTun);
        ddc_put_u16(rsp.data() + 18, 20000);
        // Cuts the message for the short-length case; NasInd takes its length field from the
        // shortened data, so the two agree.
        rsp.resize(len);
        NasInd(equip, rsp);
    }
    // A frame read from tun1, handled in the "app" thread.
    void FromTun(const Bytes& frame) {
        CTunTap::Instance()->snd_tuntap_app_eth_packet_req(frame.data(),
                                                           static_cast<uint32_t>(frame.size()));
        // A frame that App drops still takes one turn of the queue, so this holds for bad frames
        // too.
        ASSERT_TRUE(Handle());
    }
    // The next frame app wrote to tun1 (empty when none within the time-out).
    Bytes ToTun(int timeout_ms = 200) {
        pollfd p = {tun_[1], POLLIN, 0};
        if (poll(&p, 1, timeout_ms) != 1)
            return {};
        // Larger than the biggest frame expected in these tests, 2048 bytes, so recv does not
        // truncate one.
        Bytes b(4096);
        const ssize_t n = recv(tun_[1], b.data(), b.size(), 0);
        b.resize(n > 0 ? static_cast<size_t>(n) : 0);
        return b;
    }
    // A device 0x1234 (stack id 5) with the session address 10.0.0.2.
    void DeviceWithAddress() {
        SetUpDevice(0x1234, 5);
        ASSERT_EQ(ip_of(2), CreateSession(0x1234));
    }
    Bytes Eth(uint16_t type) const { return host_.eth(type); }
    Bytes Arp(uint32_t target) const { return host_.arp_request(target); }
    Bytes Ip(uint8_t proto, uint32_t dst, const Bytes& l4) const {
        return host_.ip_packet(proto, dst, l4);
    }
    Bytes Udp(uint32_t dst, uint16_t dport, const Bytes& data) const {
        return host_.udp_packet(dst, dport, data);
    }

    // The host has tun1's own MAC and address, since it is the machine tun1 belongs to.
    const TestHost host_ = {{0x02, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE}, kTun};
    int tun_[2] = {-1, -1};
};

TEST_F(AppTapBridge, SessionsTakeThePoolInOrderUntilItRunsOut) {
    // One device more than the pool has addresses: ids 0x100 to 0x104 with stack ids 5 to 9.
    for (uint32_t n = 0; n < 5; n++)
        SetUpDevice(0x100 + n, 5 + n);
    for (uint32_t n = 0; n < 4; n++) {
        EXPECT_EQ(ip_of(2 + static_cast<int>(n)), CreateSession(0x100 + n));
        const app_rnti_reg_info_t* e = app_->get_equipid_reg_info(0x100 + n);
        ASSERT_NE(nullptr, e);
        EXPECT_EQ(ip_of(2 + static_cast<int>(n)), e->ip_addr);
        EXPECT_EQ(5683, e->port);
    }
    EXPECT_EQ(0u, CreateSession(0x104, 300)) << "the pool is exhausted: no answer";
    EXPECT_EQ(0u, app_->get_equipid_reg_info(0x104)->ip_addr);
    // A device that leaves gives its address back.
    SendAndHandle(GWAPP_DEREG_IND, u32_payload(0x101, 4));
    // The answer has to be read here, or CreateSession would take it for its own and return 0.
    ASSERT_EQ(GWAPP_DEREG_RSP, Recv().cmd);
    EXPECT_EQ(ip_of(3), CreateSession(0x104));
}

TEST_F(AppTapBridge, SessionReportRecordsOnlyAFreePoolAddress) {
    DeviceWithAddress();
    SetUpDevice(0x5678, 6);
    app_rnti_reg_info_t* e = app_->get_equipid_reg_info(0x5678);
    ASSERT_NE(nullptr, e);
    ReportSession(0x5678, ip_of(2), 7000);  // held by 0x1234
    EXPECT_EQ(0u, e->ip_addr);
    ReportSession(0x5678, ip_of(9), 7000);  // not in the pool
    EXPECT_EQ(0u, e->ip_addr);
    // The address is free and in the pool, so the length alone causes the refusal.
    ReportSession(0x5678, ip_of(4), 7000, 19);  // one byte short
    EXPECT_EQ(0u, e->ip_addr);
    ReportSession(0x5678, ip_of(4), 7000);
    EXPECT_EQ(ip_of(4), e->ip_addr);
    EXPECT_EQ(7000, e->port);
    // A session request under 8 bytes is dropped: no answer, no address taken.
    NasInd(0x5678, {1, 0, 0, 0, 0, 0, 0x56});
    EXPECT_EQ(0, Recv(300).cmd);
    EXPECT_EQ(ip_of(3), CreateSession(0x1234)) << "asked again: the pool's next free address";
}

TEST_F(AppTapBridge, ArpAndPingAreAnsweredForADevicesAddress) {
    DeviceWithAddress();
    FromTun(Arp(ip_of(3)));
    EXPECT_TRUE(ToTun().empty()) << "no device holds 10.0.0.3";
    FromTun(Arp(ip_of(2)));
    Bytes r = ToTun();
    // 14 bytes of Ethernet header and 28 of ARP. The sender's MAC is at 14 + 8 = 22 and its
    // address at 14 + 14 = 28: App answers in the device's place.
    ASSERT_EQ(42u, r.size());
    EXPECT_EQ(0, memcmp(r.data() + 22, vorel_mac_address, 6));
    EXPECT_EQ(ip_of(2), ddc_get_u32(r.data() + 28));

    // An echo request with identifier 0x1234 and sequence 9. Its checksum is left at 0, and a
    // reply is expected all the same.
    Bytes icmp = {8, 0, 0, 0, 0x12, 0x34, 0, 9, 'p', 'i', 'n', 'g'};
    FromTun(Ip(APP_IP_PROTO_ICMP, ip_of(2), icmp));
    r = ToTun();
    ASSERT_EQ(14u + 20 + icmp.size(), r.size());
    // The ICMP part starts at 14 + 20 = 34; type 0 is an echo reply, which must return the
    // identifier, sequence and data unchanged.
    EXPECT_EQ(0, r[34]);
    EXPECT_EQ(0x1234, ddc_get_u16(r.data() + 38));
    EXPECT_EQ(9, ddc_get_u16(r.data() + 40));
    EXPECT_EQ(0, memcmp(r.data() + 42, "ping", 4));
    const app_rnti_reg_info_t* e = app_->get_equipid_reg_info(0x1234);
    EXPECT_EQ(1u, e->icmp_req_cnt);
    EXPECT_EQ(1u, e->icmp_reply_cnt);
    EXPECT_EQ(-1, app_->Service()) << "the device is not involved";
}

TEST_F(AppTapBridge, UdpAtTheDevicePortBecomesADataRequest) {
    DeviceWithAddress();
    FromTun(Udp(ip_of(2), 5684, {1, 2, 3}));
    EXPECT_EQ(0, Recv(300).cmd) << "another port: dropped";
    FromTun(Udp(ip_of(3), 5683, {1, 2, 3}));
    EXPECT_EQ(0, Recv(300).cmd) << "no device: dropped";
    FromTun(Udp(ip_of(2), 5683, {1, 2, 3}));
    ddc_frame_t f = Recv();
    ASSERT_EQ(GWAPP_DATA_REQ, f.cmd);
    EXPECT_EQ(0x1234u, ddc_get_u32(f.payload));
    ASSERT_EQ(3, ddc_get_u16(f.payload + 6));
    EXPECT_EQ(0, memcmp(f.payload + 8, "\x01\x02\x03", 3));
    EXPECT_EQ(2u, app_->get_equipid_reg_info(0x1234)->udp_rcv_cnt);
}

TEST_F(AppTapBridge, DeviceDataLeavesTunAsUdpToTheServer) {
    DeviceWithAddress();
    Bytes data(100, 0x42);
    data[0] = 1;  // test data by its first byte, carried all the same
    DataInd(0x1234, data);
    Bytes r = ToTun();
    // 14 + 20 + 8 bytes of headers and 100 of data. The IP total length is therefore 128 and the
    // UDP length 108.
    ASSERT_EQ(142u, r.size());
    EXPECT_EQ(0, memcmp(r.data(), kTunMac, 6)) << "to tun1's own MAC";
    EXPECT_EQ(128, ddc_get_u16(r.data() + 16));
    EXPECT_EQ(ip_of(2), ddc_get_u32(r.data() + 26));
    EXPECT_EQ(kTun, ddc_get_u32(r.data() + 30));
    EXPECT_EQ(5683, ddc_get_u16(r.data() + 34));
    EXPECT_EQ(20000, ddc_get_u16(r.data() + 36));
    EXPECT_EQ(108, ddc_get_u16(r.data() + 38));
    // A UDP checksum of 0 means in IPv4 that none was computed.
    EXPECT_EQ(0, ddc_get_u16(r.data() + 40));
    EXPECT_EQ(0, Recv(300).cmd) << "nothing else is done with the data";
    DataInd(0x1234, Bytes(50, 7));
    r = ToTun();
    ASSERT_EQ(92u, r.size());
    EXPECT_EQ(1, r[18]) << "the identification advances, low byte first";
    EXPECT_EQ(0, r[19]);
    // A data indication carries up to about 8 KiB: over 2006 bytes it cannot be carried.
    DataInd(0x1234, Bytes(2007, 7));
    EXPECT_TRUE(ToTun().empty());
    // 2006 bytes and 42 of headers make 2048, the largest frame carried; one byte more is dropped
    // whole, not cut.
    DataInd(0x1234, Bytes(2006, 7));
    EXPECT_EQ(2048u, ToTun().size());
    // The frames with 100, 50 and 2006 bytes; the dropped one is not counted.
    EXPECT_EQ(3u, app_->get_equipid_reg_info(0x1234)->udp_snd_cnt) << "only the frames written";
}

TEST_F(AppTapBridge, BadFramesAreDroppedAndTheBridgeGoesOn) {
    DeviceWithAddress();
    Bytes ihl6 = Udp(ip_of(2), 5683, Bytes(8, 1));
    // Header length 6 announces 24 bytes, one word of options more than the plain header handled
    // here.
    ihl6[14] = 0x46;
    Bytes long_total = Ip(APP_IP_PROTO_ICMP, ip_of(2), {8, 0, 0, 0, 0, 1, 0, 1});
    // The header claims 2000 bytes where the packet has 28; believing it would mean reading past
    // the frame.
    ddc_put_u16(long_total.data() + 16, 2000);
    Bytes short_arp = Arp(ip_of(2));
    short_arp.resize(41);
    // In turn: shorter than an Ethernet header, ARP one byte short, IP type without an IP header,
    // IP options, a false total length, and IPv6.
    const Bytes bad[] = {Bytes(13, 0xFF), short_arp,  Eth(APP_ETH_TYPE_IP), ihl6,
                         long_total,      Eth(0x86DD)};
    for (const Bytes& b : bad) {
        FromTun(b);
        EXPECT_TRUE(ToTun(50).empty());
    }
    EXPECT_EQ(0, Recv(200).cmd);
    // A good request after the bad ones shows that the bridge still answers.
    FromTun(Arp(ip_of(2)));
    EXPECT_EQ(42u, ToTun().size());
}

}  // namespace
