/*
 * Appends pieces of text to a caller's buffer, cutting each to the room left. Put, Fill and Took
 * advance len_ by no more than Left() and then terminate the text, so len_ stays within room_.
 */
#include "mac_time_line_text.h"

#include <stdarg.h>
#include <stdio.h>
#include <string.h>

namespace {

// The widest piece a writer formats at once is a title row of a column group.
constexpr int kPieceSize = 256;

}  // namespace

MacTlText::MacTlText(char* ptr, int max_len)
    : ptr_(ptr), room_(ptr != nullptr && max_len > 0 ? max_len : 0) {
    Terminate();
}

// A text that fills the room exactly gets no terminator, so callers must go by Length().
void MacTlText::Terminate() {
    if (len_ < room_)
        ptr_[len_] = '\0';
}

void MacTlText::Put(const char* format, ...) {
    if (Full())
        return;
    char piece[kPieceSize];
    va_list ap;
    va_start(ap, format);
    int n = vsnprintf(piece, sizeof(piece), format, ap);
    va_end(ap);
    if (n <= 0)
        return;
    // vsnprintf returns the length it wanted, so a longer piece counts as the 255 characters
    // really formatted.
    if (n > kPieceSize - 1)
        n = kPieceSize - 1;
    if (n > Left())
        n = Left();
    memcpy(At(), piece, static_cast<size_t>(n));
    len_ += n;
    Terminate();
}

void MacTlText::Fill(char c, int n) {
    if (n <= 0 || Full())
        return;
    if (n > Left())
        n = Left();
    memset(At(), c, static_cast<size_t>(n));
    len_ += n;
    Terminate();
}

void MacTlText::Took(int n) {
    if (n <= 0 || Full())
        return;
    len_ += n > Left() ? Left() : n;
    Terminate();
}

void MacTlText::CutTo(int n) {
    if (n >= 0 && n < len_) {
        len_ = n;
        Terminate();
    }
}

void MacTlText::Mark(const char* text, char c) {
    const int n = static_cast<int>(strlen(text));
    memcpy(ptr_, text, static_cast<size_t>(n < len_ ? n : len_));
    if (len_ > 0)
        ptr_[len_ - 1] = c;
}
