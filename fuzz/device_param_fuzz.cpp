// The device parameter texts: the lines of config/device.conf and the console's "spa key value",
// over the factory record. Whatever the lines leave, the report fits its buffer and the file
// text written from the record reads back into the same record (but size_pre and relay_master,
// which the file does not carry, and the reserved words).
#include <stddef.h>
#include <string.h>

#include <sstream>
#include <string>

#include "device_param_text.h"
#include "fuzz_support.h"
#include "kesa_device_param.h"

namespace {

constexpr size_t kShowBuf = 4096;

void read_text(Kesa_device_param_t* p, const std::string& text) {
    std::istringstream lines(text);
    std::string line, why;
    while (std::getline(lines, line)) {
        if (line.find('#') != std::string::npos)
            continue;
        line += '\n';
        Kesa_device_param_t before = *p;
        const DeviceParamLine r = device_param_read_line(p, line.c_str(), &why);
        FUZZ_CHECK(r == DEVICE_PARAM_LINE_NO_KEY || r == DEVICE_PARAM_LINE_TAKEN ||
                       r == DEVICE_PARAM_LINE_BAD,
                   "device_param: line result %d", r);
        if (r != DEVICE_PARAM_LINE_TAKEN)
            FUZZ_CHECK(memcmp(&before, p, sizeof(before)) == 0,
                       "device_param: a line not taken changed the record");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    Kesa_device_param_t p;
    memset(&p, 0, sizeof(p));
    device_param_set_factory(&p);
    // NUL bytes end a C line: the reader sees what a file line read with fgets gives.
    read_text(&p, text.substr(0, text.find('\0')));

    // The console's "spa": the first two words of every line.
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream words(line);
        std::string key, value, confirmation;
        if (!(words >> key >> value))
            continue;
        Kesa_device_param_t before = p;
        if (device_param_set(&p, key.c_str(), value.c_str(), &confirmation) !=
            DEVICE_PARAM_LINE_TAKEN)
            FUZZ_CHECK(memcmp(&before, &p, sizeof(p)) == 0,
                       "device_param: an unknown key or a refused value changed the record");
    }

    char report[kShowBuf];
    const int n = device_param_show_text(p, report, sizeof(report));
    FUZZ_CHECK(n >= 0 && static_cast<size_t>(n) < sizeof(report),
               "device_param: a report of %d bytes does not fit %zu", n, sizeof(report));
    FUZZ_CHECK(strlen(report) == static_cast<size_t>(n), "device_param: report length");

    Kesa_device_param_t back;
    memset(&back, 0, sizeof(back));
    device_param_set_factory(&back);
    read_text(&back, device_param_file_text(p));
    back.size_pre = p.size_pre;
    back.relay_master = p.relay_master;
    memcpy(back.rsvd, p.rsvd, sizeof(p.rsvd));
    FUZZ_CHECK(memcmp(&back, &p, sizeof(p)) == 0,
               "device_param: the file text does not read back into the record");
    return 0;
}
