/*
 * Reads numbers strictly, in three layers. The innermost accepts a word only if strtoll consumes
 * exactly its length, the next adds the printed reason for a refusal, and the outer one adds the
 * default for a missing word and the usage line. *value is written only on success.
 */
#include "mw_number.h"

#include <errno.h>
#include <limits.h>
#include <stdlib.h>
#include <string.h>

#include "mw_print.h"
#include "mw_shell.h"

bool mw_whole_number(const char* text, size_t len, int base, long long lo, long long hi,
                     long long* value) {
    if (text == nullptr || len == 0)
        return false;
    // Needed besides the range check, which would let "-0" and "+5" through for lo=0.
    if (lo >= 0 && (text[0] == '-' || text[0] == '+'))
        return false;
    // strtoll reads every digit there is: a number running on past len is refused too.
    char* end = nullptr;
    // On overflow strtoll returns a limit value that may lie within lo to hi; only errno tells,
    // and a success does not clear it.
    errno = 0;
    const long long v = strtoll(text, &end, base);
    if (errno != 0 || end != text + len || v < lo || v > hi)
        return false;
    *value = v;
    return true;
}

bool mw_cmd_number(const char* cmd, const char* what, const char* word, int base, long long lo,
                   long long hi, long long* value) {
    if (word == nullptr)
        word = "";
    // The line's last word carries its line end.
    const size_t len = strcspn(word, "\r\n");
    const int shown = len < 20 ? static_cast<int>(len) : 20;
    const char* kind = base == 16 ? "hexadecimal" : "decimal";
    const char* where = MwShell::LineSource();
    long long v = 0;
    // Read over the full range first, so that -3 for a range from 0 is reported as out of range
    // and not as no number.
    if (!mw_whole_number(word, len, base, LLONG_MIN, LLONG_MAX, &v)) {
        mw_printf("%s] %s%s=%.*s is not a %s number, nothing done\n", cmd, where, what, shown, word,
                  kind);
        return false;
    }
    if (v < lo || v > hi) {
        mw_printf("%s] %s%s=%.*s is not a %s number from %lld to %lld, nothing done\n", cmd, where,
                  what, shown, word, kind, lo, hi);
        return false;
    }
    *value = v;
    return true;
}

bool mw_cmd_arg(const char* cmd, const char* usage, const char* what, int argc, char** argv, int i,
                int base, long long lo, long long hi, long long def, long long* value) {
    // The default is not checked against lo and hi, so it may lie outside them.
    if (i < 0 || i >= argc || argv == nullptr || argv[i] == nullptr) {
        *value = def;
        return true;
    }
    long long v = 0;
    if (!mw_cmd_number(cmd, what, argv[i], base, lo, hi, &v)) {
        // The test for an empty usage also keeps the index strlen(usage) - 1 below from wrapping.
        if (usage != nullptr && *usage != '\0')
            mw_printf("%s%s", usage, usage[strlen(usage) - 1] == '\n' ? "" : "\n");
        return false;
    }
    *value = v;
    return true;
}
