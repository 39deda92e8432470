/*
 * Classifies Ethernet frames and builds the answers, working only on buffers the caller supplies.
 * app_tun_frame_read judges a frame by its headers; app_tun_frame_answer calls it, asks the device
 * callback about the destination, then narrows the verdict or builds the ARP or echo reply. The
 * reply builders rely on the length checks made while reading, so f must come from a successful
 * read of the same frame. make_udp_pdu stands apart and shares only the header writers. src_mac
 * and data in f point into the frame, which must stay alive while f is used.
 */
#include "app_tuntap_frame.h"

#include <string.h>

#include "ddc_frame.h"

const uint8_t vorel_mac_address[6] = {0x00, 0x22, 0x33, 0x44, 0x55, 0x66};

namespace {

// Offsets in a frame.
constexpr uint32_t kEthType = 12;
constexpr uint32_t kIp = APP_ETH_HDR_LEN;
constexpr uint32_t kL4 = kIp + APP_IP_HDR_LEN;
// Also serves as the lower bound for ICMP, because an echo header is 8 bytes long like a UDP
// header.
constexpr uint32_t kIpUdpOverhead = APP_IP_HDR_LEN + 8;
constexpr uint16_t kIpMoreFragments = 0x2000;
constexpr uint16_t kIpFragmentOffset = 0x1FFF;

void put_eth(uint8_t* out, const uint8_t* dst_mac, uint16_t type) {
    memcpy(out, dst_mac, 6);
    memcpy(out + 6, vorel_mac_address, 6);
    ddc_put_u16(out + kEthType, type);
}

// An IPv4 header of 20 bytes with DF, TTL 64 and its checksum.
void put_ip(uint8_t* ip, uint16_t total_len, uint16_t ident_field, uint8_t proto, uint32_t src,
            uint32_t dst) {
    ip[0] = 0x45;
    ip[1] = 0;
    ddc_put_u16(ip + 2, total_len);
    ddc_put_u16(ip + 4, ident_field);
    ip[6] = 0x40;
    ip[7] = 0;
    ip[8] = 64;
    ip[9] = proto;
    // The checksum field must be 0 while the sum is taken, and every other header byte must
    // already be final.
    ddc_put_u16(ip + 10, 0);
    ddc_put_u32(ip + 12, src);
    ddc_put_u32(ip + 16, dst);
    ddc_put_u16(ip + 10, app_inet_chksum(ip, APP_IP_HDR_LEN));
}

app_tun_verdict_t tun_arp_proc(const uint8_t* frame, uint32_t len, app_tun_frame_t* f) {
    if (len < APP_ARP_FRAME_LEN)
        return APP_TUN_SHORT_ARP;
    const uint8_t* a = frame + APP_ETH_HDR_LEN;
    f->arp_op = ddc_get_u16(a + 6);
    f->src_ip = ddc_get_u32(a + 14);
    f->dst_ip = ddc_get_u32(a + 24);
    // Operation 1 is a request. Whether a device holds the target address is decided later, in
    // app_tun_frame_answer.
    return f->arp_op == 1 ? APP_TUN_ARP_REPLY : APP_TUN_ARP_NOT_REQUEST;
}

app_tun_verdict_t tun_ip_proc(const uint8_t* frame, uint32_t len, app_tun_frame_t* f) {
    if (len < kL4)
        return APP_TUN_SHORT_IP;
    const uint8_t* ip = frame + kIp;
    f->ihl = ip[0] & 0x0F;
    f->total_len = ddc_get_u16(ip + 2);
    f->proto = ip[9];
    f->src_ip = ddc_get_u32(ip + 12);
    f->dst_ip = ddc_get_u32(ip + 16);
    // Options are never sent to a device: a header of another length is not read further.
    if ((ip[0] >> 4) != 4 || f->ihl != 5)
        return APP_TUN_BAD_IP_HDR;
    // Tested before the lengths, so other protocols end here whatever their total_len says.
    if (f->proto != APP_IP_PROTO_ICMP && f->proto != APP_IP_PROTO_UDP)
        return APP_TUN_IP_OTHER_PROTO;
    // len is at least 34 here, so len - kIp cannot wrap. Padding behind the packet is accepted: a
    // 60-byte frame with total_len 28 passes, as 28 is within 46.
    if (f->total_len < kIpUdpOverhead || f->total_len > len - kIp)
        return APP_TUN_BAD_IP_LEN;
    // app puts no fragments together: a fragment read as a whole packet would carry the middle
    // of a datagram as its header, or a part of it as the whole.
    f->frag = ddc_get_u16(ip + 6);
    // The combined mask is 0x3FFF, which leaves DF out: 0x4000 passes, while 0x2000 (more
    // fragments) and 0x00B9 (an offset of 185 units of 8 bytes) are rejected.
    if ((f->frag & (kIpMoreFragments | kIpFragmentOffset)) != 0)
        return APP_TUN_IP_FRAGMENT;
    const uint8_t* l4 = frame + kL4;
    if (f->proto == APP_IP_PROTO_ICMP) {
        f->icmp_type = l4[0];
        f->echo_id = ddc_get_u16(l4 + 4);
        f->echo_seq = ddc_get_u16(l4 + 6);
        return f->icmp_type == APP_ICMP_ECHO_REQUEST ? APP_TUN_ECHO_REPLY : APP_TUN_ICMP_OTHER;
    }
    f->src_port = ddc_get_u16(l4);
    f->dst_port = ddc_get_u16(l4 + 2);
    f->udp_len = ddc_get_u16(l4 + 4);
    // The UDP length sizes the payload; one that the IP payload cannot hold is a lie.
    if (f->udp_len < 8 || f->udp_len > f->total_len - APP_IP_HDR_LEN)
        return APP_TUN_BAD_UDP_LEN;
    f->data = l4 + 8;
    // Cannot go below 0 after the check above: with total_len 48, udp_len is 8 to 28 and data_len
    // 0 to 20.
    f->data_len = f->udp_len - 8u;
    return APP_TUN_UDP_TO_DEVICE;
}

}  // namespace

uint16_t app_inet_chksum(const uint8_t* p, uint32_t len) {
    uint32_t sum = 0;
    uint32_t i = 0;
    for (; i + 1 < len; i += 2)
        sum += static_cast<uint32_t>(p[i] << 8 | p[i + 1]);
    if (i < len)
        sum += static_cast<uint32_t>(p[i] << 8);
    // Folding repeats because adding the carry can produce another one: 0x1FFFF becomes 0xFFFF + 1
    // = 0x10000, then 0 + 1 = 1, and the result is 0xFFFE.
    while (sum >> 16)
        sum = (sum & 0xFFFF) + (sum >> 16);
    return static_cast<uint16_t>(~sum);
}

app_tun_verdict_t app_tun_frame_read(const uint8_t* frame, uint32_t len, app_tun_frame_t* f) {
    // Cleared first, so that after an early verdict the fields of headers not reached read as 0
    // when the caller logs them.
    memset(f, 0, sizeof(*f));
    if (frame == nullptr || len < APP_ETH_HDR_LEN)
        return APP_TUN_SHORT_ETH;
    f->src_mac = frame + 6;
    f->eth_type = ddc_get_u16(frame + kEthType);
    switch (f->eth_type) {
        case APP_ETH_TYPE_ARP:
            return tun_arp_proc(frame, len, f);
        case APP_ETH_TYPE_IP:
            return tun_ip_proc(frame, len, f);
        default:
            return APP_TUN_OTHER_ETH_TYPE;
    }
}

app_tun_verdict_t app_tun_frame_answer(const uint8_t* frame, uint32_t len, app_tun_device_fn device,
                                       void* ctx, uint8_t* reply, uint32_t cap, uint32_t* reply_len,
                                       app_tun_frame_t* f) {
    *reply_len = 0;
    app_tun_verdict_t v = app_tun_frame_read(frame, len, f);
    uint16_t port = 0;
    switch (v) {
        case APP_TUN_ARP_REPLY:
            if (!device(ctx, f->dst_ip, &port))
                return APP_TUN_ARP_NO_DEVICE;
            // Checked here because app_build_arp_reply takes no capacity and writes 42 bytes
            // unconditionally.
            if (cap < APP_ARP_FRAME_LEN)
                return APP_TUN_REPLY_TOO_LONG;
            *reply_len = app_build_arp_reply(*f, reply);
            return v;
        case APP_TUN_ECHO_REPLY:
            if (!device(ctx, f->dst_ip, &port))
                return APP_TUN_ICMP_NO_DEVICE;
            *reply_len = app_build_echo_reply(frame, *f, reply, cap);
            return *reply_len != 0 ? v : APP_TUN_REPLY_TOO_LONG;
        case APP_TUN_UDP_TO_DEVICE:
            if (!device(ctx, f->dst_ip, &port))
                return APP_TUN_UDP_NO_DEVICE;
            // Stored before the comparison, so the caller can log both ports on a mismatch.
            f->want_port = port;
            return f->dst_port == port ? v : APP_TUN_UDP_OTHER_PORT;
        default:
            return v;
    }
}

uint32_t app_build_arp_reply(const app_tun_frame_t& f, uint8_t* out) {
    put_eth(out, f.src_mac, APP_ETH_TYPE_ARP);
    uint8_t* a = out + APP_ETH_HDR_LEN;
    ddc_put_u16(a, 1);
    ddc_put_u16(a + 2, APP_ETH_TYPE_IP);
    a[4] = 6;
    a[5] = 4;
    ddc_put_u16(a + 6, 2);
    memcpy(a + 8, vorel_mac_address, 6);
    // The roles swap: the address asked for becomes the sender, paired with vorel_mac_address, and
    // the asker becomes the target.
    ddc_put_u32(a + 14, f.dst_ip);
    memcpy(a + 18, f.src_mac, 6);
    ddc_put_u32(a + 24, f.src_ip);
    return APP_ARP_FRAME_LEN;
}

uint32_t app_build_echo_reply(const uint8_t* frame, const app_tun_frame_t& f, uint8_t* out,
                              uint32_t cap) {
    // Sized by total_len and not by the frame, so Ethernet padding is not echoed: total_len 84
    // gives n = 98, icmp_len 64 and 56 payload bytes copied.
    const uint32_t n = static_cast<uint32_t>(f.total_len) + APP_ETH_HDR_LEN;
    if (f.total_len < kIpUdpOverhead || n > cap)
        return 0;
    put_eth(out, f.src_mac, APP_ETH_TYPE_IP);
    put_ip(out + kIp, f.total_len, 0, APP_IP_PROTO_ICMP, f.dst_ip, f.src_ip);
    uint8_t* icmp = out + kL4;
    const uint32_t icmp_len = f.total_len - APP_IP_HDR_LEN;
    icmp[0] = APP_ICMP_ECHO_REPLY;
    icmp[1] = 0;
    ddc_put_u16(icmp + 2, 0);
    ddc_put_u16(icmp + 4, f.echo_id);
    ddc_put_u16(icmp + 6, f.echo_seq);
    // Stays inside the request because tun_ip_proc accepted total_len only up to len - 14.
    memcpy(icmp + 8, frame + kL4 + 8, icmp_len - 8);
    ddc_put_u16(icmp + 2, app_inet_chksum(icmp, icmp_len));
    return n;
}

uint32_t make_udp_pdu(const uint8_t* dst_mac, uint32_t src_ip, uint32_t dst_ip, uint16_t src_port,
                      uint16_t dst_port, const uint8_t* data, uint32_t len, uint16_t ident,
                      uint8_t* out, uint32_t cap) {
    // The first test also protects the sum in the second: a len of 0xFFFFFFFF plus 42 would wrap
    // to 41 and seem to fit.
    if (len > APP_TUN_MAX_DEVICE_DATA || len + APP_UDP_FRAME_OVERHEAD > cap)
        return 0;
    put_eth(out, dst_mac, APP_ETH_TYPE_IP);
    // Swaps the bytes before the big-endian store: ident 0x0102 becomes 0x0201 and goes out as 02
    // 01.
    const uint16_t ident_field = static_cast<uint16_t>((ident & 0xFF) << 8 | ident >> 8);
    put_ip(out + kIp, static_cast<uint16_t>(len + kIpUdpOverhead), ident_field, APP_IP_PROTO_UDP,
           src_ip, dst_ip);
    uint8_t* udp = out + kL4;
    ddc_put_u16(udp, src_port);
    ddc_put_u16(udp + 2, dst_port);
    ddc_put_u16(udp + 4, static_cast<uint16_t>(len + 8));
    // In UDP over IPv4 a checksum of 0 tells the receiver that none was computed.
    ddc_put_u16(udp + 6, 0);
    // Lets a caller pass a null data pointer with len 0, which memcpy does not allow.
    if (len > 0)
        memcpy(udp + 8, data, len);
    return len + APP_UDP_FRAME_OVERHEAD;
}
