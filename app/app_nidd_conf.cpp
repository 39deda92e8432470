#include "app_nidd_conf.h"

#include <string.h>

#include <string>

#include "mw_conf_line.h"
#include "mw_conf_reader.h"
#include "mw_print.h"

#define APP_NIDD_RED "\033[1;31m"
#define APP_NIDD_END "\033[0m"

namespace {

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
    if (n.pool_num > 0xFFFF) {
        mw_printf(APP_NIDD_RED "%s] pool_num=%ld above 65535, the pool stays empty\n" APP_NIDD_END,
                  __func__, n.pool_num);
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

int app_read_nidd_conf(FILE* f, app_nidd_conf_t* c) {
    static const char* const keys[] = {
        "proxy_ip=", "netmask_bit=", "pool_num=", "dev_port=", "as_ip=", "as_port="};
    // A whole line at a time: a line holding a NUL byte, or longer than a line may be, is
    // skipped with a line of the reader's, so nothing behind a NUL passes for the value's end.
    // A value refused is said with the file and the line, and the setting keeps what it held.
    MwConfReader reader(f, APP_NIDD_CONF_PATH, 256);
    std::string text;
    nidd_numbers_t said;
    while (reader.Next(&text)) {
        const char* line = text.c_str();
        for (int k = 0; k < 6; k++) {
            if (strstr(line, keys[k]) == nullptr)
                continue;
            long long v = 0;
            uint32_t ip = 0;
            std::string word;
            switch (k) {
                case 0:
                    if (reader.Ipv4(line, keys[k], &word, &ip) != MwConfReader::kTaken)
                        break;
                    snprintf(c->tun_ip, sizeof(c->tun_ip), "%s", word.c_str());
                    c->u_tun_ip = ip;
                    mw_printf("tun_ip=%s\n", c->tun_ip);
                    break;
                case 1:
                    // The range is held against the address in check_nidd_numbers.
                    if (reader.Number(line, keys[k], -0x7FFFFFFFL, 0x7FFFFFFFL, &v) !=
                        MwConfReader::kTaken)
                        break;
                    said.netmask_said = true;
                    said.netmask_bit = static_cast<long>(v);
                    c->netmask_bit = static_cast<uint8_t>(v);
                    mw_printf("netmask_bit=%ld\n", said.netmask_bit);
                    break;
                case 2:
                    if (reader.Number(line, keys[k], -0x7FFFFFFFL, 0x7FFFFFFFL, &v) !=
                        MwConfReader::kTaken)
                        break;
                    said.pool_said = true;
                    said.pool_num = static_cast<long>(v);
                    mw_printf("pool_num=%ld\n", said.pool_num);
                    break;
                case 3:
                    if (reader.Number(line, keys[k], 1, 0xFFFF, &v) != MwConfReader::kTaken)
                        break;
                    c->dev_port = static_cast<uint16_t>(v);
                    mw_printf("dev_port=%d\n", c->dev_port);
                    break;
                case 4:
                    if (reader.Ipv4(line, keys[k], &word, &ip) != MwConfReader::kTaken)
                        break;
                    c->as_ip = ip;
                    mw_printf("as_ip=%d.%d.%d.%d\n", IP4(c->as_ip));
                    break;
                default:
                    if (reader.Number(line, keys[k], 1, 0xFFFF, &v) != MwConfReader::kTaken)
                        break;
                    c->as_port = static_cast<uint16_t>(v);
                    mw_printf("as_port=%d\n", c->as_port);
                    break;
            }
            break;
        }
    }
    check_nidd_numbers(c, said);
    return reader.Refused();
}
