// The frames of the TAP interface tun1, as pure functions over bytes: what a frame read from
// tun1 asks for (the verdict) and the frames app writes back (ARP reply, ICMP echo reply) or
// builds for a device's data (UDP/IPv4). app plays every device that holds an address under one
// MAC address. Numbers on the wire are big-endian; addresses and ports here are in host order.
#pragma once

#include <stdint.h>

#define APP_TUN_BUFF_SIZE 2048
#define APP_ETH_HDR_LEN 14
#define APP_ETH_TYPE_IP 0x0800
#define APP_ETH_TYPE_ARP 0x0806
#define APP_ARP_FRAME_LEN 42
#define APP_IP_HDR_LEN 20
#define APP_IP_PROTO_ICMP 1
#define APP_IP_PROTO_UDP 17
#define APP_ICMP_ECHO_REQUEST 8
#define APP_ICMP_ECHO_REPLY 0
// Ethernet, IPv4 and UDP headers in front of a device's data.
#define APP_UDP_FRAME_OVERHEAD 42
// The most device data one frame of the 2048-byte buffer carries.
#define APP_TUN_MAX_DEVICE_DATA (APP_TUN_BUFF_SIZE - APP_UDP_FRAME_OVERHEAD)

// The MAC address under which app answers for every device on tun1.
extern const uint8_t vorel_mac_address[6];

enum app_tun_verdict_t {
    // Answered: the reply frame is filled.
    APP_TUN_ARP_REPLY,
    APP_TUN_ECHO_REPLY,
    // A UDP payload for a device at its port: it goes to DDC as a data request.
    APP_TUN_UDP_TO_DEVICE,
    // Dropped with a line.
    APP_TUN_UDP_OTHER_PORT,
    APP_TUN_ARP_NOT_REQUEST,
    APP_TUN_ARP_NO_DEVICE,
    APP_TUN_ICMP_NO_DEVICE,
    APP_TUN_OTHER_ETH_TYPE,
    // Dropped without a line (not for app, or for no device).
    APP_TUN_UDP_NO_DEVICE,
    APP_TUN_ICMP_OTHER,
    APP_TUN_IP_OTHER_PROTO,
    // Malformed or too large: dropped with a line, nothing read beyond the frame.
    APP_TUN_SHORT_ETH,
    APP_TUN_SHORT_ARP,
    APP_TUN_SHORT_IP,
    APP_TUN_BAD_IP_HDR,      // not version 4 or a header length other than 20 bytes
    APP_TUN_BAD_IP_LEN,      // total length under 28 or beyond the bytes read
    APP_TUN_IP_FRAGMENT,     // more fragments follow, or a fragment offset: never put together
    APP_TUN_BAD_UDP_LEN,     // UDP length under 8 or beyond the IP payload
    APP_TUN_REPLY_TOO_LONG,  // the reply would not fit the frame buffer
};

// What a frame was read as.
struct app_tun_frame_t {
    uint16_t eth_type;
    const uint8_t* src_mac;  // the frame's source MAC address
    uint16_t arp_op;
    uint32_t src_ip;  // ARP: the sender's address; IPv4: the source
    uint32_t dst_ip;  // ARP: the target's address; IPv4: the destination
    uint8_t ihl;
    uint16_t total_len;
    uint16_t frag;  // flags and fragment offset
    uint16_t udp_len;
    uint8_t proto;
    uint8_t icmp_type;
    uint16_t echo_id;
    uint16_t echo_seq;
    uint16_t src_port;
    uint16_t dst_port;
    uint16_t want_port;   // the device's port, for a UDP packet to a device
    const uint8_t* data;  // the UDP payload
    uint32_t data_len;
};

// The device behind an address: true with its port when a device holds ip.
typedef bool (*app_tun_device_fn)(void* ctx, uint32_t ip, uint16_t* port);

// The Internet checksum of len bytes (16-bit big-endian words, an odd last byte padded).
uint16_t app_inet_chksum(const uint8_t* p, uint32_t len);

// Reads the frame's headers into f; the verdict of the frame alone (APP_TUN_ARP_REPLY stands
// for an ARP request, APP_TUN_ECHO_REPLY for an echo request, APP_TUN_UDP_TO_DEVICE for any UDP
// packet: the addresses are not looked at).
app_tun_verdict_t app_tun_frame_read(const uint8_t* frame, uint32_t len, app_tun_frame_t* f);

// The whole handling of one frame: read, the destination looked up through device, and the
// reply (at most cap bytes) built into reply with its length in *reply_len (0 when none).
app_tun_verdict_t app_tun_frame_answer(const uint8_t* frame, uint32_t len, app_tun_device_fn device,
                                       void* ctx, uint8_t* reply, uint32_t cap, uint32_t* reply_len,
                                       app_tun_frame_t* f);

// The 42-byte ARP reply to the request f was read from (target address f->dst_ip).
uint32_t app_build_arp_reply(const app_tun_frame_t& f, uint8_t* out);

// The echo reply to the request frame that f was read from: its length (total length + 14),
// or 0 when it would not fit cap.
uint32_t app_build_echo_reply(const uint8_t* frame, const app_tun_frame_t& f, uint8_t* out,
                              uint32_t cap);

// A UDP/IPv4 frame from vorel_mac_address to dst_mac holding data: its length (len + 42), or 0
// when it would not fit cap. The identification field holds ident low byte first; DF, TTL 64,
// UDP checksum 0.
uint32_t make_udp_pdu(const uint8_t* dst_mac, uint32_t src_ip, uint32_t dst_ip, uint16_t src_port,
                      uint16_t dst_port, const uint8_t* data, uint32_t len, uint16_t ident,
                      uint8_t* out, uint32_t cap);
