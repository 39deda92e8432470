// MwSocketAddr: one end of a socket: its descriptor and its IPv4 socket address.
#pragma once

#include <netinet/in.h>
#include <stdint.h>

#include <atomic>

class MwSocketAddr {
public:
    MwSocketAddr();

    // Dotted text ("0" stands for every local address). -1 when the text is no IPv4 address;
    // the address is then left as it was.
    int SetIP(const char* text);
    // An address already in network byte order.
    void SetIP(uint32_t address);
    // Port in host byte order (stored in network order).
    void SetPort(uint16_t port);

    sockaddr_in& SockAddr() { return _sockaddr; }
    const sockaddr_in& SockAddr() const { return _sockaddr; }
    int Handle() const { return _handle.load(); }
    void Handle(int handle) { _handle = handle; }

    MwSocketAddr* _prev;  // link of a session list; unused by the UDP form
    // Socket descriptor; -1 while closed. Set by the opening thread and read by senders in others.
    std::atomic<int32_t> _handle;
    sockaddr_in _sockaddr;
};
