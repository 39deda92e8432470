// app's TAP bridge as a process, in a network namespace of the test's own (as root, with
// /dev/net/tun): tun1 is created there with its address at every start, a test peer standing in
// for DDC sets up, registers a device and gives it a non-IP data session; then a UDP datagram
// to the device's address reaches the peer as a data request (the kernel's ARP answered by app),
// the peer's data indication reaches the application server's socket from the device's address
// and port, a ping of the device is answered, and bad frames sent on tun1 leave the bridge
// working; an app that may not create tun1 reports it and goes on. Every address used lies
// inside the namespace.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/if_packet.h>
#include <net/ethernet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"
#include "ddc_frame.h"
#include "net_namespace.h"

namespace {

typedef std::vector<uint8_t> Bytes;

constexpr int kTimeoutMs = 60000;
constexpr uint8_t kNasDataInd = 0x8D;
constexpr uint8_t kNasDataReq = 0x8E;
constexpr uint32_t kEquip = 0x1234;
constexpr char kNiddConf[] =
    "proxy_ip=10.0.0.1\nnetmask_bit=24\npool_num=4\ndev_port=5683\nas_ip=10.0.0.1\n"
    "as_port=20000\n";

uint32_t ip4(const char* text) {
    in_addr a;
    inet_pton(AF_INET, text, &a);
    return ntohl(a.s_addr);
}

sockaddr_in addr_of(uint32_t ip, uint16_t port) {
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(ip);
    a.sin_port = htons(port);
    return a;
}

int udp_socket(uint32_t ip, uint16_t port) {
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a = addr_of(ip, port);
    if (fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// tun1's IPv4 address, or with SIOCGIFNETMASK its netmask (0 when it has none or does not
// exist).
uint32_t tun1_address(unsigned long request = SIOCGIFADDR) {
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    ifreq ifr = {};
    snprintf(ifr.ifr_name, IFNAMSIZ, "tun1");
    uint32_t ip = 0;
    if (ioctl(fd, request, &ifr) == 0) {
        sockaddr_in a;
        memcpy(&a, &ifr.ifr_addr, sizeof(a));
        ip = ntohl(a.sin_addr.s_addr);
    }
    close(fd);
    return ip;
}

bool wait_tun1_address(uint32_t want) {
    for (int i = 0; i < kTimeoutMs / 50; i++) {
        if (tun1_address() == want)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

uint16_t inet_chksum(const uint8_t* p, size_t n) {
    uint32_t sum = 0;
    for (size_t i = 0; i < n; i += 2)
        sum += static_cast<uint32_t>(p[i] << 8 | (i + 1 < n ? p[i + 1] : 0));
    while (sum >> 16)
        sum = (sum & 0xFFFF) + (sum >> 16);
    return static_cast<uint16_t>(~sum);
}

// The test's DDC on 127.0.0.1, at a port the system picks.
class DdcPeer {
public:
    DdcPeer() : fd_(udp_socket(INADDR_LOOPBACK, 0)) {
        sockaddr_in a = {};
        socklen_t n = sizeof(a);
        getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &n);
        port_ = ntohs(a.sin_port);
    }
    ~DdcPeer() { close(fd_); }
    uint16_t Port() const { return port_; }
    void Send(uint8_t cmd, const Bytes& payload) {
        Bytes f(payload.size() + DDC_FRAME_OVERHEAD);
        std::copy(payload.begin(), payload.end(), f.begin() + DDC_FRAME_HDR_LEN);
        ddc_frame_write(f.data(), cmd, seq_++, static_cast<uint32_t>(payload.size()), true);
        sockaddr_in a = addr_of(INADDR_LOOPBACK, 50001);
        sendto(fd_, f.data(), f.size(), 0, reinterpret_cast<sockaddr*>(&a), sizeof(a));
    }
    // The next frame of command cmd (others skipped); its payload, or false at the deadline.
    bool Expect(uint8_t cmd, Bytes* payload, int timeout_ms = kTimeoutMs) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
        while (std::chrono::steady_clock::now() < end) {
            pollfd p = {fd_, POLLIN, 0};
            if (poll(&p, 1, 100) != 1)
                continue;
            Bytes b(9216);
            const ssize_t n = recv(fd_, b.data(), b.size(), 0);
            ddc_frame_t f;
            if (n <= 0 || ddc_frame_decode(b.data(), static_cast<uint32_t>(n), 9216, true, &f) !=
                              DDC_FRAME_OK)
                continue;
            if (f.cmd == cmd) {
                payload->assign(f.payload, f.payload + f.payload_len);
                return true;
            }
        }
        return false;
    }

private:
    int fd_;
    uint16_t port_ = 0;
    uint8_t seq_ = 0;
};

Bytes be32(uint32_t v) {
    Bytes b(4);
    ddc_put_u32(b.data(), v);
    return b;
}

Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

// A device's data (0x06 DATA_IND or 0x8D NAS_DATA_IND).
Bytes device_data(const Bytes& data) {
    Bytes head = be32(kEquip);
    head.resize(8, 0);
    ddc_put_u16(head.data() + 6, static_cast<uint16_t>(data.size()));
    return cat({head, data});
}

class AppTap : public testing::Test {
protected:
    void SetUp() override {
        if (geteuid() != 0 || access("/dev/net/tun", R_OK | W_OK) != 0)
            GTEST_SKIP() << "needs root and /dev/net/tun to create tun1 in a namespace of its own";
        std::string why;
        ASSERT_TRUE(enter_own_net_namespace(&why)) << why;
        peer_.reset(new DdcPeer);  // inside the namespace
        char tmpl[] = "/tmp/app_tap_XXXXXX";
        ASSERT_NE(nullptr, mkdtemp(tmpl));
        dir_ = tmpl;
        std::filesystem::create_directory(dir_ + "/config");
        std::ofstream(dir_ + "/config/nidd.conf") << kNiddConf;
    }
    void TearDown() override {
        StopApp();
        if (!dir_.empty())
            std::filesystem::remove_all(dir_);
    }
    // app started (as the user uid when not -1), its prompt seen and, for root, tun1 with its
    // address.
    ::testing::AssertionResult StartApp(int uid = -1) {
        app_.reset(new ChildProcess);
        if (app_->Start({APP_PATH, "0", "50001", "127.0.0.1", std::to_string(peer_->Port())}, dir_,
                        {}, uid) != 0)
            return ::testing::AssertionFailure() << "app not started";
        if (!app_->WaitFor("Show Print&Dump Mask", kTimeoutMs))
            return ::testing::AssertionFailure() << app_->Output();
        if (uid < 0 && !wait_tun1_address(ip4("10.0.0.1")))
            return ::testing::AssertionFailure() << "tun1 without its address\n" << app_->Output();
        return ::testing::AssertionSuccess();
    }
    void StopApp() {
        if (app_ && app_->Pid() > 0 && app_->Write("quit\n") == 0) {
            EXPECT_EQ(0, app_->WaitExit(kTimeoutMs)) << app_->Output();
        }
        app_.reset();
    }
    // Set-up, registration, device information and a session: the device's address.
    uint32_t DeviceWithSession() {
        Bytes p;
        peer_->Send(GWAPP_CA_SETUP_REQ, {0, 0, 1, 0, 0, 0, 0, 7});
        EXPECT_TRUE(peer_->Expect(GWAPP_CA_SETUP_RSP, &p)) << app_->Output();
        peer_->Send(GWAPP_REG_IND, cat({be32(kEquip), {0, 1, 0, 0}}));
        EXPECT_TRUE(peer_->Expect(GWAPP_REG_RSP, &p)) << app_->Output();
        EXPECT_TRUE(peer_->Expect(GWAPP_DEVICE_INFO_REQ, &p)) << app_->Output();
        peer_->Send(GWAPP_DEVICE_INFO_RSP,
                    cat({{0, 0, 0, 0}, be32(kEquip), be32(5), be32(kEquip)}));
        EXPECT_TRUE(peer_->Expect(kNasDataReq, &p)) << app_->Output();
        EXPECT_EQ(12u, p.size());
        peer_->Send(kNasDataInd, device_data(cat({{1, 0, 0, 0}, be32(kEquip)})));
        if (!peer_->Expect(kNasDataReq, &p) || p.size() != 28 || p[8] != 2) {
            ADD_FAILURE() << app_->Output();
            return 0;
        }
        EXPECT_EQ(5683, ddc_get_u16(p.data() + 8 + 12));
        EXPECT_EQ(ip4("10.0.0.1"), ddc_get_u32(p.data() + 8 + 14));
        EXPECT_EQ(20000, ddc_get_u16(p.data() + 8 + 18));
        return ddc_get_u32(p.data() + 8 + 8);
    }
    // A datagram from the namespace to the device reaches the peer as DATA_REQ.
    void UdpReachesDdc(uint32_t device, const std::string& text) {
        const int fd = udp_socket(INADDR_ANY, 0);
        sockaddr_in to = addr_of(device, 5683);
        ASSERT_EQ(
            static_cast<ssize_t>(text.size()),
            sendto(fd, text.data(), text.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof(to)));
        close(fd);
        Bytes p;
        ASSERT_TRUE(peer_->Expect(GWAPP_DATA_REQ, &p)) << app_->Output();
        EXPECT_EQ(kEquip, ddc_get_u32(p.data()));
        EXPECT_EQ(text, std::string(p.begin() + 8, p.end()));
    }

    std::string dir_;
    std::unique_ptr<DdcPeer> peer_;
    std::unique_ptr<ChildProcess> app_;
};

TEST_F(AppTap, Tun1IsCreatedWithItsAddressAtEveryStart) {
    ASSERT_TRUE(StartApp());
    EXPECT_EQ(ip4("255.255.255.0"), tun1_address(SIOCGIFNETMASK));
    const std::string& out = app_->Output();
    EXPECT_NE(std::string::npos, out.find("set_tuntap_net] ip addr add 10.0.0.1/24 dev tun1"));
    EXPECT_NE(std::string::npos, out.find("ip link set tun1 up"));
    EXPECT_NE(std::string::npos, out.find("sysctl -w net.ipv4.ip_forward=1"));
    // The namespace has no eth0: reported, and app goes on.
    EXPECT_NE(std::string::npos, out.find("sysctl] net.ipv4.conf.eth0.proxy_arp: ")) << out;
    std::ifstream fwd("/proc/sys/net/ipv4/ip_forward");
    int forward = 0;
    fwd >> forward;
    EXPECT_EQ(1, forward);
    std::ifstream parp("/proc/sys/net/ipv4/conf/tun1/proxy_arp");
    int proxy = 0;
    parp >> proxy;
    EXPECT_EQ(1, proxy);
    StopApp();
    // tun1 persists; its address is given again at the next start.
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    ifreq ifr = {};
    snprintf(ifr.ifr_name, IFNAMSIZ, "tun1");
    sockaddr_in other = addr_of(ip4("10.9.9.9"), 0);
    memcpy(&ifr.ifr_addr, &other, sizeof(other));
    ASSERT_EQ(0, ioctl(fd, SIOCSIFADDR, &ifr));
    close(fd);
    ASSERT_EQ(ip4("10.9.9.9"), tun1_address());
    ASSERT_TRUE(StartApp());
}

TEST_F(AppTap, WithoutTun1AppGoesOn) {
    // An ordinary user may not create tun1: reported, and app answers DDC all the same. Where
    // the host lets everyone open the clone device the creation itself is denied; where it is
    // the owner's alone, the open fails.
    std::filesystem::permissions(dir_, std::filesystem::perms::all);
    struct stat clone = {};
    ASSERT_EQ(0, stat("/dev/net/tun", &clone));
    const bool others_open = (clone.st_mode & (S_IROTH | S_IWOTH)) == (S_IROTH | S_IWOTH);
    ASSERT_TRUE(StartApp(65534));
    ASSERT_TRUE(app_->WaitFor(others_open ? "IOCTL SETIFF denied." : "tun_dev_name /dev/net/tun",
                              kTimeoutMs))
        << app_->Output();
    // What follows is said: no tun1, and app goes on.
    EXPECT_TRUE(
        app_->WaitFor("tun1 is not created (that needs CAP_NET_ADMIN): app runs on "
                      "without it",
                      kTimeoutMs))
        << app_->Output();
    // Nor may the user have real-time priorities: said, and the threads run at normal ones.
    EXPECT_NE(std::string::npos,
              app_->Output().find("pthread_setschedparam failure ret=1\nthe thread runs at normal "
                                  "priority: real-time priority needs root (CAP_SYS_NICE)\n"))
        << app_->Output();
    EXPECT_EQ(0u, tun1_address());
    Bytes p;
    peer_->Send(GWAPP_CA_SETUP_REQ, {0, 0, 1, 0, 0, 0, 0, 7});
    EXPECT_TRUE(peer_->Expect(GWAPP_CA_SETUP_RSP, &p)) << app_->Output();
    EXPECT_EQ(0, app_->Write("app\n"));
    EXPECT_TRUE(app_->WaitFor("next_rcv_seq", kTimeoutMs)) << app_->Output();
}

// A datagram of 3,000 bytes to a device leaves the host as three fragments on tun1: app puts no
// fragments together, so none reaches DDC as data; what follows them still does.
TEST_F(AppTap, FragmentsOfADatagramNeverReachDdc) {
    ASSERT_TRUE(StartApp());
    const uint32_t device = DeviceWithSession();
    const int fd = udp_socket(INADDR_ANY, 0);
    ASSERT_GE(fd, 0);
    const int dont = IP_PMTUDISC_DONT;
    ASSERT_EQ(0, setsockopt(fd, IPPROTO_IP, IP_MTU_DISCOVER, &dont, sizeof(dont)));
    const std::string big(3000, 'f');
    sockaddr_in to = addr_of(device, 5683);
    ASSERT_EQ(static_cast<ssize_t>(big.size()),
              sendto(fd, big.data(), big.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof(to)));
    close(fd);
    // 1,480 bytes each: MF at offsets 0 and 185 (x 8 bytes), the last one at 370.
    for (const char* frag : {"0x2000", "0x20b9", "0x0172"}) {
        const std::string line = std::string("ip fragment flags/offset=") + frag + " proto=17";
        EXPECT_TRUE(app_->WaitFor(line, kTimeoutMs)) << line << "\n" << app_->Output();
    }
    UdpReachesDdc(device, "after the fragments");
}

TEST_F(AppTap, DeviceTrafficCrossesTheBridge) {
    ASSERT_TRUE(StartApp());
    const uint32_t device = DeviceWithSession();
    ASSERT_EQ(ip4("10.0.0.2"), device);
    UdpReachesDdc(device, "to the device");

    // Device data leaves tun1 towards the application server, from the device's address.
    const int server = udp_socket(ip4("10.0.0.1"), 20000);
    ASSERT_GE(server, 0);
    peer_->Send(GWAPP_DATA_IND, device_data({'u', 'p', 'l', 'i', 'n', 'k'}));
    pollfd pf = {server, POLLIN, 0};
    ASSERT_EQ(1, poll(&pf, 1, kTimeoutMs)) << app_->Output();
    char buf[64];
    sockaddr_in from = {};
    socklen_t fl = sizeof(from);
    const ssize_t n =
        recvfrom(server, buf, sizeof(buf), 0, reinterpret_cast<sockaddr*>(&from), &fl);
    EXPECT_EQ("uplink", std::string(buf, n > 0 ? static_cast<size_t>(n) : 0));
    EXPECT_EQ(device, ntohl(from.sin_addr.s_addr));
    EXPECT_EQ(5683, ntohs(from.sin_port));
    close(server);

    // A ping of the device is answered by app.
    const int icmp = socket(AF_INET, SOCK_RAW, IPPROTO_ICMP);
    ASSERT_GE(icmp, 0);
    Bytes echo = {8, 0, 0, 0, 0x4B, 0x53, 0, 1, 'k', 'e', 's', 'a'};
    ddc_put_u16(echo.data() + 2, inet_chksum(echo.data(), echo.size()));
    sockaddr_in to = addr_of(device, 0);
    ASSERT_EQ(
        static_cast<ssize_t>(echo.size()),
        sendto(icmp, echo.data(), echo.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof(to)));
    bool answered = false;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kTimeoutMs);
    while (!answered && std::chrono::steady_clock::now() < end) {
        pollfd pi = {icmp, POLLIN, 0};
        if (poll(&pi, 1, 100) != 1)
            continue;
        uint8_t r[256];
        const ssize_t m = recv(icmp, r, sizeof(r), 0);
        // The raw socket hands the IP header too; the request itself may be seen first.
        if (m >= 20 + 12 && ddc_get_u32(r + 12) == device && r[20] == 0) {
            EXPECT_EQ(0x4B53, ddc_get_u16(r + 24));
            EXPECT_EQ(1, ddc_get_u16(r + 26));
            EXPECT_EQ(0, memcmp(r + 28, "kesa", 4));
            EXPECT_EQ(0, inet_chksum(r + 20, static_cast<size_t>(m) - 20));
            answered = true;
        }
    }
    close(icmp);
    EXPECT_TRUE(answered) << app_->Output();

    // Bad frames sent on tun1 are dropped; the bridge still works.
    const int pkt = socket(AF_PACKET, SOCK_RAW, htons(ETH_P_ALL));
    ASSERT_GE(pkt, 0);
    sockaddr_ll ll = {};
    ll.sll_family = AF_PACKET;
    ll.sll_ifindex = static_cast<int>(if_nametoindex("tun1"));
    ll.sll_halen = 6;
    memset(ll.sll_addr, 0xFF, 6);
    Bytes eth(14, 0xFF);
    eth[6] = 0x02;
    auto with = [&](uint16_t type, Bytes body) {
        Bytes f = eth;
        ddc_put_u16(f.data() + 12, type);
        f.insert(f.end(), body.begin(), body.end());
        return f;
    };
    Bytes ip(20, 0);
    ip[0] = 0x45;
    ip[9] = 17;
    ddc_put_u32(ip.data() + 16, device);
    Bytes long_total = ip;
    ddc_put_u16(long_total.data() + 2, 1500);
    Bytes short_total = ip;
    ddc_put_u16(short_total.data() + 2, 20);
    Bytes ihl15 = ip;
    ihl15[0] = 0x4F;
    ddc_put_u16(ihl15.data() + 2, 28);
    ihl15.resize(28, 0);
    // (A frame under the Ethernet header the kernel itself refuses to send.)
    const Bytes bad[] = {
        with(0x0806, Bytes(20, 0)),     // ARP under 42 bytes
        with(0x0800, Bytes(10, 0x45)),  // IPv4 under its header
        with(0x0800, ihl15),            // a header length of 60 bytes
        with(0x0800, long_total),       // total length beyond the bytes
        with(0x0800, short_total),      // total length under 28
        with(0x86DD, Bytes(40, 0)),     // another EtherType
    };
    for (const Bytes& f : bad)
        EXPECT_EQ(static_cast<ssize_t>(f.size()),
                  sendto(pkt, f.data(), f.size(), 0, reinterpret_cast<sockaddr*>(&ll), sizeof(ll)))
            << strerror(errno);
    close(pkt);
    UdpReachesDdc(device, "still bridged");
    for (const char* line : {"eth_type=0x0806 too short, dropped", "eth_type=0x0800 too short",
                             "ihl=15 not 4/5, dropped", "ip total_len=1500 frame len=",
                             "ip total_len=20 frame len=", "proto=0x86dd"})
        EXPECT_TRUE(app_->WaitFor(line, kTimeoutMs)) << line << "\n" << app_->Output();
    EXPECT_NE(std::string::npos, app_->Output().find("Show Print&Dump Mask"));
    EXPECT_EQ(0, app_->Write("ipp\n"));
    EXPECT_TRUE(app_->WaitFor("IP POOL[used=1]", kTimeoutMs)) << app_->Output();
}

}  // namespace
