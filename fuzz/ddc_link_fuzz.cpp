// DDC's end of the UDP link: datagrams from app and from strangers into the socket's
// reassembly, the frames' commands handed to the DDC task and served there (the socket is not
// bound: answers are refused and released). A stranger never gets a master-only command into the
// DDC queue, the reassembly never holds more than its buffer, and the pools are whole again once
// the task is released.
//
// Input: a sequence of [selector][length: 2 bytes][length bytes of datagram]. Selector bits 0-1:
// the sender (0-1 app, 2 a stranger address, 3 app's address from another port), bit 2: serve the
// DDC queue after this datagram, bit 3: a timer tick.

#include "ddc_msg.h"
#include "ddc_socket.h"
#include "ddc_task.h"
#include "fuzz_support.h"
#include "mw_mutex.h"
#include "mw_timer.h"

namespace {

constexpr uint32_t kLoopback = 0x7F000001;
constexpr uint32_t kStranger = 0x7F000002;
constexpr uint16_t kAppPort = 40999;

bool master_only(uint16_t id) {
    switch (id) {
        case APP_DDC_DATA_REQ:
        case APP_DDC_DEREG_RSP:
        case APP_DDC_REG_RSP:
        case APP_DDC_CA_SETUP_RSP:
        case APP_DDC_ECHO_RSP:
        case APP_DDC_RELEASE_REQ:
        case APP_DDC_GET_PARAM_REQ:
            return true;
        default:
            return false;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzReader in(data, size);
    const FuzzPoolCounts start = FuzzPoolCounts::Now();
    {
        FuzzRecordingTask pdcp, rrc;
        MwMutex phy_mutex;
        Ddc* ddc = Ddc::Instance();
        ddc->app_peer_port = kAppPort;
        DdcPorts ports;
        ports.pdcp_task = &pdcp;
        ports.rrc_task = &rrc;
        ports.phy_mutex = &phy_mutex;
        ddc->SetPorts(ports);
        // The task owns its socket, released with it. It is not bound: what DDC answers is
        // refused by the socket, logged and released.
        DdcSocket* sock = DdcSocket::Instance();
        sock->SetPeer("127.0.0.1", kAppPort);
        while (in.remaining() > 0) {
            const uint8_t sel = in.u8();
            const uint16_t len = in.u16();
            const std::vector<uint8_t> dgram = in.bytes(len % 4096);
            const bool stranger = (sel & 3) >= 2;
            const uint32_t ip = (sel & 3) == 2 ? kStranger : kLoopback;
            const uint16_t port = (sel & 3) == 3 ? kAppPort + 1 : kAppPort;
            const uint32_t queued = ddc->GetQueue()->message_count();
            if (!dgram.empty())
                sock->recv_proc(dgram.data(), static_cast<uint32_t>(dgram.size()), ip, port);
            FUZZ_CHECK(sock->rcv_buff_total_leng <= DDC_SOCKET_RCV_BUFF_SIZE,
                       "ddc_link: %u bytes held", sock->rcv_buff_total_leng);
            if (stranger && ddc->GetQueue()->message_count() > queued) {
                // The newest block is the one this datagram made.
                std::vector<MwMsgBlock*> q;
                MwMsgBlock* m = nullptr;
                while (ddc->Getq(m) >= 0 && m != nullptr) {
                    q.push_back(m);
                    m = nullptr;
                }
                FUZZ_CHECK(!master_only(q.back()->GetMsgID()),
                           "ddc_link: a stranger's command 0x%x reached the DDC task",
                           q.back()->GetMsgID());
                for (MwMsgBlock* b : q)
                    ddc->Put(b);
            }
            if (sel & 4) {
                while (ddc->Service() == 0) {
                }
            }
            if (sel & 8)
                MwTimer::Instance()->Tick();
            pdcp.Drain();
            rrc.Drain();
        }
        while (ddc->Service() == 0) {
        }
        Ddc::ReleaseInstance();
        pdcp.Drain();
        rrc.Drain();
        // Expiries of timers that were stopped while due.
        for (int i = 0; i < 2; i++)
            MwTimer::Instance()->Tick();
    }
    fuzz_expect_pools(start, "ddc_link");
    return 0;
}
