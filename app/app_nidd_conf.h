// config/nidd.conf: the TAP interface's address, prefix length and NIDD pool size, and the
// device port and application server of the non-IP data sessions.
#pragma once

#include <stdint.h>
#include <stdio.h>

#define APP_NIDD_CONF_PATH "config/nidd.conf"

struct app_nidd_conf_t {
    char tun_ip[16];    // "proxy_ip=", empty when absent
    uint32_t u_tun_ip;  // host order, 0 when absent
    uint8_t netmask_bit;
    uint16_t num_of_ip_pool;
    uint16_t dev_port;  // 5683 when absent
    uint32_t as_ip;     // host order, 192.168.25.1 when absent
    uint16_t as_port;   // 20000 when absent
};

// The defaults of a missing file or key.
void app_nidd_conf_defaults(app_nidd_conf_t* c);
// Reads the lines of f over c: a line holding '#' is skipped, the first key found anywhere in a
// line takes the word behind it, a later line overrides an earlier one. A number is taken whole
// (ports 1 to 65535) and an address as whole dotted IPv4 text, or refused with a red line that
// names the file, the line, key and value, the setting keeping what it held. A prefix length other
// than 1 to 30 (with an address given) leaves tun1 without address and the pool empty; a pool
// size below 0, without an address or running past the broadcast address leaves the pool empty;
// each with a red line.
// The number of values refused: app's start ends on any.
int app_read_nidd_conf(FILE* f, app_nidd_conf_t* c);
