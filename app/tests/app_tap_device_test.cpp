// tun1 made by the "tun" thread in a network namespace of the test's own (as root, with
// /dev/net/tun): an address given before tun1 exists is set as soon as the thread has created
// it, one given afterwards at once; tun1 is an Ethernet (TAP) interface and up.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <net/if.h>
#include <net/if_arp.h>
#include <sched.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "app_tap_device.h"
#include "mw_init.h"

namespace {

// An interface ioctl on tun1: false when it fails.
bool tun1_ioctl(unsigned long request, ifreq* ifr) {
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    memset(ifr, 0, sizeof(*ifr));
    snprintf(ifr->ifr_name, IFNAMSIZ, "tun1");
    const bool ok = fd >= 0 && ioctl(fd, request, ifr) == 0;
    if (fd >= 0)
        close(fd);
    return ok;
}

uint32_t tun1_inet(unsigned long request) {
    ifreq ifr;
    if (!tun1_ioctl(request, &ifr))
        return 0;
    sockaddr_in a;
    memcpy(&a, &ifr.ifr_addr, sizeof(a));
    return ntohl(a.sin_addr.s_addr);
}

TEST(CTunTap, AddressGivenBeforeTun1ExistsIsSetOnceItDoes) {
    if (geteuid() != 0 || access("/dev/net/tun", R_OK | W_OK) != 0)
        GTEST_SKIP() << "needs root and /dev/net/tun to create tun1 in a namespace of its own";
    ASSERT_EQ(0, unshare(CLONE_NEWNET)) << strerror(errno);
    ifreq ifr;
    ASSERT_FALSE(tun1_ioctl(SIOCGIFFLAGS, &ifr)) << "a fresh namespace has no tun1";
    MwInit::Instance();
    CTunTap* tap = CTunTap::Instance();
    testing::internal::CaptureStdout();
    tap->set_tuntap_net(0x0A000001, 24);  // 10.0.0.1/24, before the thread runs
    ASSERT_EQ(0, tap->Create());
    // The thread creates tun1 on its own time: a bounded wait for the interface itself.
    for (int i = 0; i < 2000 && !tap->IsOpen(); i++)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const std::string out = testing::internal::GetCapturedStdout();
    ASSERT_TRUE(tap->IsOpen()) << out;
    EXPECT_EQ(0x0A000001u, tun1_inet(SIOCGIFADDR)) << out;
    EXPECT_EQ(0xFFFFFF00u, tun1_inet(SIOCGIFNETMASK));
    ASSERT_TRUE(tun1_ioctl(SIOCGIFFLAGS, &ifr));
    EXPECT_NE(0, ifr.ifr_flags & IFF_UP);
    ASSERT_TRUE(tun1_ioctl(SIOCGIFHWADDR, &ifr));
    EXPECT_EQ(ARPHRD_ETHER, ifr.ifr_hwaddr.sa_family) << "a TAP interface";
    EXPECT_EQ(0, memcmp(ifr.ifr_hwaddr.sa_data, tap->MyMac(), 6));
    EXPECT_NE(std::string::npos, out.find("set_tuntap_net] ip addr add 10.0.0.1/24 dev tun1"));

    // No address (no config/nidd.conf): no command is said.
    testing::internal::CaptureStdout();
    tap->set_tuntap_net(0, 0);
    const std::string none = testing::internal::GetCapturedStdout();
    EXPECT_EQ(std::string::npos, none.find("ip addr add")) << none;

    // With tun1 there, a new address is set at once.
    testing::internal::CaptureStdout();
    tap->set_tuntap_net(0x0A090001, 16);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(0x0A090001u, tun1_inet(SIOCGIFADDR));
    EXPECT_EQ(0xFFFF0000u, tun1_inet(SIOCGIFNETMASK));
}

}  // namespace
