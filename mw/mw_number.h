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

// Argument i of a command line (argc words in argv): def when the line has no such word; else
// the word read whole as mw_cmd_number reads it. A word that is not a number from lo to hi is
// refused with mw_cmd_number's line followed by the command's usage line (when usage is given):
// false, and *value is left as it was.
bool mw_cmd_arg(const char* cmd, const char* usage, const char* what, int argc, char** argv, int i,
                int base, long long lo, long long hi, long long def, long long* value);
