// The bit-string rules every RRC information element and air message follows: fields MSB
// first through a bounded BitOperation, clamped coded fields and the end-of-element result.
#pragma once

#include <stdint.h>

#include <new>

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

// A record with a fixed run of fields lists them once, in air order, in Fields(f), calling
// f(member, bits) for each; the same list then packs and unpacks it.
struct RrcFieldWriter {
    BitOperation& bo;
    template <typename T>
    void operator()(const T& value, int bits) {
        bo.Pack(static_cast<uint32_t>(value), bits);
    }
};
struct RrcFieldReader {
    BitOperation& bo;
    template <typename T>
    void operator()(T& value, int bits) {
        value = static_cast<T>(bo.Unpack(bits));
    }
};

template <typename R>
int rrc_encode_fields(R& record, BitOperation& bo) {
    RrcFieldWriter w{bo};
    record.Fields(w);
    return rrc_bits_end(bo);
}
template <typename R>
int rrc_decode_fields(R& record, BitOperation& bo) {
    RrcFieldReader r{bo};
    record.Fields(r);
    return rrc_bits_end(bo);
}

// Elements 0 to count - 1 of a list, each by its own Encode.
template <typename E>
int rrc_encode_each(BitOperation& bo, E* elems, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) {
        if (elems[i].Encode(bo) < 0)
            return -1;
    }
    return rrc_bits_end(bo);
}
// The elements of a list whose count was read; a count beyond the array of max is refused.
template <typename E>
int rrc_decode_each(BitOperation& bo, E* elems, uint32_t count, uint32_t max) {
    if (bo.Overflow() || count > max)
        return -1;
    for (uint32_t i = 0; i < count; ++i) {
        if (elems[i].Decode(bo) < 0)
            return -1;
    }
    return rrc_bits_end(bo);
}

// Records a message owns on the heap (meters and their tiers) are booked in the dynamic kind
// wherever they are made, so a record that outlives its message shows in the memory report.
void* rrc_booked_new(size_t size, const char* what) noexcept;
void rrc_booked_delete(void* p, size_t size, const char* what) noexcept;
#define RRC_BOOKED_RECORD(name)                                              \
    static void* operator new(size_t size) {                                 \
        void* p = rrc_booked_new(size, name);                                \
        if (p == nullptr)                                                    \
            throw std::bad_alloc();                                          \
        return p;                                                            \
    }                                                                        \
    static void* operator new(size_t size, const std::nothrow_t&) noexcept { \
        return rrc_booked_new(size, name);                                   \
    }                                                                        \
    static void operator delete(void* p, size_t size) noexcept {             \
        rrc_booked_delete(p, size, name);                                    \
    }
