// AppTuntap: app's side of tun1 in the "app" thread. It answers ARP and ICMP echo for the
// addresses devices hold, carries UDP payloads to a device's port to DDC as data requests, and
// writes a device's data to tun1 as UDP/IPv4 packets. Frames are read and built by the pure
// functions of app_tuntap_frame.h.
#pragma once

#include <stdint.h>

#include "app_tuntap_frame.h"
#include "mw_msg_block.h"

class App;

class AppTuntap {
public:
    explicit AppTuntap(App* app) : m_app(app), ip_hdr_identifier(0) {}
    virtual ~AppTuntap() {}

    // One message of the TAP reader (0xEC01); the block is released.
    void ReceiveHandler(MwMsgBlock* mb);
    // One frame read from tun1: its verdict.
    app_tun_verdict_t handle_frame(const uint8_t* frame, uint32_t len);
    // Writes data to tun1 as one UDP/IPv4 frame: its length, or 0.
    uint32_t snd_udp_pdu(uint32_t src_ip, uint32_t dst_ip, uint16_t src_port, uint16_t dst_port,
                         const uint8_t* data, uint32_t length);

private:
    // Writes a frame to tun1: false after "WRITE failed".
    bool write_frame(const uint8_t* frame, uint32_t len);
    void udp_to_device(const app_tun_frame_t& f);

    App* m_app;

public:
    uint16_t ip_hdr_identifier;
};
