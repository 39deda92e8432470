// The DDC task with its socket task bound on the loopback (a port the system picks) and a test
// app at app's configured address.
#pragma once

#include <vector>

#include "ddc_socket.h"
#include "ddc_test_support.h"
#include "ddc_udp_peer.h"

class DdcLinkTest : public DdcTest {
protected:
    void SetUp() override;
    // Every message the socket put into the DDC queue so far.
    std::vector<MwMsgBlock*> Queued();
    // Waits (at most 2 s) for n messages in the DDC queue, then takes them all.
    std::vector<MwMsgBlock*> WaitQueued(uint32_t n);
    static void ReleaseAll(std::vector<MwMsgBlock*>& v);
    // A datagram of app's, straight into the reassembly.
    void FromApp(const Bytes& b);
    // One frame from the loopback's port, carried out by the DDC task.
    void From(uint16_t port, uint8_t cmd, const Bytes& payload);

    UdpPeer app_;
    DdcSocket* sock_ = nullptr;
    uint8_t seq_ = 0;
};
