// Lines of the entities' PDU dumps: written under a print mask of the RLC block, or to the
// console when the mask is 0 (the shell's displays).
#pragma once

#include <stdint.h>

bool rlc_dump_on(int32_t mask);
void rlc_dump_line(int32_t mask, const char* format, ...) __attribute__((format(printf, 2, 3)));
