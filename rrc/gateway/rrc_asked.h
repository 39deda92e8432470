// What the gateway RRC has asked of PDCP, RLC and the MAC and not had answered yet: per C-RNTI,
// in the order sent, each request with the answer it waits for and the context that sent it (the
// stamp it was made with, 0 for a request sent for no context). The records between the layers
// name a device by its C-RNTI alone; this is how an answer finds the request, and so the context,
// it belongs to.
#pragma once

#include <stdint.h>

// The key of a request whose answer carries none (or whose answer matches on any).
constexpr uint8_t RRC_ASKED_ANY = 0xFF;
constexpr int RRC_ASKED_RNTIS = 1024;
// Requests kept per C-RNTI; a request beyond them ends the oldest one (with a line).
constexpr int RRC_ASKED_PER_RNTI = 16;

struct RrcAsked {
    uint16_t request;  // the request's message id
    uint16_t answer;   // the message id of the answer it waits for
    uint8_t key;       // the logical channel or report type the answer names, or RRC_ASKED_ANY
    uint8_t age;       // sweeps of the record it has seen unanswered
    uint16_t rsvd;
    uint32_t made;  // the stamp of the context that sent it; 0 for none
};

class RrcAskedTable {
public:
    RrcAskedTable();

    // Books a request on rnti, the newest. False when rnti names no slot. When the C-RNTI's
    // room is full its oldest entry is taken out first into *ended.
    bool book(uint16_t rnti, const RrcAsked& asked, RrcAsked* ended, bool* was_full);
    // Takes back the newest entry of rnti (its request was not sent).
    void unbook_last(uint16_t rnti);
    // Takes out the oldest entry of rnti waiting for answer with key (an entry of key
    // RRC_ASKED_ANY, or an answer of key RRC_ASKED_ANY, matches any): true with it in *out.
    // *at (when given) is the number of entries of rnti that were older than it.
    bool take(uint16_t rnti, uint16_t answer, uint8_t key, RrcAsked* out, int* at = nullptr);
    // Ages every entry by one; those that reach max_age are taken out and handed to ended.
    template <typename F>
    void sweep(uint8_t max_age, F ended) {
        for (int r = 0; r < RRC_ASKED_RNTIS; ++r) {
            int kept = 0;
            for (int i = 0; i < m_count[r]; ++i) {
                RrcAsked a = m_entry[r][i];
                if (++a.age >= max_age) {
                    ended(static_cast<uint16_t>(r), a);
                    continue;
                }
                m_entry[r][kept++] = a;
            }
            m_count[r] = static_cast<uint8_t>(kept);
        }
    }
    // Takes out every entry among the first limit of rnti for which pred holds, handing each to
    // ended.
    template <typename P, typename F>
    void drop_if(uint16_t rnti, int limit, P pred, F ended) {
        if (rnti >= RRC_ASKED_RNTIS)
            return;
        int kept = 0;
        for (int i = 0; i < m_count[rnti]; ++i) {
            const RrcAsked a = m_entry[rnti][i];
            if (i < limit && pred(a)) {
                ended(a);
                continue;
            }
            m_entry[rnti][kept++] = a;
        }
        m_count[rnti] = static_cast<uint8_t>(kept);
    }
    // The open requests of rnti, oldest first.
    int count(uint16_t rnti) const { return rnti < RRC_ASKED_RNTIS ? m_count[rnti] : 0; }
    const RrcAsked& at(uint16_t rnti, int i) const { return m_entry[rnti][i]; }
    // Open requests of rnti waiting for answer (any key).
    int count_of(uint16_t rnti, uint16_t answer) const;
    // Open requests of every C-RNTI.
    int total() const;

private:
    RrcAsked m_entry[RRC_ASKED_RNTIS][RRC_ASKED_PER_RNTI];
    uint8_t m_count[RRC_ASKED_RNTIS];
};
