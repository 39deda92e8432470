// The random-access sessions of the current random-access cycle.
#pragma once

#include <stdint.h>

constexpr int MAC_MAX_RACH_SESSION = 24;

struct MacRachSession {
    char state;
    char raShiftIndex;  // detected preamble shift
    char start_rb;
    char start_carrier;
    uint16_t rnti;
    char conn_type;
    char id_type;
    uint32_t id;              // the device's identity from its request
    char reestablish_result;  // written by RRC's re-establishment answer
    char rach_session_idx;
    char tpc;
    char rsvd;
};

class MacRachSessionPool {
public:
    MacRachSessionPool();

    // Frees one session (its state, shift, resources, RNTI and connection type); an index of
    // MAC_MAX_RACH_SESSION or more is printed and ignored.
    void Release(int rach_session_idx);
    // Ends a cycle: the pool's state and device count go to 0; the sessions keep their contents.
    void Clear();
    // The first session in use (in index order) of rnti and id, or null.
    MacRachSession* Find(uint16_t rnti, uint32_t id);

    MacRachSession session[MAC_MAX_RACH_SESSION];
    char state;
    char numOfRaDevice;
    char rsvd[2];
};
