// Numbers read from the words of a console line or a command line: the whole word, or nothing.
#pragma once

#include <stddef.h>

// The number the first len characters of text write, whole, in base and from lo to hi: true
// with *value set. False for no characters, any character past the number, a number past the
// range, and a sign where lo is not below 0 (no count is read as the wrap of a negative one).
bool mw_whole_number(const char* text, size_t len, int base, long long lo, long long hi,
                     long long* value);

// A command's number: the word (but for the line's end) read whole in base and from lo to hi
// into *value: true. Otherwise false after a line naming the command, where the shell's line
// comes from (the file and its line, when it comes from a file), what the number is and why:
// "<cmd>] <where>: <what>=<word> is not a decimal number, nothing done", or "... is not a
// decimal number from <lo> to <hi>, nothing done" (hexadecimal for base 16).
bool mw_cmd_number(const char* cmd, const char* what, const char* word, int base, long long lo,
                   long long hi, long long* value);
