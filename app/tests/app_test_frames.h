// Frames an IP host on tun1 sends, for the tests: Ethernet broadcast, ARP requests, IPv4 packets
// (20-byte header with its checksum), ICMP echo requests and UDP datagrams (from port 40000).
#pragma once

#include <string.h>

#include <vector>

#include "app_tuntap_frame.h"
#include "ddc_frame.h"

namespace app_test {

// Builds whole Ethernet frames as byte vectors, layer by layer: eth makes the link header,
// arp_request and ip_packet extend it, and echo_request and udp_packet wrap their data and pass it
// to ip_packet. Each call returns a new vector, so a test can damage one field or cut the end
// without affecting other frames.
typedef std::vector<uint8_t> Bytes;

struct TestHost {
    uint8_t mac[6];
    uint32_t ip;

    Bytes eth(uint16_t type) const {
        // The first 6 bytes keep 0xFF, the broadcast destination; source and type overwrite the
        // rest.
        Bytes f(14, 0xFF);
        memcpy(f.data() + 6, mac, 6);
        ddc_put_u16(f.data() + 12, type);
        return f;
    }
    Bytes arp_request(uint32_t target, uint16_t op = 1) const {
        Bytes f = eth(APP_ETH_TYPE_ARP);
        // The added bytes are 0, which leaves the target MAC at a + 18 empty, as it is what the
        // request asks for.
        f.resize(APP_ARP_FRAME_LEN, 0);
        uint8_t* a = f.data() + APP_ETH_HDR_LEN;
        ddc_put_u16(a, 1);
        ddc_put_u16(a + 2, APP_ETH_TYPE_IP);
        a[4] = 6;
        a[5] = 4;
        ddc_put_u16(a + 6, op);
        memcpy(a + 8, mac, 6);
        ddc_put_u32(a + 14, ip);
        ddc_put_u32(a + 24, target);
        return f;
    }
    Bytes ip_packet(uint8_t proto, uint32_t dst, const Bytes& l4) const {
        Bytes f = eth(APP_ETH_TYPE_IP);
        f.resize(APP_ETH_HDR_LEN + APP_IP_HDR_LEN + l4.size(), 0);
        uint8_t* h = f.data() + APP_ETH_HDR_LEN;
        // Version 4 and a header of 5 words, 20 bytes.
        h[0] = 0x45;
        ddc_put_u16(h + 2, static_cast<uint16_t>(APP_IP_HDR_LEN + l4.size()));
        h[8] = 64;
        h[9] = proto;
        ddc_put_u32(h + 12, ip);
        ddc_put_u32(h + 16, dst);
        // Computed last, over the finished header with its checksum field still 0.
        ddc_put_u16(h + 10, app_inet_chksum(h, APP_IP_HDR_LEN));
        // An empty vector's data() may be null, which memcpy must not be given even for 0 bytes.
        if (!l4.empty())
            memcpy(h + APP_IP_HDR_LEN, l4.data(), l4.size());
        return f;
    }
    Bytes echo_request(uint32_t dst, uint16_t id, uint16_t seq, const Bytes& data) const {
        Bytes icmp(8 + data.size(), 0);
        icmp[0] = APP_ICMP_ECHO_REQUEST;
        ddc_put_u16(icmp.data() + 4, id);
        ddc_put_u16(icmp.data() + 6, seq);
        if (!data.empty())
            memcpy(icmp.data() + 8, data.data(), data.size());
        // The ICMP checksum covers the data too, so it follows the copy.
        ddc_put_u16(icmp.data() + 2,
                    app_inet_chksum(icmp.data(), static_cast<uint32_t>(icmp.size())));
        return ip_packet(APP_IP_PROTO_ICMP, dst, icmp);
    }
    Bytes udp_packet(uint32_t dst, uint16_t dport, const Bytes& data) const {
        // Bytes 6 and 7 stay 0: no UDP checksum.
        Bytes udp(8 + data.size(), 0);
        ddc_put_u16(udp.data(), 40000);
        ddc_put_u16(udp.data() + 2, dport);
        ddc_put_u16(udp.data() + 4, static_cast<uint16_t>(udp.size()));
        if (!data.empty())
            memcpy(udp.data() + 8, data.data(), data.size());
        return ip_packet(APP_IP_PROTO_UDP, dst, udp);
    }
};

}  // namespace app_test
