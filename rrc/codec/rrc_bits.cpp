// The booked heap records of the air messages.
#include "rrc_bits.h"

#include "mw_alloc.h"

void* rrc_booked_new(size_t size, const char* what) noexcept {
    void* p = ::operator new(size, std::nothrow);
    // d_new reports a failed allocation itself.
    d_new(p, size, 0, what, __LINE__);
    return p;
}

void rrc_booked_delete(void* p, size_t size, const char* what) noexcept {
    if (p == nullptr)
        return;
    d_delete(p, size, 0, what, __LINE__);
    ::operator delete(p);
}
