/*
 * Collects formatted text in a string, one call after another, and prints it later in pieces of at
 * most 1024 characters; a single addition is cut at 511 characters.
 */
#include "mac_text.h"

#include <stdarg.h>
#include <stdio.h>

#include "mw_print.h"

void MacText::Add(const char* format, ...) {
    char line[512];
    va_list ap;
    va_start(ap, format);
    const int n = vsnprintf(line, sizeof(line), format, ap);
    va_end(ap);
    if (n > 0)
        text_.append(line, static_cast<size_t>(n) < sizeof(line) ? static_cast<size_t>(n)
                                                                 : sizeof(line) - 1);
}

void MacText::Print() {
    // Well below the print buffer of one line.
    constexpr size_t kPiece = 1024;
    // An empty text prints nothing.
    for (size_t pos = 0; pos < text_.size(); pos += kPiece)
        mw_printf("%s", text_.substr(pos, kPiece).c_str());
    text_.clear();
}
