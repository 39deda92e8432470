/*
 * Moves Ethernet frames between the TAP device and the devices registered in App. Inbound,
 * ReceiveHandler unwraps a message block and passes its bytes to handle_frame, which gets a
 * verdict from app_tun_frame_answer and acts on it: it logs, writes the prepared reply, or hands a
 * UDP payload to m_vorelInterface. Outbound, snd_udp_pdu wraps a device's data in a new frame.
 * Both directions write through write_frame. Parsing leaves pointers into the received frame, so
 * the block has to outlive the handling.
 */
#include "app_tuntap.h"

#include "app.h"
#include "app_nidd.h"
#include "app_print.h"
#include "app_socket.h"
#include "app_tap_device.h"
#include "app_text.h"
#include "app_types.h"
#include "app_vorel.h"

namespace {

// Lookup callback for app_tun_frame_answer; ctx must be the App pointer that handle_frame passes.
// *port is set only when the result is true.
bool device_of(void* ctx, uint32_t ip, uint16_t* port) {
    const app_rnti_reg_info_t* e = static_cast<App*>(ctx)->get_rnti_reg_info__ip(ip);
    if (e == nullptr)
        return false;
    *port = e->port;
    return true;
}

// Expands to four arguments for one "%d.%d.%d.%d", high byte first: 0x0A000102 prints as 10.0.1.2.
// The argument is evaluated four times, so pass a plain value.
#define IP4(ip) (ip) >> 24, ((ip) >> 16) & 0xFF, ((ip) >> 8) & 0xFF, (ip)&0xFF

}  // namespace

void AppTuntap::ReceiveHandler(MwMsgBlock* mb) {
    if (mb->GetMsgID() != TUNTAP_APP_ETH_PACKET_REQ) {
        app_print(MW_MASK_ABN, "%s] msgId=0x%x\n", __func__, mb->GetMsgID());
        mb->Release(__func__, __LINE__);
        return;
    }
    // A zero or negative Length becomes 0, so the cast cannot turn it into a huge unsigned count.
    uint32_t len = mb->Length() > 0 ? static_cast<uint32_t>(mb->Length()) : 0;
    if (mb->GetParam() != nullptr &&
        mb->GetParamSize() >= static_cast<int32_t>(sizeof(tuntap_app_eth_packet_req_t))) {
        // The record can only shorten the frame: with Length 61 and data_leng 60, len becomes 60
        // and the trailing 0 byte stays out. A data_leng above Length is ignored, which keeps
        // reads inside the block.
        const auto* r = static_cast<const tuntap_app_eth_packet_req_t*>(mb->GetParam());
        if (r->data_leng < len)
            len = r->data_leng;
    }
    app_mix_print(APP_MASK_TUN, mb->rd_ptr(), static_cast<int>(len),
                  "<- TUNTAP_APP_ETH_PACKET_REQ data_len=%d", len);
    // The release has to follow this call, because the frame is parsed in place and f.data points
    // into the block.
    handle_frame(mb->rd_ptr(), len);
    mb->Release(__func__, __LINE__);
}

app_tun_verdict_t AppTuntap::handle_frame(const uint8_t* frame, uint32_t len) {
    uint8_t reply[APP_TUN_BUFF_SIZE];
    uint32_t reply_len = 0;
    app_tun_frame_t f;
    const app_tun_verdict_t v =
        app_tun_frame_answer(frame, len, device_of, m_app, reply, sizeof(reply), &reply_len, &f);
    // Below 14 bytes the type field was not read and f.eth_type is 0, so there is nothing to dump.
    if (len >= APP_ETH_HDR_LEN)
        app_mix_print(APP_MASK_TUN, frame, 14, "read eth_type=0x%x", f.eth_type);
    switch (v) {
        case APP_TUN_SHORT_ETH:
        case APP_TUN_SHORT_ARP:
        case APP_TUN_SHORT_IP:
            app_print(MW_MASK_ABN, "%s] frame len=%d eth_type=0x%04x too short, dropped\n",
                      __func__, len, f.eth_type);
            break;
        case APP_TUN_BAD_IP_HDR:
            app_print(MW_MASK_ABN, "%s] ip version/ihl=%d not 4/5, dropped\n", __func__, f.ihl);
            break;
        case APP_TUN_BAD_IP_LEN:
            app_print(MW_MASK_ABN, "%s] ip total_len=%d frame len=%d, dropped\n", __func__,
                      f.total_len, len);
            break;
        case APP_TUN_IP_FRAGMENT:
            app_print(MW_MASK_ABN, "%s] ip fragment flags/offset=0x%04x proto=%d, dropped\n",
                      __func__, f.frag, f.proto);
            break;
        case APP_TUN_BAD_UDP_LEN:
            app_print(MW_MASK_ABN, "%s] udp len=%d ip total_len=%d, dropped\n", __func__, f.udp_len,
                      f.total_len);
            break;
        case APP_TUN_REPLY_TOO_LONG:
            app_print(MW_MASK_ABN, "%s] reply of total_len=%d over %d bytes, dropped\n", __func__,
                      f.total_len, APP_TUN_BUFF_SIZE);
            break;
        case APP_TUN_OTHER_ETH_TYPE:
            app_print(MW_MASK_ABN, "%s] proto=0x%04x\n", __func__, f.eth_type);
            break;
        case APP_TUN_ARP_NOT_REQUEST:
        case APP_TUN_ARP_NO_DEVICE:
        case APP_TUN_ARP_REPLY:
            // A frame under 42 bytes got APP_TUN_SHORT_ARP instead, so the 28 bytes after the
            // Ethernet header are present for all three verdicts.
            app_mix_print(APP_MASK_TUN, frame + APP_ETH_HDR_LEN, 28, "<- ARP_REQUEST");
            app_print(APP_MASK_TUN, "arp] sip=%d.%d.%d.%d dip=%d.%d.%d.%d\n", IP4(f.src_ip),
                      IP4(f.dst_ip));
            if (v == APP_TUN_ARP_NOT_REQUEST) {
                app_print(MW_MASK_ABN, "%s] arp_h->ar_op=%d\n", __func__, f.arp_op);
            } else if (v == APP_TUN_ARP_NO_DEVICE) {
                app_print(MW_MASK_ABN, "arp] dip=%d.%d.%d.%d not exist\n", IP4(f.dst_ip));
            } else {
                // The ARP body starts at 14, with the sender MAC 8 bytes in and the target MAC 18
                // bytes in: 14 + 8 = 22 and 14 + 18 = 32.
                app_print(APP_MASK_TUN | MW_MASK_DBG,
                          "sha=%02x:%02x:%02x:%02x:%02x:%02x dha=%02x:%02x:%02x:%02x:%02x:%02x\n",
                          reply[22], reply[23], reply[24], reply[25], reply[26], reply[27],
                          reply[32], reply[33], reply[34], reply[35], reply[36], reply[37]);
                app_mix_print(APP_MASK_TUN, reply, static_cast<int>(reply_len), "snd ARP_REPLY");
                write_frame(reply, reply_len);
            }
            break;
        case APP_TUN_ICMP_NO_DEVICE:
        case APP_TUN_ECHO_REPLY:
            app_print(APP_MASK_TUN, "%s] echo.id=0x%04x echo.sequence=0x%04x\n", __func__,
                      f.echo_id, f.echo_seq);
            if (v == APP_TUN_ICMP_NO_DEVICE) {
                app_print(MW_MASK_ABN, "icmp] sip=0x%08x dip=0x%08x not exist\n", f.src_ip,
                          f.dst_ip);
            } else if (app_rnti_reg_info_t* e = m_app->get_rnti_reg_info__ip(f.dst_ip)) {
                // device_of handed over only the port, so the entry is looked up again for its
                // counters. The request counts before the write and the reply only after a
                // successful one, so a failed write leaves icmp_reply_cnt behind.
                e->icmp_req_cnt++;
                app_print(APP_MASK_TUN, "%s] id=0x%x seq=0x%x total_len=%d\n", __func__, f.echo_id,
                          f.echo_seq, f.total_len);
                app_mix_print(APP_MASK_TUN, reply, static_cast<int>(reply_len), "snd EchoReply");
                if (write_frame(reply, reply_len))
                    e->icmp_reply_cnt++;
            }
            break;
        case APP_TUN_UDP_TO_DEVICE:
        case APP_TUN_UDP_OTHER_PORT:
            udp_to_device(f);
            break;
        case APP_TUN_UDP_NO_DEVICE:
        case APP_TUN_ICMP_OTHER:
        case APP_TUN_IP_OTHER_PROTO:
            break;
    }
    return v;
}

void AppTuntap::udp_to_device(const app_tun_frame_t& f) {
    app_rnti_reg_info_t* e = m_app->get_rnti_reg_info__ip(f.dst_ip);
    if (e == nullptr)
        return;
    app_print(APP_MASK_TUN, "%s] sport=%d dport=%d\n", __func__, f.src_port, f.dst_port);
    // Counted before the port check, so udp_rcv_cnt also includes packets sent to a port other
    // than the device's.
    e->udp_rcv_cnt++;
    app_mix_print(APP_MASK_NIM, f.data, static_cast<int>(f.data_len),
                  "IP PACKET equip_id=0x%x src[%d.%d.%d.%d:%d] dst[%d.%d.%d.%d:%d]", e->equip_id,
                  IP4(f.src_ip), f.src_port, IP4(f.dst_ip), f.dst_port);
    if (f.dst_port != f.want_port) {
        app_print(MW_MASK_ABN, "%s] udp.port=%d want.dport=%d\n", __func__, f.dst_port,
                  f.want_port);
        return;
    }
    // Without a socket object the peer is passed as address 0 and port 0, and the data request is
    // still made.
    const uint32_t ddc_ip = gAppSocket != nullptr ? gAppSocket->m_upeer_ip : 0;
    const uint16_t ddc_port =
        gAppSocket != nullptr ? static_cast<uint16_t>(gAppSocket->m_peer_port) : 0;
    m_app->m_vorelInterface->SndDataRequest(e->rnti, f.data, f.data_len, ddc_ip, ddc_port);
}

bool AppTuntap::write_frame(const uint8_t* frame, uint32_t len) {
    // Only a negative result from Write, or no TAP object at all, counts as failure.
    if (gTunTap == nullptr || gTunTap->Write(frame, len) < 0) {
        app_print(MW_MASK_ERR, "WRITE failed\n");
        return false;
    }
    return true;
}

uint32_t AppTuntap::snd_udp_pdu(uint32_t src_ip, uint32_t dst_ip, uint16_t src_port,
                                uint16_t dst_port, const uint8_t* data, uint32_t length) {
    app_mix_print(MW_MASK_ABN, data, static_cast<int>(length), "%s] src=0x%x %d dst=0x%x %d",
                  __func__, src_ip, src_port, dst_ip, dst_port);
    // The limit is 2048 - 42 = 2006 bytes, so make_udp_pdu below cannot return 0 for lack of room.
    if (length > APP_TUN_MAX_DEVICE_DATA) {
        app_print(MW_MASK_ABN, "%s] data_len=%d over %d, dropped\n", __func__, length,
                  APP_TUN_MAX_DEVICE_DATA);
        return 0;
    }
    // tun1's MAC is known once tun1 is open.
    if (gTunTap == nullptr || !gTunTap->IsOpen()) {
        app_print(MW_MASK_ERR, "WRITE failed\n");
        return 0;
    }
    uint8_t frame[APP_TUN_BUFF_SIZE];
    const uint32_t n = make_udp_pdu(gTunTap->MyMac(), src_ip, dst_ip, src_port, dst_port, data,
                                    length, ip_hdr_identifier, frame, sizeof(frame));
    // Advances for each frame built, even if the write then fails; after 65535 it wraps to 0.
    ip_hdr_identifier = static_cast<uint16_t>(ip_hdr_identifier + 1);
    app_print(APP_MASK_TUN, "%s] sport=%d dport=%d\n", __func__, src_port, dst_port);
    app_mix_print(APP_MASK_TUN, frame, static_cast<int>(n), "snd UDP");
    return write_frame(frame, n) ? n : 0;
}
