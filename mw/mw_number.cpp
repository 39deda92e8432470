#include "mw_number.h"

#include <errno.h>
#include <stdlib.h>

bool mw_whole_number(const char* text, size_t len, int base, long long lo, long long hi,
                     long long* value) {
    if (text == nullptr || len == 0)
        return false;
    if (lo >= 0 && (text[0] == '-' || text[0] == '+'))
        return false;
    // strtoll reads every digit there is: a number running on past len is refused too.
    char* end = nullptr;
    errno = 0;
    const long long v = strtoll(text, &end, base);
    if (errno != 0 || end != text + len || v < lo || v > hi)
        return false;
    *value = v;
    return true;
}
