/*
 * Keeps send and confirm counts for one service by 8-bit sequence index, prints them as a table,
 * and finds or frees such records in a queue.
 */
#include "ddc_seq_info.h"

#include <stdio.h>
#include <string.h>

#include "ddc_booked.h"
#include "mw_print.h"

DdcSeqInfo::DdcSeqInfo(uint8_t svc_id) : QueueElem(), _svc_id(svc_id), rsvd() {
    prev = nullptr;
    next = nullptr;
    base = nullptr;
    key = 0;
    init_cnt();
}

void DdcSeqInfo::init_cnt() {
    memset(snd_count, 0, sizeof(snd_count));
    memset(cnf_count, 0, sizeof(cnf_count));
}

void DdcSeqInfo::show() const {
    // 32 bits are ample: 256 counters of at most 65535 add up to 16776960.
    uint32_t sum = 0;
    for (uint16_t c : cnf_count)
        sum += c;
    mw_printf("%2s svc_id=0x%x rcv=%u\n", "", _svc_id, sum);
    // Sized for the widest counts: a label of 5 characters and 32 columns of 6 make 197, plus the
    // terminator.
    char row[8 + 32 * 6];
    int n = snprintf(row, sizeof(row), "%3s %4s ", "", "rcv=");
    for (int i = 0; i < 32 && n > 0 && static_cast<size_t>(n) < sizeof(row); i++)
        n += snprintf(row + n, sizeof(row) - static_cast<size_t>(n), "%4d ", i);
    mw_printf("%s\n", row);
    // Eight rows of 32 cover the 256 indexes; the label is the row's first index, so row 2 starts
    // at 64.
    for (int r = 0; r < 8; r++) {
        n = snprintf(row, sizeof(row), "%3d] ", r * 32);
        for (int i = 0; i < 32 && n > 0 && static_cast<size_t>(n) < sizeof(row); i++)
            n += snprintf(row + n, sizeof(row) - static_cast<size_t>(n), "%4u ",
                          cnf_count[r * 32 + i]);
        mw_printf("%3s %s\n", "", row);
    }
}

void ddc_seq_info_clear(MwQueue<DdcSeqInfo>& q) {
    while (DdcSeqInfo* s = q.fifo_get())
        ddc_booked_delete(s, __func__, __LINE__);
}

DdcSeqInfo* ddc_seq_info_of(const MwQueue<DdcSeqInfo>& q, uint8_t svc_id) {
    for (DdcSeqInfo* s = q.first(); s != nullptr; s = MwQueue<DdcSeqInfo>::next_of(s)) {
        if (s->_svc_id == svc_id)
            return s;
    }
    return nullptr;
}
