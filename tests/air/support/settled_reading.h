// The reading a road's report settles on, of those taken over a few frames at rest: the one seen
// most often, of those the one with the least in use (the most free in the pool report,
// counts_free, the least held in the memory report). Blocks in flight come and go, and so do
// blocks a thread holds most of the time: the socket thread's receive block is missing between a
// datagram and the next wait, and a reading of that moment would be a snapshot the stack at rest
// never gets back to.
#pragma once

#include <stdint.h>

#include <map>
#include <vector>

inline std::vector<uint32_t> settled_reading(const std::vector<std::vector<uint32_t>>& readings,
                                             bool counts_free) {
    const auto total = [](const std::vector<uint32_t>& r) {
        uint64_t t = 0;
        for (uint32_t v : r)
            t += v;
        return t;
    };
    std::map<std::vector<uint32_t>, int> seen;
    for (const std::vector<uint32_t>& r : readings)
        seen[r]++;
    std::vector<uint32_t> best;
    int best_count = 0;
    for (const auto& [r, count] : seen) {
        const bool less_in_use = counts_free ? total(r) > total(best) : total(r) < total(best);
        if (count > best_count || (count == best_count && less_in_use)) {
            best = r;
            best_count = count;
        }
    }
    return best;
}
