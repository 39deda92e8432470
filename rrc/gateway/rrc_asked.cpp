/*
 * Keeps the open requests of each C-RNTI packed from index 0 in the order booked, with m_count as
 * the length of the list. Taking one out shifts the younger ones down over the gap, so take, which
 * scans upwards from index 0, meets the oldest match first.
 */
#include "rrc_asked.h"

#include <string.h>

RrcAskedTable::RrcAskedTable() {
    memset(m_entry, 0, sizeof(m_entry));
    memset(m_count, 0, sizeof(m_count));
}

bool RrcAskedTable::book(uint16_t rnti, const RrcAsked& asked, RrcAsked* ended, bool* was_full) {
    *was_full = false;
    if (rnti >= RRC_ASKED_RNTIS)
        return false;
    RrcAsked* list = m_entry[rnti];
    if (m_count[rnti] == RRC_ASKED_PER_RNTI) {
        *was_full = true;
        *ended = list[0];
        // The 15 younger entries move down one place, so the append below writes index 15, the
        // last of the row.
        memmove(list, list + 1, sizeof(RrcAsked) * (RRC_ASKED_PER_RNTI - 1));
        --m_count[rnti];
    }
    list[m_count[rnti]++] = asked;
    return true;
}

void RrcAskedTable::unbook_last(uint16_t rnti) {
    if (rnti < RRC_ASKED_RNTIS && m_count[rnti] > 0)
        --m_count[rnti];
}

bool RrcAskedTable::take(uint16_t rnti, uint16_t answer, uint8_t key, RrcAsked* out, int* at) {
    if (rnti >= RRC_ASKED_RNTIS)
        return false;
    RrcAsked* list = m_entry[rnti];
    for (int i = 0; i < m_count[rnti]; ++i) {
        if (list[i].answer != answer ||
            (list[i].key != key && list[i].key != RRC_ASKED_ANY && key != RRC_ASKED_ANY))
            continue;
        *out = list[i];
        if (at != nullptr)
            *at = i;
        // With 5 entries and a match at i = 1, 5 - 1 - 1 = 3 entries move down; a match on the
        // last moves none.
        memmove(list + i, list + i + 1,
                sizeof(RrcAsked) * static_cast<size_t>(m_count[rnti] - i - 1));
        --m_count[rnti];
        return true;
    }
    return false;
}

int RrcAskedTable::count_of(uint16_t rnti, uint16_t answer) const {
    int n = 0;
    for (int i = 0; i < count(rnti); ++i)
        n += m_entry[rnti][i].answer == answer ? 1 : 0;
    return n;
}

int RrcAskedTable::total() const {
    int n = 0;
    for (int r = 0; r < RRC_ASKED_RNTIS; ++r)
        n += m_count[r];
    return n;
}
