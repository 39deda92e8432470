/*
 * Takes snapshots of the stack's block pools, allocation accounts and resident memory, and words
 * what changed between two of them. Take fills its vectors in a fixed order, so an index means the
 * same pool or account in every snapshot and the change functions can compare place by place. The
 * memory figures come from the kernel's status text, less the pages set aside from the heap.
 */
#include "soak_pools.h"

#include <stdio.h>
#include <string.h>

#include "heap_aside.h"
#include "mw_alloc.h"
#include "mw_block_pool.h"
#include "mw_debug.h"
#include "mw_msg_block.h"

namespace {

std::string change(const char* name, const std::vector<uint32_t>& before,
                   const std::vector<uint32_t>& now) {
    std::string out;
    for (size_t i = 0; i < before.size() && i < now.size(); i++) {
        // Only indexes both snapshots have are compared. With before {5, 7} and now {5, 6} under
        // "mbp" the text is "mbp[1] 7->6".
        if (before[i] == now[i])
            continue;
        char word[64];
        snprintf(word, sizeof(word), "%s%s[%zu] %u->%u", out.empty() ? "" : " ", name, i,
                 static_cast<unsigned>(before[i]), static_cast<unsigned>(now[i]));
        out += word;
    }
    return out;
}

}  // namespace

SoakPools SoakPools::Take() {
    SoakPools p;
    MwMsgBlockPool* pool = MwMsgBlockPool::Instance();
    p.mbp.push_back(pool->FreeMsgBlocks());
    for (int t = 0; t < MDB_MAX; t++)
        p.mbp.push_back(pool->FreeDataBlocks(t));
    const MwDebug::Booked records = MwDebug::Instance()->Held();
    for (int a = 0; a < MW_ALLOC_ACCOUNT_NUM; a++) {
        const MwAllocStat s = mw_alloc_stat(static_cast<MwAllocAccountId>(a));
        uint32_t count = s.alloc_count - s.free_count;
        uint32_t size = s.alloc_size - s.free_size;
        if (a == MW_ALLOC_DYNAMIC) {
            count -= records.blocks;
            size -= records.bytes;
        }
        // Account a lands at mst[2a] (blocks) and mst[2a + 1] (bytes): a change at "mst[5]" is in
        // the bytes of account 2.
        p.mst.push_back(count);
        p.mst.push_back(size);
    }
    return p;
}

std::string SoakPools::MbpChange(const SoakPools& before, const SoakPools& now) {
    return change("mbp", before.mbp, now.mbp);
}

std::string SoakPools::MstChange(const SoakPools& before, const SoakPools& now) {
    return change("mst", before.mst, now.mst);
}

uint64_t soak_rss_kib() {
    FILE* f = fopen("/proc/self/status", "r");
    if (f == nullptr)
        return 0;
    char line[256];
    unsigned long long kib = 0;
    // Without a VmRSS line kib stays 0, the same answer as a file that does not open.
    while (fgets(line, sizeof(line), f) != nullptr)
        if (sscanf(line, "VmRSS: %llu kB", &kib) == 1)
            break;
    fclose(f);
    return kib;
}

SoakRss SoakRss::Take() {
    SoakRss r;
    r.kib = soak_rss_kib();
    r.kesagw_known = heap_aside_working() && r.kib > 0;
    if (r.kesagw_known) {
        const uint64_t aside = heap_aside_resident_kib();
        // The two figures are read one after the other, so aside can exceed the total; the
        // difference then stops at 0 instead of wrapping.
        r.kesagw_kib = r.kib > aside ? r.kib - aside : 0;
    }
    return r;
}

std::string SoakRss::Text() const {
    char text[64];
    if (kesagw_known)
        snprintf(text, sizeof(text), "rss %llu KiB (kesagw %llu KiB)",
                 static_cast<unsigned long long>(kib), static_cast<unsigned long long>(kesagw_kib));
    else
        snprintf(text, sizeof(text), "rss %llu KiB", static_cast<unsigned long long>(kib));
    return text;
}
