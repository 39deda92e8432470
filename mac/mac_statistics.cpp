/*
 * Counts transmissions, receptions and SPS events together with their bytes. Each Update method
 * hands its six fields to update_triple, where the result code picks the count and size pair to
 * raise. Show formats the counters as a table into a MacText, and the form without arguments
 * prints that text.
 */
#include "mac_statistics.h"

#include <string.h>

#include "mw_print.h"

namespace {

// The counters keep their 32-bit fields and wrap as unsigned numbers do (a relay's common part
// sums every device behind it).
void add_wrapping(int32_t& counter, int32_t amount) {
    // Signed overflow is undefined in C++, so the sum is made unsigned: 2147483647 plus 1 gives
    // -2147483648.
    counter = static_cast<int32_t>(static_cast<uint32_t>(counter) + static_cast<uint32_t>(amount));
}

// The references come as count and size for results 0, 1 and 2. They share one type, so the
// compiler would not notice a swapped pair.
void update_triple(int result, int32_t tbSize, int32_t& c0, int32_t& s0, int32_t& c1, int32_t& s1,
                   int32_t& c2, int32_t& s2) {
    switch (result) {
        case 0:
            add_wrapping(c0, 1);
            add_wrapping(s0, tbSize);
            break;
        case 1:
            add_wrapping(c1, 1);
            add_wrapping(s1, tbSize);
            break;
        case 2:
            add_wrapping(c2, 1);
            add_wrapping(s2, tbSize);
            break;
        default:
            c0 = s0 = c1 = s1 = c2 = s2 = 0;
            break;
    }
}

}  // namespace

void MacStatistics::UpdateTxInfo(int result, int32_t tbSize) {
    update_triple(result, tbSize, txCount, txSize, reTxCount, reTxSize, txFailCount, txFailSize);
}

void MacStatistics::UpdateRxInfo(int result, int32_t tbSize) {
    update_triple(result, tbSize, rxCount, rxSize, reRxCount, reRxSize, rxFailCount, rxFailSize);
}

void MacStatistics::UpdateSpsInfo(int result, int32_t tbSize) {
    // Without this check, 4 or -1 would reach the default case of update_triple and zero the SPS
    // counters.
    if (result < 0 || result > 3) {
        return;
    }
    if (result == 3) {
        spsTxCount = spsTxSize = spsRxCount = spsRxSize = spsRxCrcCount = spsRxCrcSize = 0;
        return;
    }
    update_triple(result, tbSize, spsTxCount, spsTxSize, spsRxCount, spsRxSize, spsRxCrcCount,
                  spsRxCrcSize);
}

void MacStatistics::Clear() {
    // Works because the struct holds nothing but integers; a member with a constructor or a
    // virtual method would rule it out.
    memset(this, 0, sizeof(*this));
}

void MacStatistics::Show(MacText& out) const {
    out.Add(
        "       [        Tx/      ReTx/      Fail/        Rx/      ReRx/      Fail/     SpsTx/  "
        "   SpsRx/  SpsRxCRC]\n");
    // The arguments follow the heading's columns, not the order of the fields in the struct.
    out.Add("  Count[%10d/%10d/%10d/%10d/%10d/%10d/%10d/%10d/%10d]\n", txCount, reTxCount,
            txFailCount, rxCount, reRxCount, rxFailCount, spsTxCount, spsRxCount, spsRxCrcCount);
    out.Add("   Size[%10d/%10d/%10d/%10d/%10d/%10d/%10d/%10d/%10d]\n", txSize, reTxSize, txFailSize,
            rxSize, reRxSize, rxFailSize, spsTxSize, spsRxSize, spsRxCrcSize);
}

void MacStatistics::Show() const {
    MacText out;
    Show(out);
    out.Print();
}
