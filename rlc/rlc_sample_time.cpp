#include "rlc_sample_time.h"

#include <stdio.h>

#include "rlc.h"

uint32_t pack_rlc_sample_time(uint32_t hframe, uint32_t frame, uint32_t subframe, uint32_t sample) {
    return (hframe << 30) + (frame << 20) + (subframe << 16) + sample;
}

uint32_t phy_sample_time() {
    Rlc* rlc = gRlc;
    if (rlc == nullptr || rlc->ports().sample_time == nullptr)
        return 0;
    return rlc->ports().sample_time();
}

const char* get_str_sample_time(uint32_t t) {
    // One buffer per thread: the RLC thread, the PHY thread and the shell all print these.
    static thread_local char buf[32];
    snprintf(buf, sizeof(buf), "(%ld.%03ld.%ld.%04ld)", static_cast<long>(t >> 30),
             static_cast<long>((t >> 20) & 0x3FF), static_cast<long>((t >> 16) & 0xF),
             static_cast<long>(t & 0xFFFF));
    return buf;
}
