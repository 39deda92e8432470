/*
 * Keeps a fixed table of random-access sessions: Release frees one by its index, Find searches
 * those in use, and Clear resets the pool's own state without touching the table.
 */
#include "ra_session_pool.h"

#include <string.h>

#include "mac_print.h"

MacRachSessionPool::MacRachSessionPool() : state(0), numOfRaDevice(0) {
    memset(session, 0, sizeof(session));
    memset(rsvd, 0, sizeof(rsvd));
}

void MacRachSessionPool::Release(int rach_session_idx) {
    if (rach_session_idx < 0 || rach_session_idx >= MAC_MAX_RACH_SESSION) {
        mw_printf(" [%s][%d]\n", "Release", __LINE__);
        return;
    }
    MacRachSession& s = session[rach_session_idx];
    // State 0 is what hides the session from Find; fields not reset here, such as id and tpc, keep
    // their old values.
    s.state = 0;
    s.raShiftIndex = 0;
    s.start_rb = 0;
    s.start_carrier = 0;
    s.rnti = 0;
    s.conn_type = 0;
}

void MacRachSessionPool::Clear() {
    state = 0;
    numOfRaDevice = 0;
}

MacRachSession* MacRachSessionPool::Find(uint16_t rnti, uint32_t id) {
    for (MacRachSession& s : session) {
        // A released session keeps its id with RNTI 0: only sessions in use match.
        if (s.state != 0 && s.rnti == rnti && s.id == id)
            return &s;
    }
    return nullptr;
}
