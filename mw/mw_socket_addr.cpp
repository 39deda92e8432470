// MwSocketAddr: descriptor and IPv4 address of one socket end.
#include "mw_socket_addr.h"

#include <arpa/inet.h>
#include <string.h>

MwSocketAddr::MwSocketAddr() : _prev(nullptr), _handle(-1) {
    memset(&_sockaddr, 0, sizeof(_sockaddr));
    _sockaddr.sin_family = AF_INET;
}

int MwSocketAddr::SetIP(const char* text) {
    in_addr a;
    // inet_aton takes the classic numbers-and-dots forms, so "0" means INADDR_ANY.
    if (text == nullptr || inet_aton(text, &a) == 0)
        return -1;
    _sockaddr.sin_addr = a;
    return 0;
}

void MwSocketAddr::SetIP(uint32_t address) {
    _sockaddr.sin_addr.s_addr = address;
}

void MwSocketAddr::SetPort(uint16_t port) {
    _sockaddr.sin_port = htons(port);
}
