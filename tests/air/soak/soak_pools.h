// What the soak compares before and after: the middleware's message and data blocks free (what
// "mbp" shows), the blocks and bytes each allocation account holds (what RLC's "mst" shows),
// and the process's resident memory.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

struct SoakPools {
    // The blocks free in the message block pool, then in each data block pool.
    std::vector<uint32_t> mbp;
    // Per allocation account: blocks and bytes held (allocated less freed), the dynamic account
    // without the middleware's error and warning records (bounded lists the radio faults fill
    // up to their limit).
    std::vector<uint32_t> mst;

    static SoakPools Take();
    // The parts that differ from before, as "mbp[i] a->b" words; "" when none.
    static std::string MbpChange(const SoakPools& before, const SoakPools& now);
    static std::string MstChange(const SoakPools& before, const SoakPools& now);
};

// The process's resident set in KiB (VmRSS), 0 when it cannot be read.
uint64_t soak_rss_kib();

// The process's resident set and kesagw's own part of it: less the resident pages of what the
// devices and the harness allocated, set aside from the heap (the devices, the serving thread's
// allocations, the soak's records and its reading of the log). Where nothing can be set aside
// (a sanitizer owns the heap) kesagw's part is not known: `kesagw_known` false.
struct SoakRss {
    uint64_t kib = 0;
    uint64_t kesagw_kib = 0;
    bool kesagw_known = false;

    static SoakRss Take();
    // "rss 26992 KiB (kesagw 15800 KiB)", or "rss 26992 KiB" where kesagw's part is not known.
    std::string Text() const;
};
