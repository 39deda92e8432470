// Numbers read from the words of a console line or a command line: the whole word, or nothing.
#pragma once

#include <stddef.h>

// The number the first len characters of text write, whole, in base and from lo to hi: true
// with *value set. False for no characters, any character past the number, a number past the
// range, and a sign where lo is not below 0 (no count is read as the wrap of a negative one).
bool mw_whole_number(const char* text, size_t len, int base, long long lo, long long hi,
                     long long* value);
