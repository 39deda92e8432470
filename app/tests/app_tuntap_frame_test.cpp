// The frames of tun1 as pure functions: ARP and echo answered only for a device's address with
// the right fields and checksums, UDP to a device's port, the device-data frame's layout, and
// malformed or oversized frames dropped without reading or writing beyond them.
#include <gtest/gtest.h>

#include <string.h>

#include <vector>

#include "app_test_frames.h"
#include "app_tuntap_frame.h"
#include "ddc_frame.h"

namespace {

using namespace app_test;

const uint8_t kHostMac[6] = {0x02, 0x11, 0x22, 0x33, 0x44, 0x55};
constexpr uint32_t kHost = 0x0A000001;    // 10.0.0.1
constexpr uint32_t kDevice = 0x0A000003;  // 10.0.0.3

// The device table of the tests: 10.0.0.3 at port 5683.
bool device(void*, uint32_t ip, uint16_t* port) {
    // An unknown address leaves *port unwritten, so the port means something only after true.
    if (ip != kDevice)
        return false;
    *port = 5683;
    return true;
}

// The MAC must stay equal to kHostMac: frames are sent from this one, and the replies' destination
// is compared with that one.
const TestHost kHostSide = {{0x02, 0x11, 0x22, 0x33, 0x44, 0x55}, kHost};

Bytes eth(uint16_t type) {
    return kHostSide.eth(type);
}
// op 1 is an ARP request, 2 a reply.
Bytes arp_request(uint32_t target, uint16_t op = 1) {
    return kHostSide.arp_request(target, op);
}
Bytes ip_packet(uint8_t proto, uint32_t dst, const Bytes& l4) {
    return kHostSide.ip_packet(proto, dst, l4);
}
Bytes echo_request(uint32_t dst, uint16_t id, uint16_t seq, const Bytes& data) {
    return kHostSide.echo_request(dst, id, seq, data);
}
Bytes udp_packet(uint32_t dst, uint16_t dport, const Bytes& data) {
    return kHostSide.udp_packet(dst, dport, data);
}

// f.data points into the heap buffer of `in`. Moving an Answer keeps that buffer, so the pointer
// survives the return from answer(); a copy's f would still point into the source's buffer.
struct Answer {
    app_tun_verdict_t v;
    Bytes reply;
    app_tun_frame_t f;
    Bytes in;  // the frame f points into
};

Answer answer(const Bytes& frame, uint32_t cap = APP_TUN_BUFF_SIZE) {
    Answer a;
    // The frame sits alone in a buffer of its own size: a read beyond it is caught by the
    // address sanitizer.
    a.in = frame;
    // Exactly cap bytes, so that a write beyond the stated capacity leaves the buffer too.
    std::vector<uint8_t> out(cap);
    uint32_t n = 0;
    // An empty frame goes in as a null pointer with length 0, so the length has to be checked
    // before the first byte is read.
    a.v = app_tun_frame_answer(a.in.empty() ? nullptr : a.in.data(),
                               static_cast<uint32_t>(a.in.size()), device, nullptr, out.data(), cap,
                               &n, &a.f);
    // With n left at 0 the reply is empty, which is how the tests see that nothing was answered.
    a.reply.assign(out.begin(), out.begin() + n);
    return a;
}

TEST(AppTuntapFrame, ArpIsAnsweredOnlyForADevicesAddress) {
    Answer a = answer(arp_request(kDevice));
    ASSERT_EQ(APP_TUN_ARP_REPLY, a.v);
    // 14 bytes of Ethernet header and 28 of ARP.
    ASSERT_EQ(42u, a.reply.size());
    const uint8_t* r = a.reply.data();
    EXPECT_EQ(0, memcmp(r, kHostMac, 6)) << "to the requester";
    EXPECT_EQ(0, memcmp(r + 6, vorel_mac_address, 6));
    EXPECT_EQ(0x0806, ddc_get_u16(r + 12));
    EXPECT_EQ(1, ddc_get_u16(r + 14));
    EXPECT_EQ(0x0800, ddc_get_u16(r + 16));
    EXPECT_EQ(6, r[18]);
    EXPECT_EQ(4, r[19]);
    EXPECT_EQ(2, ddc_get_u16(r + 20));
    // Spelled out as literal bytes, so this check does not follow a change of vorel_mac_address.
    const uint8_t mac[6] = {0x00, 0x22, 0x33, 0x44, 0x55, 0x66};
    EXPECT_EQ(0, memcmp(r + 22, mac, 6));
    // Sender and target swap roles: the address asked for is now the sender, and the requester the
    // target.
    EXPECT_EQ(kDevice, ddc_get_u32(r + 28));
    EXPECT_EQ(0, memcmp(r + 32, kHostMac, 6));
    EXPECT_EQ(kHost, ddc_get_u32(r + 38));

    EXPECT_EQ(APP_TUN_ARP_NO_DEVICE, answer(arp_request(0x0A000004)).v);
    Answer reply = answer(arp_request(kDevice, 2));
    EXPECT_EQ(APP_TUN_ARP_NOT_REQUEST, reply.v);
    EXPECT_TRUE(reply.reply.empty());
}

TEST(AppTuntapFrame, EchoIsAnsweredWithTheRequestsFieldsAndBothChecksums) {
    const Bytes data = {'k', 'e', 's', 'a', 0, 1, 2, 3, 4};  // odd length
    Answer a = answer(echo_request(kDevice, 0x1234, 0x0007, data));
    ASSERT_EQ(APP_TUN_ECHO_REPLY, a.v);
    // 20 + 8 + 9 = 37, so the whole frame has 51 bytes.
    const uint32_t total = 20 + 8 + static_cast<uint32_t>(data.size());
    ASSERT_EQ(total + 14, a.reply.size());
    const uint8_t* r = a.reply.data();
    EXPECT_EQ(0, memcmp(r, kHostMac, 6));
    EXPECT_EQ(0, memcmp(r + 6, vorel_mac_address, 6));
    const uint8_t* ip = r + 14;
    EXPECT_EQ(0x45, ip[0]);
    EXPECT_EQ(total, ddc_get_u16(ip + 2));
    EXPECT_EQ(0, ddc_get_u16(ip + 4));
    EXPECT_EQ(0x4000, ddc_get_u16(ip + 6));
    EXPECT_EQ(64, ip[8]);
    EXPECT_EQ(1, ip[9]);
    EXPECT_EQ(kDevice, ddc_get_u32(ip + 12));
    EXPECT_EQ(kHost, ddc_get_u32(ip + 16));
    // Summed with its stored checksum in place, an intact header gives 0xFFFF, whose complement is
    // 0.
    EXPECT_EQ(0, app_inet_chksum(ip, 20)) << "IP header checksum";
    const uint8_t* icmp = ip + 20;
    EXPECT_EQ(0, icmp[0]);
    EXPECT_EQ(0, icmp[1]);
    // Identifier and sequence number come back unchanged: the requester matches replies by them.
    EXPECT_EQ(0x1234, ddc_get_u16(icmp + 4));
    EXPECT_EQ(0x0007, ddc_get_u16(icmp + 6));
    EXPECT_EQ(0, memcmp(icmp + 8, data.data(), data.size()));
    // The ICMP checksum covers header and data, here 17 bytes, so the last one is summed as the
    // high byte of a zero-padded word.
    EXPECT_EQ(0, app_inet_chksum(icmp, total - 20)) << "ICMP checksum";

    EXPECT_EQ(APP_TUN_ICMP_NO_DEVICE, answer(echo_request(0x0A000009, 1, 1, data)).v);
    Bytes unreachable = echo_request(kDevice, 1, 1, data);
    // Offset 34 is the ICMP type; 3 is destination unreachable, not an echo request.
    unreachable[34] = 3;
    EXPECT_EQ(APP_TUN_ICMP_OTHER, answer(unreachable).v);
}

TEST(AppTuntapFrame, UdpToADeviceGoesOnOnlyAtItsPort) {
    const Bytes data = {1, 2, 3, 4, 5};
    Answer a = answer(udp_packet(kDevice, 5683, data));
    ASSERT_EQ(APP_TUN_UDP_TO_DEVICE, a.v);
    EXPECT_TRUE(a.reply.empty());
    EXPECT_EQ(40000, a.f.src_port);
    ASSERT_EQ(data.size(), a.f.data_len);
    EXPECT_EQ(0, memcmp(a.f.data, data.data(), data.size()));
    Answer other = answer(udp_packet(kDevice, 5684, data));
    EXPECT_EQ(APP_TUN_UDP_OTHER_PORT, other.v);
    // want_port carries the port the device table gave, not the one in the frame.
    EXPECT_EQ(5683, other.f.want_port);
    EXPECT_EQ(APP_TUN_UDP_NO_DEVICE, answer(udp_packet(0x0A000002, 5683, data)).v);
    // Ethernet pads a short packet: the IP total length, not the frame, sizes the payload.
    Bytes padded = udp_packet(kDevice, 5683, {9});
    // The real packet is 14 + 20 + 8 + 1 = 43 bytes. Sized by the frame, the data would be 18
    // bytes instead of 1.
    padded.resize(60, 0xEE);
    Answer p = answer(padded);
    ASSERT_EQ(APP_TUN_UDP_TO_DEVICE, p.v);
    EXPECT_EQ(1u, p.f.data_len);
    // A UDP length under the IP payload sizes the data; DF alone is no fragment.
    Bytes shorter = udp_packet(kDevice, 5683, data);
    // Offset 38 is the UDP length. It now says 11 where the IP payload has 13, so the last two
    // data bytes are left out.
    ddc_put_u16(shorter.data() + 38, 8 + 3);
    ddc_put_u16(shorter.data() + 20, 0x4000);
    Answer s = answer(shorter);
    ASSERT_EQ(APP_TUN_UDP_TO_DEVICE, s.v);
    EXPECT_EQ(3u, s.f.data_len);
}

TEST(AppTuntapFrame, DeviceDataFrameOfAHundredBytes) {
    Bytes data(100);
    for (size_t i = 0; i < data.size(); i++)
        data[i] = static_cast<uint8_t>(i);
    uint8_t out[APP_TUN_BUFF_SIZE];
    const uint32_t n = make_udp_pdu(kHostMac, kDevice, kHost, 5683, 20000, data.data(), 100, 0x0102,
                                    out, sizeof(out));
    // 14 + 20 + 8 + 100.
    ASSERT_EQ(142u, n);
    EXPECT_EQ(0, memcmp(out, kHostMac, 6)) << "to tun1's own MAC";
    EXPECT_EQ(0, memcmp(out + 6, vorel_mac_address, 6));
    EXPECT_EQ(0x0800, ddc_get_u16(out + 12));
    const uint8_t* ip = out + 14;
    EXPECT_EQ(0x45, ip[0]);
    EXPECT_EQ(0, ip[1]);
    EXPECT_EQ(128, ddc_get_u16(ip + 2));
    EXPECT_EQ(0x02, ip[4]) << "identification low byte first";
    EXPECT_EQ(0x01, ip[5]);
    EXPECT_EQ(0x4000, ddc_get_u16(ip + 6)) << "DF, offset 0";
    EXPECT_EQ(64, ip[8]);
    EXPECT_EQ(17, ip[9]);
    EXPECT_EQ(kDevice, ddc_get_u32(ip + 12));
    EXPECT_EQ(kHost, ddc_get_u32(ip + 16));
    EXPECT_EQ(0, app_inet_chksum(ip, 20));
    const uint8_t* udp = ip + 20;
    EXPECT_EQ(5683, ddc_get_u16(udp));
    EXPECT_EQ(20000, ddc_get_u16(udp + 2));
    EXPECT_EQ(108, ddc_get_u16(udp + 4));
    // Over IPv4 a zero here tells the receiver that no checksum was computed.
    EXPECT_EQ(0, ddc_get_u16(udp + 6)) << "no UDP checksum";
    EXPECT_EQ(0, memcmp(udp + 8, data.data(), 100));

    // The largest device data fills the buffer exactly; one byte more is refused.
    Bytes big(APP_TUN_MAX_DEVICE_DATA + 1, 0x5A);
    // 2006 + 42 bytes of headers = 2048.
    EXPECT_EQ(2048u,
              make_udp_pdu(kHostMac, kDevice, kHost, 1, 2, big.data(), 2006, 0, out, sizeof(out)));
    EXPECT_EQ(0u,
              make_udp_pdu(kHostMac, kDevice, kHost, 1, 2, big.data(), 2007, 0, out, sizeof(out)));
    // The frame needs 142 bytes.
    EXPECT_EQ(0u, make_udp_pdu(kHostMac, kDevice, kHost, 1, 2, big.data(), 100, 0, out, 141))
        << "the caller's buffer bounds the frame";
}

TEST(AppTuntapFrame, ChecksumOfAKnownHeader) {
    // A header of the usual worked example: its checksum is 0xB861.
    const uint8_t h[20] = {0x45, 0x00, 0x00, 0x73, 0x00, 0x00, 0x40, 0x00, 0x40, 0x11,
                           0x00, 0x00, 0xC0, 0xA8, 0x00, 0x01, 0xC0, 0xA8, 0x00, 0xC7};
    // The checksum field, bytes 10 and 11, is zero while summing. The words add up to 0x2479C, the
    // carry folds in to 0x479E, and the complement is 0xB861.
    EXPECT_EQ(0xB861, app_inet_chksum(h, 20));
    const uint8_t odd[3] = {0x01, 0x02, 0x03};
    // The odd last byte counts as 0x0300: the sum is 0x0402, the result 0xFBFD.
    EXPECT_EQ(static_cast<uint16_t>(~(0x0102 + 0x0300)), app_inet_chksum(odd, 3));
}

struct BadFrame {
    const char* name;
    Bytes frame;
    app_tun_verdict_t want;
};

// The frame is taken by value, here and in the helpers below, so one valid frame serves many cases
// unchanged. The offset is not checked against the size.
Bytes with_byte(Bytes f, size_t at, uint8_t v) {
    f[at] = v;
    return f;
}

Bytes with_total(Bytes f, uint16_t total) {
    ddc_put_u16(f.data() + 16, total);
    return f;
}

// The flags and fragment offset word of the IP header.
Bytes with_frag(Bytes f, uint16_t frag) {
    ddc_put_u16(f.data() + 20, frag);
    return f;
}

// Offset 38 holds only behind a 20-byte IP header.
Bytes with_udp_len(Bytes f, uint16_t udp_len) {
    ddc_put_u16(f.data() + 38, udp_len);
    return f;
}

Bytes cut(Bytes f, size_t n) {
    f.resize(n);
    return f;
}

TEST(AppTuntapFrame, MalformedFramesAreDroppedWithinTheirBytes) {
    const Bytes echo = echo_request(kDevice, 1, 2, Bytes(32, 0xA5));
    const Bytes udp = udp_packet(kDevice, 5683, Bytes(16, 1));
    // Many cases sit one step past a limit. The echo frame has 74 bytes and an IP total of 60: 27
    // is one under the two headers' 28, and 61 one over what the frame holds. The UDP length is 24
    // in the valid frame, so 25 overruns the IP payload, and 7 is less than the UDP header. In the
    // fragment word 0x2000 is "more fragments", 0x4000 is DF, and the low 13 bits count units of 8
    // bytes: 185 means offset 1480.
    const BadFrame cases[] = {
        {"empty", {}, APP_TUN_SHORT_ETH},
        {"13 bytes", cut(echo, 13), APP_TUN_SHORT_ETH},
        {"ARP of 41 bytes", cut(arp_request(kDevice), 41), APP_TUN_SHORT_ARP},
        {"ethernet header only", cut(echo, 14), APP_TUN_SHORT_IP},
        {"IP header of 19 bytes", cut(echo, 33), APP_TUN_SHORT_IP},
        {"IHL 6", with_byte(echo, 14, 0x46), APP_TUN_BAD_IP_HDR},
        {"IHL 4", with_byte(udp, 14, 0x44), APP_TUN_BAD_IP_HDR},
        {"IHL 15", with_byte(udp, 14, 0x4F), APP_TUN_BAD_IP_HDR},
        {"version 6", with_byte(udp, 14, 0x65), APP_TUN_BAD_IP_HDR},
        {"total length 27", with_total(echo, 27), APP_TUN_BAD_IP_LEN},
        {"UDP total length 0", with_total(udp, 0), APP_TUN_BAD_IP_LEN},
        {"total length beyond the frame", with_total(echo, 20 + 8 + 33), APP_TUN_BAD_IP_LEN},
        {"UDP beyond the frame", with_total(udp, 0xFFFF), APP_TUN_BAD_IP_LEN},
        {"echo cut short", cut(echo, 40), APP_TUN_BAD_IP_LEN},
        {"UDP, more fragments", with_frag(udp, 0x2000), APP_TUN_IP_FRAGMENT},
        {"UDP, DF and more fragments", with_frag(udp, 0x6000), APP_TUN_IP_FRAGMENT},
        {"UDP, a later fragment", with_frag(udp, 185), APP_TUN_IP_FRAGMENT},
        {"UDP, the last fragment", with_frag(udp, 0x0001), APP_TUN_IP_FRAGMENT},
        {"echo, more fragments", with_frag(echo, 0x2000), APP_TUN_IP_FRAGMENT},
        {"echo, a later fragment", with_frag(echo, 0x00B9), APP_TUN_IP_FRAGMENT},
        {"UDP length beyond the IP payload", with_udp_len(udp, 25), APP_TUN_BAD_UDP_LEN},
        {"UDP length 7", with_udp_len(udp, 7), APP_TUN_BAD_UDP_LEN},
        {"IPv6 ethertype", eth(0x86DD), APP_TUN_OTHER_ETH_TYPE},
        {"TCP", ip_packet(6, kDevice, Bytes(20, 0)), APP_TUN_IP_OTHER_PROTO},
    };
    for (const BadFrame& c : cases) {
        Answer a = answer(c.frame);
        // EXPECT rather than ASSERT, so one failing case does not hide those after it.
        EXPECT_EQ(c.want, a.v) << c.name;
        EXPECT_TRUE(a.reply.empty()) << c.name;
    }
}

TEST(AppTuntapFrame, EchoReplyThatWouldNotFitIsRefused) {
    const Bytes echo = echo_request(kDevice, 1, 2, Bytes(100, 0x11));
    // An echo reply is as long as its request, 142 bytes here, so a capacity of 142 is just enough
    // and 141 must yield no partial reply.
    Answer fits = answer(echo, static_cast<uint32_t>(echo.size()));
    EXPECT_EQ(APP_TUN_ECHO_REPLY, fits.v);
    EXPECT_EQ(echo.size(), fits.reply.size());
    Answer a = answer(echo, static_cast<uint32_t>(echo.size() - 1));
    EXPECT_EQ(APP_TUN_REPLY_TOO_LONG, a.v);
    EXPECT_TRUE(a.reply.empty());
}

}  // namespace
