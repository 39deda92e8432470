/*
 * Holds back one thread's printed text: the constructor diverts that thread's mw_puts to Keep,
 * which finds the owning object through t_defer, and the destructor writes the kept text out.
 */
#include "mw_print_defer.h"

#include <stdio.h>
#include <string.h>

#include "mw_print.h"

namespace {
thread_local MwPrintDefer* t_defer = nullptr;
}  // namespace

MwPrintDefer::MwPrintDefer() {
    text_[0] = '\0';
    if (t_defer != nullptr || mw_puts_divert_of_thread() != nullptr)
        return;
    active_ = true;
    t_defer = this;
    mw_puts_divert_thread(&MwPrintDefer::Keep);
}

MwPrintDefer::~MwPrintDefer() {
    if (!active_)
        return;
    // The divert is lifted first, or the mw_puts calls below would hand the text back to Keep.
    mw_puts_divert_thread(nullptr);
    t_defer = nullptr;
    if (used_ > 0)
        mw_puts(text_);
    if (dropped_ > 0) {
        char line[96];
        snprintf(line, sizeof(line), "%u line(s) printed under a lock dropped\n",
                 static_cast<unsigned>(dropped_));
        mw_puts(line);
    }
}

size_t MwPrintDefer::Kept() const {
    return t_defer != nullptr ? t_defer->used_ : used_;
}

uint32_t MwPrintDefer::Dropped() const {
    return t_defer != nullptr ? t_defer->dropped_ : dropped_;
}

void MwPrintDefer::Keep(const char* text) {
    MwPrintDefer* d = t_defer;
    if (d == nullptr || text == nullptr)
        return;
    const size_t n = strlen(text);
    // A full buffer still needs its NUL: into an empty one 4095 bytes fit, 4096 do not.
    if (d->used_ + n >= kSize) {
        d->dropped_++;
        return;
    }
    memcpy(d->text_ + d->used_, text, n + 1);
    d->used_ += n;
}
