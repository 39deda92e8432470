// A UDP socket on the loopback for the DDC tests: the test's app, a service application or a
// stranger; and frames built and read the way app does.
#pragma once

#include <stdint.h>

#include <vector>

#include "ddc_frame.h"

typedef std::vector<uint8_t> Bytes;

const uint32_t kLoopback = 0x7F000001;

// A checked frame of cmd around payload.
Bytes frame_of(uint8_t cmd, const Bytes& payload, uint8_t seq = 0);

class UdpPeer {
public:
    UdpPeer();
    ~UdpPeer();
    UdpPeer(const UdpPeer&) = delete;
    UdpPeer& operator=(const UdpPeer&) = delete;
    uint16_t Port() const { return port_; }
    int Fd() const { return fd_; }
    void SendTo(uint16_t port, const Bytes& b);
    // The next datagram (empty after 2 s), with its sender's port.
    Bytes Recv(uint16_t* from_port = nullptr);
    // Whether no datagram arrives within ms.
    bool Quiet(int ms);
    // The next datagram as a checked frame: its command (0 when none came or it did not
    // decode) and its payload in *payload.
    uint8_t RecvFrame(Bytes* payload);

private:
    int fd_ = -1;
    uint16_t port_ = 0;
};
