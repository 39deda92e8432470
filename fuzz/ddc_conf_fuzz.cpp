// config/ddc.conf: the input is the file, read by Ddc::ReadDdcConfigFile. Whatever it holds,
// app's address stays an IPv4 address in its buffer and its port a port.
#include <arpa/inet.h>
#include <string.h>

#include "ddc_task.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static FuzzMemFile file;
    file.Write(data, size);
    Ddc* ddc = Ddc::Instance();
    snprintf(ddc->app_peer_ip, sizeof(ddc->app_peer_ip), "%s", "127.0.0.1");
    ddc->app_peer_port = 50001;
    FUZZ_CHECK(ddc->ReadDdcConfigFile(file.path()) >= 0, "ddc_conf: the input cannot be read");
    const size_t n = strnlen(ddc->app_peer_ip, sizeof(ddc->app_peer_ip));
    FUZZ_CHECK(n < sizeof(ddc->app_peer_ip), "ddc_conf: app_ip fills its buffer unterminated");
    struct in_addr addr;
    FUZZ_CHECK(inet_pton(AF_INET, ddc->app_peer_ip, &addr) == 1, "ddc_conf: app_ip=%s kept",
               ddc->app_peer_ip);
    FUZZ_CHECK(ddc->app_peer_port >= 1 && ddc->app_peer_port <= 65535, "ddc_conf: app_port=%u kept",
               ddc->app_peer_port);
    return 0;
}
