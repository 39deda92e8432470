/*
 * Matches each data indication in the gateway's log against a queue of the lengths still awaited
 * on its C-RNTI. Sent appends to that queue; Line parses an indication and hands it to Reached,
 * which removes the match and everything older. Released only marks a connection: its counts move
 * to the released totals once Sent reuses the C-RNTI, so the overall sums and the release losses
 * add those totals to the map's entries.
 */
#include "soak_am.h"

#include <stdlib.h>
#include <string.h>

namespace {

// The decimal number after key in line, or -1 when key is not there.
long decimal(const std::string& line, const char* key) {
    const size_t at = line.find(key);
    if (at == std::string::npos)
        return -1;
    const char* start = line.c_str() + at + strlen(key);
    char* end = nullptr;
    const long v = strtol(start, &end, 10);
    return end == start ? -1 : v;
}

}  // namespace

uint64_t SoakAm::Sent(uint16_t rnti) {
    Connection& c = connections_[rnti];
    if (c.released) {
        // The old counts are kept here before the reset, or SdusSent would drop by them.
        released_sent_ += c.sent;
        released_reached_ += c.reached;
        c = Connection();
    }
    c.awaited.push_back(PayloadLength(c.sent));
    return c.sent++;
}

void SoakAm::Reached(uint16_t rnti, int sdu_len) {
    auto it = connections_.find(rnti);
    if (it == connections_.end()) {
        unexpected_++;
        return;
    }
    Connection& c = it->second;
    // Only the SDUs awaited within one cycle of lengths can be told apart.
    const size_t within = c.awaited.size() < static_cast<size_t>(kLengths)
                              ? c.awaited.size()
                              : static_cast<size_t>(kLengths - 1);
    for (size_t j = 0; j < within; j++) {
        // With 39, 42 and 45 awaited (k = 5, 6, 7), an sdu_len of 44 matches j = 1: one SDU counts
        // as out of order and only 45 stays awaited. A 41 coming afterwards finds no match and is
        // unexpected.
        if (c.awaited[j] + kHeaderLength != sdu_len)
            continue;
        // Those before it can no longer come in order.
        out_of_order_ += j;
        c.awaited.erase(c.awaited.begin(), c.awaited.begin() + static_cast<long>(j) + 1);
        c.reached++;
        return;
    }
    unexpected_++;
}

void SoakAm::Released(uint16_t rnti) {
    auto it = connections_.find(rnti);
    if (it == connections_.end() || it->second.released)
        return;
    it->second.released = true;
    releases_++;
}

bool SoakAm::Line(const std::string& line) {
    if (line.find("<- PDCP_DDC_DATA_IND rnti=") == std::string::npos)
        return false;
    const long rnti = decimal(line, " rnti=");
    const long len = decimal(line, " len=");
    const long ebid = decimal(line, " ebid=");
    // A line without an ebid gives -1 here and is taken as the data bearer's.
    if (ebid >= 0 && ebid != kDataEbId)
        return false;  // a meter's reading
    if (rnti < 0 || rnti > 0xFFFF || len < 0)
        unexpected_++;
    else
        Reached(static_cast<uint16_t>(rnti), static_cast<int>(len));
    return true;
}

bool SoakAm::AllReached() const {
    for (const auto& c : connections_)
        if (!c.second.released && !c.second.awaited.empty())
            return false;
    return true;
}

uint64_t SoakAm::SdusSent() const {
    uint64_t n = released_sent_;
    for (const auto& c : connections_)
        n += c.second.sent;
    return n;
}

uint64_t SoakAm::SdusReached() const {
    uint64_t n = released_reached_;
    for (const auto& c : connections_)
        n += c.second.reached;
    return n;
}

uint64_t SoakAm::SentStayed() const {
    uint64_t n = 0;
    for (const auto& c : connections_)
        if (!c.second.released)
            n += c.second.sent;
    return n;
}

uint64_t SoakAm::ReachedStayed() const {
    uint64_t n = 0;
    for (const auto& c : connections_)
        if (!c.second.released)
            n += c.second.reached;
    return n;
}

uint64_t SoakAm::LostByRelease() const {
    // Neither subtraction can wrap: reached grows only when an entry that Sent queued is removed,
    // so it never passes sent.
    uint64_t n = released_sent_ - released_reached_;
    for (const auto& c : connections_)
        if (c.second.released)
            n += c.second.sent - c.second.reached;
    return n;
}
