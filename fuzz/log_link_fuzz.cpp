// The UDP log link's receive side: datagrams from the configured peer address (two ports) and
// from a stranger, with idle ticks between them, into DdcLog::OnRecvData. A command line runs
// only while the link is connected and only when the datagram came from the connected peer; a
// stranger never connects or takes the peer's place, and the line a command gets is a C string
// inside the link's buffer.
//
// Input: a sequence of [selector][length: 2 bytes][length bytes of datagram]. Selector bits 0-1:
// the sender (0-1 the peer's port A, 2 its port B, 3 a stranger address), bit 2: an idle tick
// after it.
#include <arpa/inet.h>
#include <string.h>

#include <vector>

#include "ddc_log.h"
#include "fuzz_support.h"
#include "mw_init.h"
#include "mw_shell.h"

namespace {

const DdcLog* g_link = nullptr;
const sockaddr_in* g_sender = nullptr;
int g_ran = 0;

void probe(void*, int argc, char** argv) {
    FUZZ_CHECK(g_link != nullptr && g_sender != nullptr, "log_link: a command outside a datagram");
    FUZZ_CHECK(g_link->m_bConnect == 1, "log_link: a command ran while not connected");
    FUZZ_CHECK(g_link->m_sockDstAddr.sin_addr.s_addr == g_sender->sin_addr.s_addr &&
                   g_link->m_sockDstAddr.sin_port == g_sender->sin_port,
               "log_link: a command from another sender than the connected peer");
    for (int i = 0; i < argc; i++)
        FUZZ_CHECK(strnlen(argv[i], MW_CMD_ARG_SIZE) < MW_CMD_ARG_SIZE,
                   "log_link: argument %d not terminated", i);
    g_ran++;
}

sockaddr_in addr_of(uint32_t ip, uint16_t port) {
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(ip);
    a.sin_port = htons(port);
    return a;
}

}  // namespace

void fuzz_target_init() {
    MwInit::Instance();
    MwShell::Instance()->RegisterCommand(nullptr, probe, "fz", "probe");
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzReader in(data, size);
    const sockaddr_in senders[] = {addr_of(0x7F000001, 41000), addr_of(0x7F000001, 41000),
                                   addr_of(0x7F000001, 41001), addr_of(0x7F000002, 41000)};
    DdcLog link;  // not bound: what it sends is refused by the closed socket
    FUZZ_CHECK(link.SetPeerIp("127.0.0.1") == 0, "log_link: peer address refused");
    g_link = &link;
    while (in.remaining() > 0) {
        const uint8_t sel = in.u8();
        const uint16_t len = in.u16();
        std::vector<uint8_t> dgram = in.bytes(len % (LOG_RECV_MAX + 1));
        const sockaddr_in& from = senders[sel & 3];
        const bool was_connected = link.m_bConnect == 1;
        const sockaddr_in peer_before = link.m_sockDstAddr;
        // The receive loop hands one byte more than it read, for the line's end.
        dgram.push_back(0);
        sockaddr_in sender = from;
        g_sender = &sender;
        link.OnRecvData(dgram.data(), static_cast<int>(dgram.size()) - 1, &sender);
        g_sender = nullptr;
        if ((sel & 3) == 3) {
            FUZZ_CHECK(link.m_bConnect == (was_connected ? 1u : 0u),
                       "log_link: a stranger changed the connection");
            FUZZ_CHECK(!was_connected ||
                           memcmp(&peer_before, &link.m_sockDstAddr, sizeof(peer_before)) == 0,
                       "log_link: a stranger took the peer's place");
        }
        if (sel & 4)
            link.OnTimeout();
    }
    g_link = nullptr;
    return 0;
}
