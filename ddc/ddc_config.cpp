// config/ddc.conf: the address and port of app ("app_ip=", "app_port=") and the one address and
// port the UDP log link accepts its viewer from ("log_peer_ip=", "log_peer_port=").
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "ddc_print.h"
#include "ddc_task.h"
#include "mw_conf_line.h"
#include "mw_conf_reader.h"
#include "mw_hooks.h"

namespace {

// A line holding key: its value, when it is one dotted IPv4 address, becomes dst; any other
// value is refused with the reader's line and dst is kept.
void take_ipv4(MwConfReader& reader, const char* line, const char* key, char (&dst)[16]) {
    std::string text;
    if (reader.Ipv4(line, key, &text, nullptr) == MwConfReader::kTaken)
        snprintf(dst, sizeof(dst), "%s", text.c_str());
}

// A line holding key: its value, when it is a whole decimal port (1 to 65535), becomes *dst and
// true is returned; any other value is refused with the reader's line and *dst is kept.
bool take_port(MwConfReader& reader, const char* line, const char* key, uint32_t* dst) {
    long long port = 0;
    if (reader.Number(line, key, 1, 65535, &port) != MwConfReader::kTaken)
        return false;
    *dst = static_cast<uint32_t>(port);
    return true;
}

}  // namespace

int Ddc::ReadDdcConfig() {
    std::string path = std::string(gExecPath) + "config/ddc.conf";
    return ReadDdcConfigFile(path.c_str());
}

int Ddc::ReadDdcConfigFile(const char* path) {
    m_config_read = true;
    FILE* fp = mw_conf_open(path);
    if (fp == nullptr) {
        if (!mw_conf_missing_told(path))
            mw_printf(DDC_RED "%s] ERR] file open error=%s\n" DDC_COLOR_END, "ReadDdcConfig", path);
        return -1;
    }
    // A line of at most 255 characters and its line end; a longer one is skipped whole.
    MwConfReader reader(fp, path, 257);
    std::string line;
    while (reader.Next(&line)) {
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
            line.pop_back();
        ApplyDdcConfigLine(reader, line.c_str());
    }
    fclose(fp);
    return reader.Refused();
}

void Ddc::ApplyDdcConfigLine(MwConfReader& reader, const char* line) {
    // One key a line, the first of this order found.
    if (strstr(line, "log_peer_ip=") != nullptr) {
        take_ipv4(reader, line, "log_peer_ip=", log_peer_ip);
        return;
    }
    if (strstr(line, "app_ip=") != nullptr) {
        take_ipv4(reader, line, "app_ip=", app_peer_ip);
        return;
    }
    if (strstr(line, "log_peer_port=") != nullptr) {
        take_port(reader, line, "log_peer_port=", &log_peer_port);
        return;
    }
    if (take_port(reader, line, "app_port=", &app_peer_port))
        mw_printf("app_peer_port=%d\n", app_peer_port);
}
