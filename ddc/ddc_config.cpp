// config/ddc.conf: the address and port of app ("app_ip=", "app_port=") and the one address and
// port the UDP log link accepts its viewer from ("log_peer_ip=", "log_peer_port=").
#include <arpa/inet.h>
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "ddc_print.h"
#include "ddc_task.h"
#include "mw_conf_line.h"
#include "mw_hooks.h"

namespace {

// A line holding key: its value, when it is one dotted IPv4 address, becomes dst; any other
// value keeps dst with a line. False when the line does not hold key.
bool take_ipv4(const char* line, const char* key, char (&dst)[16]) {
    const char* ip = strstr(line, key);
    if (ip == nullptr)
        return false;
    ip += strlen(key);
    struct in_addr addr;
    if (strlen(ip) >= sizeof(dst) || inet_pton(AF_INET, ip, &addr) != 1) {
        mw_printf(DDC_RED "%s] %s%.*s is no IPv4 address, %s kept\n" DDC_COLOR_END, "ReadDdcConfig",
                  key, 64, ip, dst);
        return true;
    }
    snprintf(dst, sizeof(dst), "%s", ip);
    return true;
}

// A line holding key: its value, when it is a whole decimal port (1~65535), becomes *dst and
// true is returned; any other value keeps *dst with a line.
bool take_port(const char* line, const char* key, uint32_t* dst) {
    const char* p = strstr(line, key);
    if (p == nullptr)
        return false;
    p += strlen(key);
    char* end = nullptr;
    errno = 0;
    unsigned long port = strtoul(p, &end, 10);
    if (end == p || *end != '\0' || errno != 0 || port < 1 || port > 65535 || *p == '-' ||
        *p == '+' || *p == ' ') {
        mw_printf(DDC_RED "%s] %s%.*s is no port (1~65535), %u kept\n" DDC_COLOR_END,
                  "ReadDdcConfig", key, 64, p, *dst);
        return false;
    }
    *dst = static_cast<uint32_t>(port);
    return true;
}

}  // namespace

void Ddc::ReadDdcConfig() {
    std::string path = std::string(gExecPath) + "config/ddc.conf";
    ReadDdcConfigFile(path.c_str());
}

int Ddc::ReadDdcConfigFile(const char* path) {
    FILE* fp = mw_conf_open(path);
    if (fp == nullptr) {
        if (!mw_conf_missing_told(path))
            mw_printf(DDC_RED "%s] ERR] file open error=%s\n" DDC_COLOR_END, "ReadDdcConfig", path);
        return -1;
    }
    // A line of at most 255 characters and its line end; a longer one is skipped whole.
    MwConfLineReader reader(fp, path, '#', 257);
    std::string line;
    while (reader.Next(&line)) {
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
            line.pop_back();
        ApplyDdcConfigLine(line.c_str());
    }
    fclose(fp);
    return 0;
}

void Ddc::ApplyDdcConfigLine(const char* line) {
    if (take_ipv4(line, "log_peer_ip=", log_peer_ip))
        return;
    if (take_ipv4(line, "app_ip=", app_peer_ip))
        return;
    if (take_port(line, "log_peer_port=", &log_peer_port))
        return;
    if (take_port(line, "app_port=", &app_peer_port))
        mw_printf("app_peer_port=%d\n", app_peer_port);
}
