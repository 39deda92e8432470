#include "app_nidd_conf.h"

#include <arpa/inet.h>
#include <stdlib.h>
#include <string.h>

#include "mw_print.h"

namespace {

uint32_t host_ip(const char* text) {
    in_addr a;
    return inet_pton(AF_INET, text, &a) == 1 ? ntohl(a.s_addr) : 0;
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
                    c->netmask_bit = static_cast<uint8_t>(atoi(v));
                    mw_printf("netmask_bit=%d\n", c->netmask_bit);
                    break;
                case 2:
                    c->num_of_ip_pool = static_cast<uint16_t>(atoi(v));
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
}
