/*
 * Gathers what the log-ring hook receives into one string shared by all captures, under a mutex.
 */
#include "mw_output_capture.h"

#include "mw_hooks.h"

namespace {
std::mutex g_mutex;
std::string g_text;
}  // namespace

MwOutputCapture::MwOutputCapture() {
    // Text of an earlier capture goes before the hook is attached, so no new text is cleared.
    Clear();
    mw_attach_log_ring(&MwOutputCapture::Record);
}

MwOutputCapture::~MwOutputCapture() {
    mw_attach_log_ring(nullptr);
}

std::string MwOutputCapture::Text() {
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_text;
}

void MwOutputCapture::Clear() {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_text.clear();
}

int MwOutputCapture::Record(const char* text, int length) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_text.append(text, static_cast<size_t>(length));
    return 1;
}
