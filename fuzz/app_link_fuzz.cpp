// app's end of the UDP link: datagrams from DDC's address and port and from strangers into the
// socket's receive callback, the frames' commands put to the App task and served there (the
// socket is not bound: what app answers is refused and released; the device files go into the
// working directory, which tools/fuzz.sh makes for each target). A stranger's datagram changes
// neither the reassembly nor the App queue, the reassembly never holds more than its buffer, and
// the pools are whole again once the task is released.
//
// Input: a sequence of [selector][length: 2 bytes][length bytes of datagram]. Selector bits 0-1:
// the sender (0-1 DDC, 2 a stranger address, 3 DDC's address from another port), bit 2: serve
// the App queue after this datagram, bit 3: a timer tick.
#include <arpa/inet.h>
#include <string.h>

#include <vector>

#include "app.h"
#include "app_socket.h"
#include "fuzz_support.h"
#include "mw_block_pool.h"
#include "mw_init.h"
#include "mw_socket.h"
#include "mw_timer.h"

namespace {

constexpr uint32_t kLoopback = 0x7F000001;
constexpr uint32_t kStranger = 0x7F000002;
constexpr uint16_t kDdcPort = 50000;

void deliver(const std::vector<uint8_t>& dgram, uint32_t ip, uint16_t port) {
    MwMsgBlock* mblk = MwMsgBlockPool::Instance()->Assign(
        __func__, __LINE__, MDB_ALLOC, static_cast<int32_t>(dgram.size()) + 4, true);
    FUZZ_CHECK(mblk != nullptr, "app_link: no block");
    if (!dgram.empty())
        memcpy(mblk->wr_ptr(), dgram.data(), dgram.size());
    mblk->wr_ptr(static_cast<int32_t>(dgram.size()));
    void* p = mblk->AllocParam(MW_SOCKET_PARAM_SIZE, __func__, __LINE__);
    FUZZ_CHECK(p != nullptr, "app_link: no record");
    sockaddr_in from = {};
    from.sin_family = AF_INET;
    from.sin_addr.s_addr = htonl(ip);
    from.sin_port = htons(port);
    memcpy(p, &from, sizeof(from));
    // The callback releases the block.
    AppSocket::recv(mblk);
}

}  // namespace

void fuzz_target_init() {
    MwInit::Instance();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzReader in(data, size);
    const FuzzPoolCounts start = FuzzPoolCounts::Now();
    {
        App* app = App::Instance();
        AppSocket* sock = AppSocket::Instance();
        sock->m_upeer_ip = kLoopback;
        sock->m_peer_port = kDdcPort;
        snprintf(sock->m_str_peer_ip, sizeof(sock->m_str_peer_ip), "127.0.0.1");
        sock->rcv_buff_total_leng = 0;
        while (in.remaining() > 0) {
            const uint8_t sel = in.u8();
            const uint16_t len = in.u16();
            const std::vector<uint8_t> dgram = in.bytes(len % 4096);
            const uint32_t ip = (sel & 3) == 2 ? kStranger : kLoopback;
            const uint16_t port = (sel & 3) == 3 ? kDdcPort + 1 : kDdcPort;
            const uint32_t held = sock->rcv_buff_total_leng;
            const uint32_t queued = app->GetQueue()->message_count();
            deliver(dgram, ip, port);
            FUZZ_CHECK(sock->rcv_buff_total_leng <= APP_SOCKET_RCV_BUFF_SIZE,
                       "app_link: %u bytes held", sock->rcv_buff_total_leng);
            if ((sel & 3) >= 2) {
                FUZZ_CHECK(sock->rcv_buff_total_leng == held,
                           "app_link: a stranger's datagram reached the reassembly");
                FUZZ_CHECK(app->GetQueue()->message_count() == queued,
                           "app_link: a stranger's datagram reached the App task");
            }
            if (sel & 4) {
                while (app->Service() == 0) {
                }
            }
            if (sel & 8)
                MwTimer::Instance()->Tick();
        }
        while (app->Service() == 0) {
        }
        AppSocket::ReleaseInstance();
        App::ReleaseInstance();
        for (int i = 0; i < 2; i++)
            MwTimer::Instance()->Tick();
    }
    fuzz_expect_pools(start, "app_link");
    return 0;
}
