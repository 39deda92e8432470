// The bit-string rules every RRC information element and air message follows: fields MSB
// first through a bounded BitOperation, clamped coded fields and the end-of-element result.
#pragma once

#include <stdint.h>

#include "mw_bit_operation.h"

// The position after the last field, or -1 once the cursor ran past its buffer.
inline int rrc_bits_end(const BitOperation& bo) {
    return bo.Overflow() ? -1 : bo.GetPos();
}

// An over-range coded field goes on the air as its maximum, which stays in the record; the
// line in magenta tells the operator.
void rrc_clamp_print(const char* name, uint32_t max);
// The same for powerRampingStep, whose line is uncoloured and abnormal rather than an error.
void rrc_clamp_print_abn(const char* name, uint32_t max);

template <typename T>
inline void rrc_clamp(T& field, uint32_t max, const char* name) {
    if (static_cast<uint32_t>(field) > max) {
        field = static_cast<T>(max);
        rrc_clamp_print(name, max);
    }
}

// A count is sent only when it fits both its array and its field on the air.
inline bool rrc_count_ok(uint32_t count, uint32_t array_len, int bits) {
    return count <= array_len && count < (1u << bits);
}
