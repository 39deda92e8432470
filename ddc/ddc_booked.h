// Objects of the DDC registries, created and destroyed through the booked allocator's records.
#pragma once

#include <new>

#include "mw_alloc.h"

// A new T booked under func and line, or null (the allocator reports a failure).
template <typename T, typename... A>
T* ddc_booked_new(const char* func, int line, A... args) {
    T* p = new (std::nothrow) T(args...);
    if (p == nullptr) {
        __chk_malloc_null(p, func);
        return nullptr;
    }
    i_new(p, sizeof(T), __FILE__, func, line);
    return p;
}

template <typename T>
void ddc_booked_delete(T* p, const char* func, int line) {
    if (p == nullptr)
        return;
    i_delete(p, sizeof(T), func, line);
    delete p;
}
