// app's table of devices as its "app" dump prints it, read back by the roads that run app.
#pragma once

#include <stdint.h>
#include <stdlib.h>

#include <sstream>
#include <string>
#include <vector>

// A device's row: equipment id, C-RNTI, state and its data counts (indications from DDC,
// requests to DDC and their confirmations).
struct AppRow {
    uint32_t equip = 0;
    uint16_t rnti = 0;
    std::string state;
    int ind = 0, req = 0, cnf = 0;
};

// The rows of app's table in its dump.
inline std::vector<AppRow> app_rows(const std::string& dump) {
    std::vector<AppRow> rows;
    size_t at = 0;
    while ((at = dump.find("\t [", at)) != std::string::npos) {
        const size_t end = dump.find('\n', at);
        std::istringstream in(dump.substr(at + 3, end == std::string::npos ? end : end - at - 3));
        std::string idx, equip, rnti;
        int tier = 0;
        AppRow r;
        in >> idx >> equip >> rnti >> r.state >> tier >> r.ind >> r.req >> r.cnf;
        r.equip = static_cast<uint32_t>(strtoul(equip.c_str(), nullptr, 16));
        r.rnti = static_cast<uint16_t>(strtoul(rnti.c_str(), nullptr, 16));
        rows.push_back(r);
        at = end;
    }
    return rows;
}
