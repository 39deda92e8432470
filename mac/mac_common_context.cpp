/*
 * Turns SNR values and reception results into the MCS for the next transmission or grant. SetDLMCS
 * and SetULMCS store a base MCS from the SNR, the two Update methods move a per-direction offset
 * according to recent errors, and GetDLMCS and GetULMCS combine base, offset and limit on each
 * call. A fixed-MCS mode bypasses all of that in the getters, while the base and offset go on
 * being updated underneath.
 */
#include "mac_common_context.h"

#include <string.h>

#include "mac_link_adaptation.h"
#include "mw_print.h"

namespace {

constexpr int kMaxDerivedMcs = 12;
constexpr int kWindow = 20;
constexpr int kMaxOffsetToGrow = 15;  // the offset grows only while below this

int clamp(int v, int lo, int hi) {
    return v < lo ? lo : (v > hi ? hi : v);
}

// One result into a direction's error window and offset (see UpdateDLMCS_Offset).
void update_offset(bool is_success, bool is_arq_fail, uint8_t& good, uint8_t& fail, int8_t& offset,
                   int grow_rate, uint8_t restart_good) {
    // A failed ARQ process weighs more than a single error: the offset rises by 2 and the window
    // starts afresh. From 14 it reaches 16, the highest value possible, since growth stops at 15
    // or above.
    if (is_arq_fail) {
        if (offset < kMaxOffsetToGrow) {
            offset = static_cast<int8_t>(offset + 2);
        }
        good = fail = 0;
        return;
    }
    // Until 20 results are in, they are only counted and the offset stays put, so n is never 0 in
    // the division below.
    const int n = good + fail;
    if (n < kWindow) {
        if (is_success) {
            good++;
        } else {
            fail++;
        }
        return;
    }
    // In a full window a result replaces one of the opposite kind, keeping the sum at n. With 17
    // good and 3 failed, an error gives 16 and 4, a rate of 20.
    if (is_success) {
        if (fail > 0) {
            fail--;
            good++;
        }
    } else if (good > 0) {
        good--;
        fail++;
    }
    const int rate = 100 * fail / n;
    if (rate <= 9) {
        if (offset > 0) {
            offset--;
        }
        // Restarting with 4 failures paces the next decrease. On the downlink, 14 good and 4
        // failed need two successes to fill the window and three more to bring the failures to 1
        // (5 percent), so each step down takes at least five successes.
        good = restart_good;
        fail = 4;
    } else if (rate >= grow_rate) {
        if (offset < kMaxOffsetToGrow) {
            offset++;
        }
        good = fail = 0;
    }
}

}  // namespace

MacCommonContext::MacCommonContext(const MacLinkParams* params) : params_(params) {
    // Every field up to the parameter pointer is plain data or a relaxed atomic, zero as bytes.
    memset(static_cast<void*>(this), 0, offsetof(MacCommonContext, params_));
    ul_rx_time = dl_tx_time = ul_sched_time = dl_sched_time = -1;
    // The fixed-MCS settings are copied once, so later changes in params_ do not reach this
    // context; the MCS offsets and limits are read through the pointer at each use.
    if (params_) {
        fixed_ul_mcs_mode = params_->is_fixed_ul_mcs_mode;
        fixed_ul_mcs = params_->mac_fixed_ul_mcs;
        fixed_dl_mcs_mode = params_->is_fixed_dl_mcs_mode;
        fixed_dl_mcs = params_->mac_fixed_dl_mcs;
    }
}

void MacCommonContext::SetDLMCS(int snr) {
    dl_snr = static_cast<int8_t>(snr);
    const int8_t mcs =
        static_cast<int8_t>(snr_to_mcs(snr) - (params_ ? params_->dl_mcs_offset : 0));
    dl_mcs = static_cast<int8_t>(clamp(mcs, 0, kMaxDerivedMcs));
}

void MacCommonContext::SetULMCS(int snr) {
    // A high base is lowered when little power headroom was reported, so rx_phr must be current
    // before the call. SNR 20 with no MAC-wide offset gives base 10; headroom 0 makes p 4 and the
    // MCS 8, headroom 2 makes p 2 and the MCS 9.
    int base = snr / 2 - (params_ ? params_->ul_mcs_offset : 0);
    if (base < 0) {
        base = 0;
    }
    const int r = snr % 2;
    int p = 0;
    if (base >= 9) {
        p = 4 - r - rx_phr;
    } else if (base >= 5) {
        p = 3 - r - rx_phr;
    }
    if (p < 0) {
        p = 0;
    }
    ul_mcs = static_cast<int8_t>(clamp(base - p / 2, 0, kMaxDerivedMcs));
    ul_snr = static_cast<int8_t>(snr);
}

int MacCommonContext::GetDLMCS() const {
    if (fixed_dl_mcs_mode) {
        return fixed_dl_mcs;
    }
    // Comparing first floors the result at 0: a base of 9 with offset 3 gives 6, and a base of 2
    // gives 0. The limit applies after the offset, and the fixed MCS above skips both.
    const int mcs = dl_mcs < dl_mcs_offset ? 0 : dl_mcs - dl_mcs_offset;
    const int limit = params_ ? params_->limit_dl_mcs : kMaxDerivedMcs;
    return mcs > limit ? limit : mcs;
}

int MacCommonContext::GetULMCS() const {
    if (fixed_ul_mcs_mode) {
        return fixed_ul_mcs;
    }
    const int mcs = ul_mcs < ul_mcs_offset ? 0 : ul_mcs - ul_mcs_offset;
    const int limit = params_ ? params_->limit_ul_mcs : kMaxDerivedMcs;
    return mcs > limit ? limit : mcs;
}

void MacCommonContext::UpdateDLMCS_Offset(bool is_success, bool is_arq_fail) {
    update_offset(is_success, is_arq_fail, temp_dl_crc_good_count, temp_dl_crc_fail_count,
                  dl_mcs_offset, 25, 14);
}

void MacCommonContext::UpdateULMCS_Offset(bool is_success, bool is_arq_fail) {
    update_offset(is_success, is_arq_fail, temp_ul_crc_good_count, temp_ul_crc_fail_count,
                  ul_mcs_offset, 30, 12);
}

void MacCommonContext::Release() {
    isSuspend = 0;
    num_of_ul_run_child = num_of_dl_run_child = 0;
    ul_wait_count = dl_wait_count = 0;
    tpc = 0;
    rxSigPower = 0;
    dl_snr = ul_snr = 0;
    dl_mcs = ul_mcs = 0;
    dl_mcs_offset = ul_mcs_offset = 0;
    fixed_ul_mcs_mode = fixed_ul_mcs = fixed_dl_mcs_mode = fixed_dl_mcs = 0;
}

void MacCommonContext::Show(MacText& out) const {
    out.Add("- Common] Suspend=%d numOfRunChild[ul=%d,dl=%d] ", isSuspend, num_of_ul_run_child,
            num_of_dl_run_child);
    out.Add("SNR(DL/UL)=(%d/%d) MCS(DL/UL)=(%d(%d)/%d(%d)) Offset(DL/UL)=(%d/%d)\n", dl_snr.load(),
            ul_snr.load(), dl_mcs.load(), fixed_dl_mcs, ul_mcs.load(), fixed_ul_mcs, dl_mcs_offset,
            ul_mcs_offset);
}

void MacCommonContext::Show() const {
    MacText out;
    Show(out);
    out.Print();
}
