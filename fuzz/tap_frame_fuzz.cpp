// The frames app reads from tun1 and the non-IP data messages: any bytes into
// app_tun_frame_answer, with devices holding 10.0.0.2 to 10.0.0.5, and into the NIDD readers.
// Nothing is read past the frame (a heap copy of exactly its bytes) or written past the reply's
// room (guard bytes); a reply is made only for a device's address, fits its room and carries
// right checksums; a UDP payload for a device lies inside the frame; a device's data builds a
// frame that reads back to it; a decoded session message writes back to the same fields.
#include <stdint.h>
#include <string.h>

#include <vector>

#include "app_nidd_msg.h"
#include "app_tuntap_frame.h"
#include "fuzz_support.h"

namespace {

constexpr uint32_t kFirstDevice = 0x0A000002;  // 10.0.0.2
constexpr uint16_t kDevicePort = 5683;
constexpr uint8_t kGuard = 0xEE;
constexpr uint32_t kGuardBytes = 32;

bool device_at(void*, uint32_t ip, uint16_t* port) {
    if (ip < kFirstDevice || ip >= kFirstDevice + 4)
        return false;
    *port = kDevicePort;
    return true;
}

bool holds_device(uint32_t ip) {
    uint16_t port = 0;
    return device_at(nullptr, ip, &port);
}

void check_reply(app_tun_verdict_t v, const app_tun_frame_t& f, const uint8_t* reply,
                 uint32_t reply_len) {
    if (v == APP_TUN_ARP_REPLY) {
        FUZZ_CHECK(reply_len == APP_ARP_FRAME_LEN, "tap_frame: ARP reply of %u bytes", reply_len);
        FUZZ_CHECK(holds_device(f.dst_ip), "tap_frame: ARP answered for no device");
        FUZZ_CHECK(memcmp(reply + 6, vorel_mac_address, 6) == 0,
                   "tap_frame: ARP reply not from app's MAC address");
    } else if (v == APP_TUN_ECHO_REPLY) {
        FUZZ_CHECK(holds_device(f.dst_ip), "tap_frame: echo answered for no device");
        FUZZ_CHECK(reply_len >= APP_ETH_HDR_LEN + APP_IP_HDR_LEN + 8,
                   "tap_frame: echo reply of %u bytes", reply_len);
        const uint8_t* ip = reply + APP_ETH_HDR_LEN;
        FUZZ_CHECK(app_inet_chksum(ip, APP_IP_HDR_LEN) == 0, "tap_frame: IP header checksum");
        FUZZ_CHECK(
            app_inet_chksum(ip + APP_IP_HDR_LEN, reply_len - APP_ETH_HDR_LEN - APP_IP_HDR_LEN) == 0,
            "tap_frame: ICMP checksum");
    } else {
        FUZZ_CHECK(reply_len == 0, "tap_frame: verdict %d with a %u-byte reply", v, reply_len);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > APP_TUN_BUFF_SIZE * 4)
        return 0;
    const std::vector<uint8_t> frame(data, data + size);
    const uint32_t len = static_cast<uint32_t>(frame.size());
    std::vector<uint8_t> reply(APP_TUN_BUFF_SIZE + kGuardBytes, kGuard);
    uint32_t reply_len = 0xFFFFFFFFu;
    app_tun_frame_t f = {};
    const app_tun_verdict_t v = app_tun_frame_answer(
        frame.data(), len, device_at, nullptr, reply.data(), APP_TUN_BUFF_SIZE, &reply_len, &f);
    FUZZ_CHECK(reply_len <= APP_TUN_BUFF_SIZE, "tap_frame: reply length %u", reply_len);
    for (uint32_t i = APP_TUN_BUFF_SIZE; i < reply.size(); i++)
        FUZZ_CHECK(reply[i] == kGuard, "tap_frame: written past the reply's room at %u", i);
    check_reply(v, f, reply.data(), reply_len);
    if (v == APP_TUN_UDP_TO_DEVICE) {
        FUZZ_CHECK(holds_device(f.dst_ip) && f.dst_port == kDevicePort,
                   "tap_frame: UDP to no device's port taken for a device");
        FUZZ_CHECK(f.data >= frame.data() && f.data + f.data_len <= frame.data() + len,
                   "tap_frame: UDP payload outside the frame");
    }

    // The input as a device's data: the frame app writes to tun1 reads back to the same bytes,
    // its IP header checksum right; data beyond one frame is refused.
    std::vector<uint8_t> out(APP_TUN_BUFF_SIZE + kGuardBytes, kGuard);
    const uint8_t host_mac[6] = {2, 0, 0, 0, 0, 1};
    const uint32_t n =
        make_udp_pdu(host_mac, kFirstDevice, 0x0A000001, kDevicePort, 40000, frame.data(), len,
                     static_cast<uint16_t>(len), out.data(), APP_TUN_BUFF_SIZE);
    for (uint32_t i = APP_TUN_BUFF_SIZE; i < out.size(); i++)
        FUZZ_CHECK(out[i] == kGuard, "tap_frame: device data written past the frame at %u", i);
    if (len > APP_TUN_MAX_DEVICE_DATA) {
        FUZZ_CHECK(n == 0, "tap_frame: %u bytes of device data built into one frame", len);
    } else {
        FUZZ_CHECK(n == len + APP_UDP_FRAME_OVERHEAD, "tap_frame: device frame of %u bytes", n);
        FUZZ_CHECK(app_inet_chksum(out.data() + APP_ETH_HDR_LEN, APP_IP_HDR_LEN) == 0,
                   "tap_frame: device frame's IP header checksum");
        app_tun_frame_t back = {};
        FUZZ_CHECK(app_tun_frame_read(out.data(), n, &back) == APP_TUN_UDP_TO_DEVICE,
                   "tap_frame: a device frame does not read back as UDP");
        FUZZ_CHECK(back.data_len == len && (len == 0 || memcmp(back.data, frame.data(), len) == 0),
                   "tap_frame: a device frame's data does not read back");
    }

    // The NIDD messages from the first byte on.
    nidd_sess_create_req_t req = {};
    nidd_read_sess_create_req(frame.data(), len, &req);
    nidd_sess_create_answer_t s = {};
    if (nidd_read_sess_info(frame.data(), len, &s) == 0) {
        uint8_t out[NIDD_SESS_INFO_LEN];
        FUZZ_CHECK(nidd_write_sess_info(s, out) == NIDD_SESS_INFO_LEN,
                   "tap_frame: session message length");
        // Bytes 1 to 3 are reserved: written 0.
        FUZZ_CHECK(out[0] == frame[0] && memcmp(out + 4, frame.data() + 4, 16) == 0,
                   "tap_frame: a session message does not write back to its bytes");
    }
    return 0;
}
