// config/ddc.conf: the address and port of app ("app_ip=", "app_port=").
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

void Ddc::ReadDdcConfig() {
    std::string path = std::string(gExecPath) + "config/ddc.conf";
    ReadDdcConfigFile(path.c_str());
}

int Ddc::ReadDdcConfigFile(const char* path) {
    FILE* fp = fopen(path, "r");
    if (fp == nullptr) {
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
    if (const char* ip = strstr(line, "app_ip=")) {
        ip += strlen("app_ip=");
        struct in_addr addr;
        if (strlen(ip) >= sizeof(app_peer_ip) || inet_pton(AF_INET, ip, &addr) != 1) {
            mw_printf(DDC_RED "%s] app_ip=%.*s is no IPv4 address, %s kept\n" DDC_COLOR_END,
                      "ReadDdcConfig", 64, ip, app_peer_ip);
            return;
        }
        snprintf(app_peer_ip, sizeof(app_peer_ip), "%s", ip);
        return;
    }
    if (const char* p = strstr(line, "app_port=")) {
        p += strlen("app_port=");
        char* end = nullptr;
        errno = 0;
        unsigned long port = strtoul(p, &end, 10);
        if (end == p || *end != '\0' || errno != 0 || port < 1 || port > 65535 || *p == '-' ||
            *p == '+' || *p == ' ') {
            mw_printf(DDC_RED "%s] app_port=%.*s is no port (1~65535), %u kept\n" DDC_COLOR_END,
                      "ReadDdcConfig", 64, p, app_peer_port);
            return;
        }
        app_peer_port = static_cast<uint32_t>(port);
        mw_printf("app_peer_port=%d\n", app_peer_port);
    }
}
