/*
 * Connects the app to a TAP network interface. A thread creates the interface, brings it up, opens
 * it again for traffic and passes each Ethernet frame it reads to the App task as a message;
 * frames the other way are written straight to the same descriptor. The address may be given
 * before or after the interface exists: it is kept under m_net_mutex and applied by whichever side
 * comes second. m_fd is -1 while no traffic can pass, which is how writers learn of it.
 */
#include "app_tap_device.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <linux/if_tun.h>
#include <net/if.h>
#include <netinet/in.h>
#include <stdio.h>
#include <string.h>
#include <sys/epoll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include "app.h"
#include "app_print.h"
#include "app_text.h"
#include "app_tuntap_frame.h"
#include "app_types.h"
#include "mw_alloc.h"

CTunTap* CTunTap::_instance = nullptr;
CTunTap* gTunTap = nullptr;

namespace {

// Zeroes the whole request first, so that no flags or address of an earlier ioctl are left in it.
// snprintf cuts the name to IFNAMSIZ with its closing 0.
void set_if_name(ifreq* ifr) {
    memset(ifr, 0, sizeof(*ifr));
    snprintf(ifr->ifr_name, IFNAMSIZ, "%s", APP_TUN_IF_NAME);
}

// An AF_INET socket for the interface ioctls.
class InetSocket {
public:
    // The socket carries no traffic; it only gives the ioctls a descriptor, and the destructor
    // closes it on every return path. It can be -1, so users check fd() before the ioctl.
    InetSocket() : fd_(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0)) {}
    ~InetSocket() {
        if (fd_ >= 0)
            close(fd_);
    }
    int fd() const { return fd_; }

private:
    int fd_;
};

// Writes value to a /proc/sys setting; a setting that is not there is reported.
void write_sysctl(const char* key, const char* value) {
    char path[128];
    snprintf(path, sizeof(path), "/proc/sys/%s", key);
    // Turns the dotted key into a path, starting behind the prefix: net.ipv4.ip_forward becomes
    // /proc/sys/net/ipv4/ip_forward.
    for (char* c = path + strlen("/proc/sys/"); *c != '\0'; c++) {
        if (*c == '.')
            *c = '/';
    }
    mw_printf("sysctl -w %s=%s\n", key, value);
    const int fd = open(path, O_WRONLY | O_CLOEXEC);
    const size_t n = strlen(value);
    if (fd < 0 || write(fd, value, n) != static_cast<ssize_t>(n))
        app_print(MW_MASK_ERR, "%s] %s: %s\n", "sysctl", key, strerror(errno));
    if (fd >= 0)
        close(fd);
}

// ip is in host order and is turned to network order here. The address is built in a sockaddr_in
// of its own and copied over, which avoids writing through a pointer of another type.
void set_inet(sockaddr* sa, uint32_t ip) {
    sockaddr_in a;
    memset(&a, 0, sizeof(a));
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(ip);
    memcpy(sa, &a, sizeof(a));
}

}  // namespace

CTunTap::CTunTap() : MwTask(0), m_my_mac() {}

CTunTap::~CTunTap() {
    const int fd = m_fd.exchange(-1);
    if (fd >= 0)
        close(fd);
}

CTunTap* CTunTap::Instance() {
    if (_instance == nullptr) {
        _instance = new CTunTap();
        i_new(_instance, sizeof(CTunTap), __FILE__, __func__, __LINE__);
        gTunTap = _instance;
    }
    return _instance;
}

// Both pointers are cleared, so a later Instance() builds a new object.
void CTunTap::ReleaseInstance() {
    if (_instance == nullptr)
        return;
    i_delete(_instance, sizeof(CTunTap), __func__, __LINE__);
    delete _instance;
    _instance = nullptr;
    gTunTap = nullptr;
}

// Returns as soon as the thread is started, before the interface exists. An address set in the
// meantime waits in m_net_pending.
int CTunTap::Create() {
    if (CreateThread("tun", 0x10000, 46, -1) == MW_THREAD_FAIL) {
        app_print(MW_MASK_ERR, APP_RED "%s] thread tun not started\n" APP_COLOR_END, __func__);
        return -1;
    }
    return 0;
}

int CTunTap::Service() {
    tun_rx_thread();
    return 0;
}

uint16_t CTunTap::_chksum(const uint8_t* p, uint32_t len) {
    return app_inet_chksum(p, len);
}

// Puts a descriptor that is already open, and its hardware address, in place of those the thread
// would set up. The object takes the descriptor over: the destructor closes it.
void CTunTap::UseDescriptor(int fd, const uint8_t* mac) {
    m_fd.store(fd);
    memcpy(m_my_mac, mac, sizeof(m_my_mac));
}

namespace {
// Whether tun1 gets an address: one that is set, with a prefix length an IPv4 address can have.
bool has_address(uint32_t ip, uint8_t netmask_bit) {
    // A length of 0 is accepted and gives an empty mask; above 32 the shift that builds the mask
    // would make no sense.
    return ip != 0 && netmask_bit <= 32;
}
}  // namespace

// Takes the address in host order and stores it under the mutex. If the thread has not created the
// interface yet, the address stays pending and the thread applies it; a second call before that
// simply replaces the first.
void CTunTap::set_tuntap_net(uint32_t ip, uint8_t netmask_bit) {
    char text[16];
    app_ip_text(ip, text);
    mw_printf("%s] tun_ip=%s\n", __func__, text);
    // The address is set as this command would set it: said only when there is one to set.
    if (has_address(ip, netmask_bit)) {
        char cmd[64];
        snprintf(cmd, sizeof(cmd), "ip addr add %s/%d dev %s", text, netmask_bit, APP_TUN_IF_NAME);
        mw_printf("%s] %s\n", __func__, cmd);
    }
    MwLockGuard g(m_net_mutex);
    m_ip = ip;
    m_netmask_bit = netmask_bit;
    m_net_pending = true;
    if (m_created)
        apply_net_locked();
}

// The caller must hold m_net_mutex, as the address fields are shared between the setting thread
// and the tun thread.
void CTunTap::apply_net_locked() {
    // Cleared before the attempt, so an address that fails is reported once and not tried again
    // until set_tuntap_net is called anew.
    m_net_pending = false;
    if (!has_address(m_ip, m_netmask_bit)) {
        app_print(MW_MASK_ERR, "%s] %s: no address (tun_ip=0x%x netmask_bit=%d)\n", __func__,
                  APP_TUN_IF_NAME, m_ip, m_netmask_bit);
        return;
    }
    InetSocket s;
    ifreq ifr;
    set_if_name(&ifr);
    set_inet(&ifr.ifr_addr, m_ip);
    if (s.fd() < 0 || ioctl(s.fd(), SIOCSIFADDR, &ifr) != 0) {
        app_print(MW_MASK_ERR, "%s] SIOCSIFADDR %s: %s\n", __func__, APP_TUN_IF_NAME,
                  strerror(errno));
        return;
    }
    // A length of 24 gives 0xFFFFFFFF << 8 = 0xFFFFFF00, that is 255.255.255.0. Length 0 is
    // handled apart because shifting a 32-bit value by 32 is undefined in C++.
    const uint32_t mask = m_netmask_bit == 0 ? 0 : 0xFFFFFFFFu << (32 - m_netmask_bit);
    // The address and the mask share the same storage in ifreq, so the request is built afresh.
    // The mask has to follow the address, since Linux gives an interface a default mask when its
    // address is set.
    set_if_name(&ifr);
    set_inet(&ifr.ifr_netmask, mask);
    if (ioctl(s.fd(), SIOCSIFNETMASK, &ifr) != 0) {
        app_print(MW_MASK_ERR, "%s] SIOCSIFNETMASK %s: %s\n", __func__, APP_TUN_IF_NAME,
                  strerror(errno));
    }
}

// Failures here are only logged: the interface stays, and the remaining settings are still tried.
void CTunTap::configure_tun() {
    mw_printf("ip link set %s up\n", APP_TUN_IF_NAME);
    InetSocket s;
    ifreq ifr;
    set_if_name(&ifr);
    if (s.fd() < 0 || ioctl(s.fd(), SIOCGIFFLAGS, &ifr) != 0) {
        app_print(MW_MASK_ERR, "%s] SIOCGIFFLAGS %s: %s\n", __func__, APP_TUN_IF_NAME,
                  strerror(errno));
    } else {
        // The flags read just before are written back with IFF_UP added, so the others keep their
        // values.
        ifr.ifr_flags = static_cast<short>(ifr.ifr_flags | IFF_UP);
        if (ioctl(s.fd(), SIOCSIFFLAGS, &ifr) != 0)
            app_print(MW_MASK_ERR, "%s] SIOCSIFFLAGS %s: %s\n", __func__, APP_TUN_IF_NAME,
                      strerror(errno));
    }
    write_sysctl("net.ipv4.ip_forward", "1");
    write_sysctl("net.ipv4.conf.all.proxy_arp", "1");
    write_sysctl("net.ipv4.conf.eth0.proxy_arp", "1");
    write_sysctl("net.ipv4.conf." APP_TUN_IF_NAME ".proxy_arp", "1");
}

// Makes the interface and leaves it behind without an open descriptor; open_tun then attaches to
// it by name. The chain of ioctls stops at the first failure, and the interface is configured only
// when all of them succeeded.
bool CTunTap::create_tun() {
    const uid_t owner = geteuid();
    const gid_t group = getegid();
    const int fd = open(APP_TUN_DEV_NAME, O_RDWR | O_CLOEXEC);
    if (fd < 0) {
        app_print(MW_MASK_ERR, "tun_dev_name %s\n", APP_TUN_DEV_NAME);
        return false;
    }
    ifreq ifr;
    set_if_name(&ifr);
    // IFF_TAP asks for whole Ethernet frames, and IFF_NO_PI leaves out the 4 bytes of packet
    // information the driver would otherwise put before each. open_tun has to use the same flags.
    ifr.ifr_flags = IFF_TAP | IFF_NO_PI;
    bool ok = false;
    if (ioctl(fd, TUNSETIFF, &ifr) != 0)
        app_print(MW_MASK_ERR, "IOCTL SETIFF denied.\n");
    else if (ioctl(fd, TUNSETOWNER, static_cast<unsigned long>(owner)) != 0)
        mw_printf("IOCTL SETOWNER denied.: %s\n", strerror(errno));
    else if (ioctl(fd, TUNSETGROUP, static_cast<unsigned long>(group)) != 0)
        mw_printf("IOCTL SETGROUP denied.: %s\n", strerror(errno));
    else if (ioctl(fd, TUNSETPERSIST, 1) != 0)
        app_print(MW_MASK_ERR, "IOCTL SETPERSIST denied\n");
    else
        ok = true;
    if (ok)
        configure_tun();
    // The interface outlives this close because TUNSETPERSIST was set; without it, the interface
    // would vanish here together with its settings.
    close(fd);
    return ok;
}

int CTunTap::open_tun() {
    const int fd = open(APP_TUN_DEV_NAME, O_RDWR | O_CLOEXEC);
    if (fd < 0) {
        app_print(MW_MASK_ERR, "%s] create_tun err\n", __func__);
        return -1;
    }
    ifreq ifr;
    set_if_name(&ifr);
    ifr.ifr_flags = IFF_TAP | IFF_NO_PI;
    if (ioctl(fd, TUNSETIFF, &ifr) != 0) {
        mw_printf("IOCTL SETIFF for tap1 failed: %s\n", strerror(errno));
        close(fd);
        return -1;
    }
    return fd;
}

// The whole life of the thread: create, apply a waiting address, open, then read until an error.
// Each failure on the way closes what was opened and ends only this thread, with m_fd still unset
// so that Write refuses frames.
void CTunTap::tun_rx_thread() {
    mw_printf("%s\n", __func__);
    if (!create_tun()) {
        mw_printf(
            "tun1 is not created (that needs CAP_NET_ADMIN): app runs on without it, and "
            "no device traffic crosses tun1\n");
        return;
    }
    {
        // m_created is set and the pending address looked at under one lock. set_tuntap_net
        // therefore either finds m_created true and applies the address itself, or has left it
        // pending for this place; it cannot fall between the two.
        MwLockGuard g(m_net_mutex);
        m_created = true;
        if (m_net_pending)
            apply_net_locked();
    }
    const int fd = open_tun();
    if (fd < 0)
        return;
    const int ep = epoll_create1(EPOLL_CLOEXEC);
    epoll_event ev;
    memset(&ev, 0, sizeof(ev));
    ev.events = EPOLLIN;
    ev.data.fd = fd;
    if (ep < 0 || epoll_ctl(ep, EPOLL_CTL_ADD, fd, &ev) != 0) {
        mw_printf(ep < 0 ? "EPOLL CREATE failed: %s\n" : "EPOLL CTL ADD fd_tun_read failed: %s\n",
                  strerror(errno));
        app_print(MW_MASK_ERR, "%s] create_epoll err\n", __func__);
        if (ep >= 0)
            close(ep);
        close(fd);
        return;
    }
    InetSocket s;
    ifreq ifr;
    set_if_name(&ifr);
    if (s.fd() < 0 || ioctl(s.fd(), SIOCGIFHWADDR, &ifr) != 0) {
        app_print(MW_MASK_ERR, "%s] can't get hwaddr\n", __func__);
        close(ep);
        close(fd);
        return;
    }
    // Copied before the descriptor is stored in m_fd, so that the hardware address is already
    // there when writing becomes possible.
    memcpy(m_my_mac, ifr.ifr_hwaddr.sa_data, sizeof(m_my_mac));
    app_mix_print(APP_MASK_TUN | MW_MASK_DBG, m_my_mac, 6, "%s] hwaddr", __func__);
    m_fd.store(fd);
    uint8_t buf[APP_TUN_BUFF_SIZE];
    // Waits without a time limit. A signal only restarts the wait; any other wait error, or a
    // failed read, ends the loop and with it the traffic in both directions.
    for (;;) {
        epoll_event got;
        const int n = epoll_wait(ep, &got, 1, -1);
        if (n < 0 && errno == EINTR) {
            mw_printf("EPOLL WAIT failed EINTR\n");
            continue;
        }
        if (n < 0) {
            mw_printf("EPOLL WAIT failed: %s\n", strerror(errno));
            break;
        }
        if (n == 0)
            continue;
        // A TAP descriptor delivers one frame per read, so len is the length of a single frame and
        // nothing has to be reassembled.
        const ssize_t len = read(fd, buf, sizeof(buf));
        if (len < 0) {
            app_print(MW_MASK_ERR, "%s] read() failed so exit\n", __func__);
            break;
        }
        app_mix_print(APP_MASK_TUN, buf, static_cast<int>(len), "read");
        snd_tuntap_app_eth_packet_req(buf, static_cast<uint32_t>(len));
    }
    // Writes stop with the reader: the descriptor is closed once, here.
    m_fd.store(-1);
    close(ep);
    close(fd);
}

// Copies the frame into a message block of its own, so the caller may reuse its buffer as soon as
// this returns. Without an App the frame is dropped silently.
void CTunTap::snd_tuntap_app_eth_packet_req(const uint8_t* frame, uint32_t length) {
    App* app = gApp;
    if (app == nullptr)
        return;
    // The 16 bytes on top leave room for the 0 byte written behind the frame: a frame of 60 bytes
    // asks for 76.
    MwMsgBlock* mb = MwMsgBlock::Assign(MDB_ALLOC, static_cast<int32_t>(length + 16));
    // param stays null when the block itself could not be had, so the check below covers both
    // failures before mb is used.
    void* param = mb != nullptr
                      ? mb->AllocParam(sizeof(tuntap_app_eth_packet_req_t), __func__, __LINE__)
                      : nullptr;
    if (param == nullptr || mb->wr_ptr() == nullptr) {
        app_print(MW_MASK_ERR, "%s] Assign Err\n", __func__);
        if (mb != nullptr)
            mb->Release(__func__, __LINE__);
        return;
    }
    tuntap_app_eth_packet_req_t r = {};
    r.data_leng = static_cast<uint16_t>(length);
    memcpy(param, &r, sizeof(r));
    if (length > 0)
        memcpy(mb->wr_ptr(), frame, length);
    // The closing 0 is not counted in data_leng or in the written length.
    mb->wr_ptr()[length] = 0;
    mb->wr_ptr(static_cast<int32_t>(length));
    mb->SetMsgID(TUNTAP_APP_ETH_PACKET_REQ);
    app_print(APP_MASK_TUN, "-> TUNTAP_APP_ETH_PACKET_REQ data_leng=%d\n", length);
    // After a successful Put the block belongs to the App task and must not be touched here; only
    // when Put fails is it released on this side.
    if (app->Put(mb) < 0) {
        app_print(MW_MASK_ERR, "%s] Put Err\n", __func__);
        mb->Release(__func__, __LINE__);
    }
}

// Sends one whole Ethernet frame per call. Returns its length, or -1 when the interface is not
// open, the write fails or only part of the frame was taken. m_fd is read once, so the check and
// the write use the same descriptor.
int CTunTap::Write(const uint8_t* frame, uint32_t length) {
    const int fd = m_fd.load();
    if (fd < 0)
        return -1;
    const ssize_t n = write(fd, frame, length);
    return n == static_cast<ssize_t>(length) ? static_cast<int>(n) : -1;
}
