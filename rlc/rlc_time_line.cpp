#include <string.h>

#include "rlc.h"
#include "rlc_print.h"

namespace {

constexpr uint32_t kTlOvw = 1u << 31;
constexpr uint32_t kTlTx = 1u << 30;
constexpr uint32_t kTlRx = 1u << 29;
constexpr uint32_t kTlTtlTx = 1u << 28;
constexpr uint32_t kTlTtlRx = 1u << 27;
constexpr uint32_t kTlSdu = 1u << 26;
// The RLC's block in DDC's time-line block bitmap.
constexpr uint32_t kTlBlkRlc = 0x4;

bool word_is(const char* w, const char* name, size_t n) {
    return strncmp(w, name, n) == 0;
}

}  // namespace

int Rlc::start_time_line_stat_rlc(int argc, char** argv) {
    const int period = m_diag.tl_stat_period != nullptr ? m_diag.tl_stat_period() : 1;
    const bool ddc = m_diag.tl_blk_bitmap != nullptr && m_diag.set_tl_blk_bitmap != nullptr;
    uint32_t blk_bitmap = ddc ? m_diag.tl_blk_bitmap() : m_tl_blk_bitmap_standin;
    uint32_t* blk = &blk_bitmap;
    const bool words = argc > 0 && argv != nullptr;
    const bool was_on = (*blk & kTlBlkRlc) != 0;
    if (words) {
        for (int i = 0; i < argc; i++) {
            const char* w = argv[i];
            if (w == nullptr)
                continue;
            if (word_is(w, "no", 2)) {
                tl_rlc_func_bitmap = 0;
            } else if (word_is(w, "ovw", 3)) {
                tl_rlc_func_bitmap ^= kTlOvw;
            } else if (word_is(w, "total", 5)) {
                if (tl_rlc_func_bitmap & (kTlTtlTx | kTlTtlRx))
                    tl_rlc_func_bitmap &= ~(kTlTtlTx | kTlTtlRx);
                else
                    tl_rlc_func_bitmap |= kTlTtlTx | kTlTtlRx;
            } else if (word_is(w, "ttl_tx", 6)) {
                tl_rlc_func_bitmap ^= kTlTtlTx;
            } else if (word_is(w, "ttl_rx", 6)) {
                tl_rlc_func_bitmap ^= kTlTtlRx;
            } else if (word_is(w, "tx", 2)) {
                tl_rlc_func_bitmap ^= kTlTx;
            } else if (word_is(w, "rx", 2)) {
                tl_rlc_func_bitmap ^= kTlRx;
            } else if (word_is(w, "sdu", 3)) {
                tl_rlc_func_bitmap ^= kTlSdu;
            }
        }
    } else {
        tl_rlc_func_bitmap = was_on ? 0 : 0xFFFFFFFFu;
        mw_printf("lt %s %s %s %s %s %s\n", "tx", "rx", "total", "ttl_tx", "ttl_rx", "sdu");
    }
    init_time_line_stat_info_rlc();
    if (!was_on || words)
        *blk |= kTlBlkRlc;
    else
        *blk &= ~kTlBlkRlc;
    if (tl_rlc_func_bitmap == 0)
        *blk &= ~kTlBlkRlc;
    if (ddc)
        m_diag.set_tl_blk_bitmap(blk_bitmap);
    else
        m_tl_blk_bitmap_standin = blk_bitmap;
    if (m_diag.start_time_line_stat != nullptr)
        m_diag.start_time_line_stat(period);
    return 0;
}

void Rlc::print_time_line(int, char* buf, int* total_len) {
    // The RLC's columns are not part of the table yet: the text is left as it is.
    if (buf == nullptr || total_len == nullptr)
        return;
    if (*total_len < 0)
        *total_len = 0;
}
