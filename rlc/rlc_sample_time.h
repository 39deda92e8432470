// The radio sample time stamped on RLC timers and traces: hyperframe << 30, frame << 20,
// subframe << 16, plus the chip's sample position within the subframe.
#pragma once

#include <stdint.h>

// The current radio sample time, from the source wired into the RLC task (0 while none is).
uint32_t phy_sample_time();
// Packs the four counters as above (the sample is added, not masked).
uint32_t pack_rlc_sample_time(uint32_t hframe, uint32_t frame, uint32_t subframe, uint32_t sample);
// "(%ld.%03ld.%ld.%04ld)" of t in one static 32-byte buffer, valid until the next call.
const char* get_str_sample_time(uint32_t t);
