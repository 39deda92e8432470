#include "app_nidd_conf.h"

#include <arpa/inet.h>
#include <stdlib.h>
#include <string.h>

#include "mw_print.h"

#define APP_NIDD_RED "\033[1;31m"
#define APP_NIDD_END "\033[0m"

namespace {

uint32_t host_ip(const char* text) {
    in_addr a;
    return inet_pton(AF_INET, text, &a) == 1 ? ntohl(a.s_addr) : 0;
}

#define IP4(a) (a) >> 24, ((a) >> 16) & 0xFF, ((a) >> 8) & 0xFF, (a)&0xFF

// What the file said of the prefix length and the pool, as written.
struct nidd_numbers_t {
    bool netmask_said = false;
    bool pool_said = false;
    long netmask_bit = 0;
    long pool_num = 0;
};

// A prefix length of 1 to 30 leaves room for the interface, a device and the broadcast address;
// the pool lies behind the interface's address and ends before the broadcast address. A value
// that breaks this is said, and the settings fall back to those of a missing file: no address
// on tun1 for a bad prefix length, an empty pool for a bad pool size.
void check_nidd_numbers(app_nidd_conf_t* c, const nidd_numbers_t& n) {
    if ((c->u_tun_ip != 0 || n.netmask_said) && (n.netmask_bit < 1 || n.netmask_bit > 30)) {
        mw_printf(APP_NIDD_RED
                  "%s] netmask_bit=%ld: a prefix length is 1 to 30, tun1 gets no "
                  "address and the pool stays empty\n" APP_NIDD_END,
                  __func__, n.netmask_bit);
        c->tun_ip[0] = '\0';
        c->u_tun_ip = 0;
        c->netmask_bit = 0;
        c->num_of_ip_pool = 0;
        return;
    }
    if (!n.pool_said || n.pool_num == 0)
        return;
    c->num_of_ip_pool = 0;
    if (n.pool_num < 0) {
        mw_printf(APP_NIDD_RED "%s] pool_num=%ld below 0, the pool stays empty\n" APP_NIDD_END,
                  __func__, n.pool_num);
        return;
    }
    if (c->u_tun_ip == 0) {
        mw_printf(APP_NIDD_RED
                  "%s] pool_num=%ld without proxy_ip, the pool stays empty\n" APP_NIDD_END,
                  __func__, n.pool_num);
        return;
    }
    const uint32_t host_mask = 0xFFFFFFFFu >> n.netmask_bit;
    const uint32_t broadcast = c->u_tun_ip | host_mask;
    const uint32_t room = broadcast > c->u_tun_ip ? broadcast - c->u_tun_ip - 1 : 0;
    if (static_cast<unsigned long>(n.pool_num) > room) {
        mw_printf(APP_NIDD_RED
                  "%s] pool_num=%ld runs past the broadcast address %d.%d.%d.%d (at "
                  "most %u behind %s), the pool stays empty\n" APP_NIDD_END,
                  __func__, n.pool_num, IP4(broadcast), room, c->tun_ip);
        return;
    }
    c->num_of_ip_pool = static_cast<uint16_t>(n.pool_num);
}

}  // namespace

void app_nidd_conf_defaults(app_nidd_conf_t* c) {
    memset(c, 0, sizeof(*c));
    c->dev_port = 5683;
    c->as_ip = (192u << 24) | (168u << 16) | (25u << 8) | 1u;
    c->as_port = 20000;
}

void app_read_nidd_conf(FILE* f, app_nidd_conf_t* c) {
    static const char* const keys[] = {
        "proxy_ip=", "netmask_bit=", "pool_num=", "dev_port=", "as_ip=", "as_port="};
    char line[256];
    nidd_numbers_t said;
    while (fgets(line, sizeof(line), f) != nullptr) {
        if (strchr(line, '#') != nullptr)
            continue;
        const size_t n = strlen(line);
        if (n > 0 && line[n - 1] == '\n')
            line[n - 1] = '\0';
        for (int k = 0; k < 6; k++) {
            const char* at = strstr(line, keys[k]);
            if (at == nullptr)
                continue;
            const char* v = at + strlen(keys[k]);
            switch (k) {
                case 0:
                    snprintf(c->tun_ip, sizeof(c->tun_ip), "%.15s", v);
                    c->u_tun_ip = host_ip(c->tun_ip);
                    mw_printf("tun_ip=%s\n", c->tun_ip);
                    break;
                case 1:
                    said.netmask_said = true;
                    said.netmask_bit = strtol(v, nullptr, 10);
                    c->netmask_bit = static_cast<uint8_t>(said.netmask_bit);
                    mw_printf("netmask_bit=%d\n", c->netmask_bit);
                    break;
                case 2:
                    said.pool_said = true;
                    said.pool_num = strtol(v, nullptr, 10);
                    c->num_of_ip_pool = static_cast<uint16_t>(said.pool_num);
                    mw_printf("pool_num=%d\n", c->num_of_ip_pool);
                    break;
                case 3:
                    c->dev_port = static_cast<uint16_t>(atoi(v));
                    mw_printf("dev_port=%d\n", c->dev_port);
                    break;
                case 4:
                    c->as_ip = host_ip(v);
                    mw_printf("as_ip=%d.%d.%d.%d\n", c->as_ip >> 24, (c->as_ip >> 16) & 0xFF,
                              (c->as_ip >> 8) & 0xFF, c->as_ip & 0xFF);
                    break;
                default:
                    c->as_port = static_cast<uint16_t>(atoi(v));
                    mw_printf("as_port=%d\n", c->as_port);
                    break;
            }
            break;
        }
    }
    check_nidd_numbers(c, said);
}
