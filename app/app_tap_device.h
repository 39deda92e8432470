// CTunTap: the TAP interface tun1 and its reader thread "tun". The thread creates tun1
// (persistent, owned by app's user and group), brings it up, switches forwarding and proxy ARP
// on through /proc/sys and gives it its address as soon as it exists; then it reads frames and
// puts each to the App task (0xEC01). Everything is configured through ioctls and /proc/sys
// writes: no shell is ever run. One descriptor serves reading and writing.
#pragma once

#include <stdint.h>

#include <atomic>

#include "mw_mutex.h"
#include "mw_task.h"

#define APP_TUN_IF_NAME "tun1"
#define APP_TUN_DEV_NAME "/dev/net/tun"

class CTunTap : public MwTask {
public:
    static CTunTap* Instance();
    static void ReleaseInstance();

    ~CTunTap() override;

    // Starts the thread "tun".
    int Create() override;
    int Delete() override { return 0; }
    // The reader: runs once, until a failed wait or read.
    int Service() override;

    // tun1's address and prefix length: given at once when tun1 exists, else by the "tun"
    // thread as soon as it has created tun1.
    void set_tuntap_net(uint32_t ip, uint8_t netmask_bit);
    // Puts one frame to the App task as 0xEC01.
    void snd_tuntap_app_eth_packet_req(const uint8_t* frame, uint32_t length);
    // Writes one frame to tun1: the bytes written, or -1.
    int Write(const uint8_t* frame, uint32_t length);

    // Whether frames can be written; once true, MyMac holds tun1's own MAC address.
    bool IsOpen() const { return m_fd.load() >= 0; }
    // tun1's own MAC address, read once at start.
    const uint8_t* MyMac() const { return m_my_mac; }
    // For a peer standing in for tun1: the descriptor frames are written to and the own MAC.
    void UseDescriptor(int fd, const uint8_t* mac);

    static uint16_t _chksum(const uint8_t* p, uint32_t len);

private:
    CTunTap();
    void tun_rx_thread();
    // Creates tun1 and configures it; false when tun1 could not be created.
    bool create_tun();
    // Opens tun1 for reading and writing: the descriptor, or -1.
    int open_tun();
    // Brings tun1 up and sets forwarding and proxy ARP; each failure is reported.
    void configure_tun();
    // Gives the pending address while tun1 exists (under m_net_mutex).
    void apply_net_locked();

    std::atomic<int> m_fd{-1};
    uint8_t m_my_mac[6];
    MwMutex m_net_mutex;
    bool m_created = false;
    bool m_net_pending = false;
    uint32_t m_ip = 0;
    uint8_t m_netmask_bit = 0;

    static CTunTap* _instance;
};

extern CTunTap* gTunTap;
