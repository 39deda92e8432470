/*
 * Runs the DDC socket against a test peer on the loopback and feeds it datagrams, raw or framed.
 * Blocks taken from the DDC queue belong to the caller, who hands them back through ReleaseAll
 * before the fixture compares pool counts.
 */
#include "ddc_link_test.h"

#include <unistd.h>

void DdcLinkTest::SetUp() {
    DdcTest::SetUp();
    ddc_->app_peer_port = app_.Port();
    sock_ = DdcSocket::Instance();
    sock_->Create(0, "127.0.0.1", app_.Port());
    // The bound port is polled in 1 ms steps, since it may still be 0 after Create returns.
    for (int i = 0; i < 2000 && sock_->BoundPort() == 0; i++)
        usleep(1000);
    ASSERT_NE(sock_->BoundPort(), 0);
}

std::vector<MwMsgBlock*> DdcLinkTest::Queued() {
    std::vector<MwMsgBlock*> v;
    MwMsgBlock* m = nullptr;
    while (ddc_->Getq(m) >= 0 && m != nullptr)
        v.push_back(m);
    return v;
}

std::vector<MwMsgBlock*> DdcLinkTest::WaitQueued(uint32_t n) {
    for (int i = 0; i < 2000 && ddc_->GetQueue()->message_count() < n; i++)
        usleep(1000);
    return Queued();
}

void DdcLinkTest::ReleaseAll(std::vector<MwMsgBlock*>& v) {
    for (MwMsgBlock* m : v)
        m->Release();
    v.clear();
}

void DdcLinkTest::FromApp(const Bytes& b) {
    sock_->recv_proc(b.data(), static_cast<uint32_t>(b.size()), kLoopback, app_.Port());
}

void DdcLinkTest::From(uint16_t port, uint8_t cmd, const Bytes& payload) {
    // seq_ is 8 bits wide, so 255 is followed by 0.
    const Bytes f = frame_of(cmd, payload, seq_++);
    sock_->recv_proc(f.data(), static_cast<uint32_t>(f.size()), kLoopback, port);
    ServeAll();
}
