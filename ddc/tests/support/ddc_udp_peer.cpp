/*
 * Plays the far end of the UDP link: it builds frames, sends them from a loopback socket and reads
 * the answers back. A receive timeout bounds each wait, and an empty result stands for nothing
 * received.
 */
#include "ddc_udp_peer.h"

#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

Bytes frame_of(uint8_t cmd, const Bytes& payload, uint8_t seq) {
    Bytes f(payload.size() + DDC_FRAME_OVERHEAD);
    std::copy(payload.begin(), payload.end(), f.begin() + DDC_FRAME_HDR_LEN);
    // The payload is already in place here, because ddc_frame_write is given only its length and
    // works on the bytes in f.
    ddc_frame_write(f.data(), cmd, seq, static_cast<uint32_t>(payload.size()), true);
    return f;
}

namespace {

void set_timeout(int fd, int ms) {
    timeval tv = {ms / 1000, (ms % 1000) * 1000};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));
}

}  // namespace

UdpPeer::UdpPeer() {
    fd_ = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(kLoopback);
    // Port 0 lets the system pick a free port, which getsockname then reads back.
    bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof(a));
    socklen_t n = sizeof(a);
    getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &n);
    port_ = ntohs(a.sin_port);
    set_timeout(fd_, 2000);
}

UdpPeer::~UdpPeer() {
    close(fd_);
}

void UdpPeer::SendTo(uint16_t port, const Bytes& b) {
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(kLoopback);
    a.sin_port = htons(port);
    sendto(fd_, b.data(), b.size(), 0, reinterpret_cast<sockaddr*>(&a), sizeof(a));
}

Bytes UdpPeer::Recv(uint16_t* from_port) {
    Bytes b(65536);
    sockaddr_in a = {};
    socklen_t n = sizeof(a);
    ssize_t r = recvfrom(fd_, b.data(), b.size(), 0, reinterpret_cast<sockaddr*>(&a), &n);
    // A timeout returns -1 and becomes an empty vector; the sender's port then stays 0.
    b.resize(r > 0 ? static_cast<size_t>(r) : 0);
    if (from_port != nullptr)
        *from_port = ntohs(a.sin_port);
    return b;
}

bool UdpPeer::Quiet(int ms) {
    // Takes a datagram that does arrive. ms must be above 0, since a zero SO_RCVTIMEO waits
    // without limit.
    set_timeout(fd_, ms);
    Bytes b = Recv();
    set_timeout(fd_, 2000);
    return b.empty();
}

uint8_t UdpPeer::RecvFrame(Bytes* payload) {
    Bytes b = Recv();
    ddc_frame_t f;
    if (b.empty() || ddc_frame_decode(b.data(), static_cast<uint32_t>(b.size()), 65536, true, &f) !=
                         DDC_FRAME_OK)
        return 0;
    payload->assign(f.payload, f.payload + f.payload_len);
    return f.cmd;
}
