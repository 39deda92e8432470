// Booked allocators and the memory report.
#include "mw_alloc.h"

#include <stdint.h>
#include <stdlib.h>

#include "mw_mutex.h"
#include "mw_print.h"

namespace {

// One account's running totals with the mutex that guards them. Booking and reading both take the
// lock, so the counts, sizes and peaks of one account always fit together.
struct Account {
    MwMutex mutex;
    // The lowest address starts at UINTPTR_MAX, so the first booked block replaces it; the zero
    // upper end gives way to that block in the same manner.
    MwAllocStat stat{0, 0, 0, 0, 0, 0, UINTPTR_MAX, 0, 0};
};

// Built on first use, so allocations made by other objects' constructors before main are booked.
Account& account(MwAllocAccountId id) {
    // The array is shared by all callers, and id indexes it unchecked, so it must be below
    // MW_ALLOC_ACCOUNT_NUM.
    static Account accounts[MW_ALLOC_ACCOUNT_NUM];
    return accounts[id];
}

// Totals only ever grow; what is outstanding is the difference between the allocated and freed
// totals. Booking 100 and 50 bytes, freeing the 100 and booking 30 gives alloc_size 180, free_size
// 100, 80 outstanding and a peak still at 150.
void book_alloc(MwAllocAccountId id, uintptr_t addr, size_t size) {
    Account& a = account(id);
    MwLockGuard lock(a.mutex);
    MwAllocStat& s = a.stat;
    s.alloc_count++;
    s.alloc_size += static_cast<uint32_t>(size);
    // Unsigned subtraction keeps the difference right even after the totals wrap, as long as less
    // than 4 GiB is outstanding.
    uint32_t out_count = s.alloc_count - s.free_count;
    uint32_t out_size = s.alloc_size - s.free_size;
    if (out_count > s.max_count)
        s.max_count = out_count;
    if (out_size > s.max_size)
        s.max_size = out_size;
    if (addr < s.lower)
        s.lower = addr;
    // Blocks are compared by their end, not their start: after 0x1200 with 0x10 bytes (end
    // 0x1210), a block at 0x1100 with 0x80 bytes (end 0x1180) changes nothing. Frees never pull
    // this mark back.
    if (addr + size > s.upper_addr + s.upper_size) {
        s.upper_addr = addr;
        s.upper_size = static_cast<uint32_t>(size);
    }
}

// The size comes from the caller, as nothing is stored with the block. It must equal the size
// booked at allocation, or the outstanding bytes drift for good.
void book_free(MwAllocAccountId id, size_t size) {
    Account& a = account(id);
    MwLockGuard lock(a.mutex);
    a.stat.free_count++;
    a.stat.free_size += static_cast<uint32_t>(size);
}

// Works on a copy of the totals, so the account's lock is not held while printing. Another
// thread's bookings may already be included in the line.
void print_alloc_line(const char* own, const char* func, int line, size_t size, uintptr_t p,
                      MwAllocAccountId id) {
    MwAllocStat s = mw_alloc_stat(id);
    mw_printf("%s] (%s:%d) size=%u p=%x alloc[a=%u s=%u] fre[a=%u s=%u] diff[a=%u s=%u] max=%d\n",
              own, func, line, static_cast<unsigned>(size), static_cast<unsigned>(p), s.alloc_count,
              s.alloc_size, s.free_count, s.free_size, s.alloc_count - s.free_count,
              s.alloc_size - s.free_size, static_cast<int>(s.max_size));
}

void print_free_line(const char* own, const char* func, int line, size_t size, uintptr_t p,
                     MwAllocAccountId id) {
    MwAllocStat s = mw_alloc_stat(id);
    mw_printf("%s] (%s:%d) size=%u p=%x alloc[a=%u s=%u] fre[a=%u s=%u] diff[a=%u s=%u]\n", own,
              func, line, static_cast<unsigned>(size), static_cast<unsigned>(p), s.alloc_count,
              s.alloc_size, s.free_count, s.free_size, s.alloc_count - s.free_count,
              s.alloc_size - s.free_size);
}

// Allocates and books in one step; a failed malloc leaves the account untouched.
void* take(MwAllocAccountId id, size_t size) {
    // malloc(0) may return null, so one byte is asked for and null always means failure. The
    // booked size remains 0, which a later free with size 0 balances.
    void* p = malloc(size == 0 ? 1 : size);
    if (p)
        book_alloc(id, reinterpret_cast<uintptr_t>(p), size);
    return p;
}

// Counterpart of take. Null is ignored and not counted, so a failed allocation may be passed back
// here.
void give(MwAllocAccountId id, void* p, size_t size) {
    if (!p)
        return;
    free(p);
    book_free(id, size);
}

// Printing a null pointer with %s is undefined, hence the placeholder.
const char* safe(const char* s) {
    return s ? s : "?";
}

}  // namespace

// Returns a copy made under the lock, which the caller can read at leisure while other threads go
// on booking.
MwAllocStat mw_alloc_stat(MwAllocAccountId id) {
    Account& a = account(id);
    MwLockGuard lock(a.mutex);
    return a.stat;
}

uint32_t mw_alloc_outstanding(MwAllocAccountId id) {
    MwAllocStat s = mw_alloc_stat(id);
    return s.alloc_size - s.free_size;
}

void* i_malloc(size_t size, const char* func, int line) {
    (void)func;
    (void)line;
    void* p = take(MW_ALLOC_STATIC, size);
    if (!p)
        mw_printf("i_malloc error\n");
    return p;
}

void* i_malloc(size_t size, const char* file, const char* func, int line) {
    (void)file;
    return i_malloc(size, func, line);
}

void i_free(void* p, size_t size, const char* func, int line) {
    (void)func;
    (void)line;
    give(MW_ALLOC_STATIC, p, size);
}

// Only books memory the caller has already obtained. Null is reported and not booked.
void i_new(void* p, size_t size, const char* file, const char* func, int line) {
    (void)file;
    if (!p) {
        mw_printf("%s] new error new_static=%d size=%d (%s:%d)\n", "i_new",
                  static_cast<int>(mw_alloc_stat(MW_ALLOC_STATIC).alloc_size),
                  static_cast<int>(size), safe(func), line);
        return;
    }
    book_alloc(MW_ALLOC_STATIC, reinterpret_cast<uintptr_t>(p), size);
}

// Books the release without touching the memory. Call it once for each block booked by i_new, with
// the same size.
void i_delete(void* p, size_t size, const char* func, int line) {
    (void)p;
    (void)func;
    (void)line;
    book_free(MW_ALLOC_STATIC, size);
}

void* s_malloc(size_t size, const char* func, int line) {
    (void)func;
    (void)line;
    void* p = take(MW_ALLOC_SEMI, size);
    if (!p)
        mw_printf("s_malloc error\n");
    return p;
}

void s_free(void* p, size_t size, const char* func, int line) {
    (void)func;
    (void)line;
    give(MW_ALLOC_SEMI, p, size);
}

void s_new(void* p, size_t size, const char* func, int line) {
    if (!p) {
        mw_printf("%s] new error new_static=%d size=%d (%s:%d)\n", "s_new",
                  static_cast<int>(mw_alloc_stat(MW_ALLOC_STATIC).alloc_size),
                  static_cast<int>(size), safe(func), line);
        return;
    }
    book_alloc(MW_ALLOC_SEMI, reinterpret_cast<uintptr_t>(p), size);
}

void s_delete(void* p, size_t size, const char* func, int line) {
    (void)p;
    (void)func;
    (void)line;
    book_free(MW_ALLOC_SEMI, size);
}

// A non-zero flag traces the call. The line is printed after booking, so its totals include this
// block.
void* d_malloc(size_t size, int flag, const char* func, int line) {
    void* p = take(MW_ALLOC_DYNAMIC, size);
    if (!p) {
        mw_printf("d_malloc error\n");
        mw_printf("%s\n", safe(func));
        return nullptr;
    }
    if (flag)
        print_alloc_line("d_malloc", safe(func), line, size, reinterpret_cast<uintptr_t>(p),
                         MW_ALLOC_DYNAMIC);
    return p;
}

void d_free(void* p, size_t size, int flag, const char* func, int line) {
    if (!p)
        return;
    // Booked and traced while the block is still held, so the pointer is read before free makes it
    // invalid.
    book_free(MW_ALLOC_DYNAMIC, size);
    if (flag)
        print_free_line("d_free", safe(func), line, size, reinterpret_cast<uintptr_t>(p),
                        MW_ALLOC_DYNAMIC);
    free(p);
}

void d_new(void* p, size_t size, int flag, const char* func, int line) {
    if (!p) {
        mw_printf("%s] new error new_dy=%d size=%d (%s:%d)\n", "d_new",
                  static_cast<int>(mw_alloc_stat(MW_ALLOC_DYNAMIC).alloc_size),
                  static_cast<int>(size), safe(func), line);
        return;
    }
    book_alloc(MW_ALLOC_DYNAMIC, reinterpret_cast<uintptr_t>(p), size);
    if (flag)
        print_alloc_line("d_new", safe(func), line, size, reinterpret_cast<uintptr_t>(p),
                         MW_ALLOC_DYNAMIC);
}

void d_delete(void* p, size_t size, int flag, const char* func, int line) {
    book_free(MW_ALLOC_DYNAMIC, size);
    if (flag)
        print_free_line("d_delete", safe(func), line, size, reinterpret_cast<uintptr_t>(p),
                        MW_ALLOC_DYNAMIC);
}

// Prints nothing on failure, so the caller has to check for null.
void* rp_malloc(size_t size, int flag, const char* func, int line) {
    void* p = take(MW_ALLOC_RP, size);
    if (p && flag)
        print_alloc_line("rp_malloc", safe(func), line, size, reinterpret_cast<uintptr_t>(p),
                         MW_ALLOC_RP);
    return p;
}

void rp_free(void* p, size_t size, const char* func, int line) {
    (void)func;
    (void)line;
    give(MW_ALLOC_RP, p, size);
}

void* tp_malloc(size_t size, int flag, const char* func, int line) {
    void* p = take(MW_ALLOC_TP, size);
    if (!p) {
        mw_printf("tp_malloc error\n");
        return nullptr;
    }
    if (flag)
        print_alloc_line("tp_malloc", safe(func), line, size, reinterpret_cast<uintptr_t>(p),
                         MW_ALLOC_TP);
    return p;
}

void tp_free(void* p, size_t size, const char* func, int line) {
    (void)func;
    (void)line;
    give(MW_ALLOC_TP, p, size);
}

// Returns 0 for a usable pointer and -1 for null. The escape sequences switch the terminal to bold
// red and back; without the second one, later output would stay red.
int __chk_malloc_null(const void* p, const char* func) {
    if (p)
        return 0;
    mw_puts("\033[1;31m");
    mw_printf("%s] mallc null", safe(func));
    mw_puts("\033[0m");
    return -1;
}

namespace {

const char kSeparator[] = "================================================\n";
#if !MW_IS_APP
// Fixed figures for the report, not measured at run time. kStackSize is the total over all stacks,
// since show_mem_status adds it once without multiplying by kStackCount.
const uint32_t kCompiledSize = 36964;
const uint32_t kStackCount = 11;
const uint32_t kStackSize = 720896;
#endif

#if MW_IS_APP
// Limits the report to the first three accounts; the others are still booked.
const int kReportedAccounts = 3;
#else
const int kReportedAccounts = MW_ALLOC_ACCOUNT_NUM;
#endif
// Indexed by account id, so the order must follow MwAllocAccountId. Labels are padded to six
// characters to keep the columns aligned.
const char* const kAccountLabel[MW_ALLOC_ACCOUNT_NUM] = {"static", "  semi", "dynmic", "    rp",
                                                         "    tp"};

}  // namespace

void show_malloc_status() {
    mw_printf("%s", kSeparator);
#if MW_IS_APP
    mw_printf("malloc status\n");
#else
    mw_printf("mallc status\n");
#endif
    for (int i = 0; i < kReportedAccounts; i++) {
        // Each row is one consistent snapshot, but the rows are taken one after another and may
        // differ in time.
        MwAllocStat s = mw_alloc_stat(static_cast<MwAllocAccountId>(i));
        mw_printf(
            "[%s] alloc[a=%6u s=%10u] fre[a=%6u s=%10u] diff[a=%4u s=%8u] max[a=%4u s=%8u] "
            "lower=0x%08x upper=(0x%08x s=%6u)\n",
            kAccountLabel[i], s.alloc_count, s.alloc_size, s.free_count, s.free_size,
            s.alloc_count - s.free_count, s.alloc_size - s.free_size, s.max_count, s.max_size,
            static_cast<unsigned>(s.lower), static_cast<unsigned>(s.upper_addr), s.upper_size);
    }
}

void show_mem_status() {
#if MW_IS_APP
    mw_printf("%s", kSeparator);
    show_malloc_status();
#else
    uint32_t out_count = 0, out_size = 0, total = 0, max_sum = 0;
    for (int i = 0; i < kReportedAccounts; i++) {
        MwAllocStat s = mw_alloc_stat(static_cast<MwAllocAccountId>(i));
        out_count += s.alloc_count - s.free_count;
        out_size += s.alloc_size - s.free_size;
        total += s.alloc_size;
        // Sums peaks that may have occurred at different moments, so it is an upper bound: peaks
        // of 300 and 200 give 500 even if both were never reached together.
        max_sum += s.max_size;
    }
    mw_printf("%s", kSeparator);
    mw_printf("[compil]        s=%6u\n", kCompiledSize);
    mw_printf("%s", kSeparator);
    mw_printf("[ stack] a=%4u s=%6u\n", kStackCount, kStackSize);
    mw_printf("[malloc] a=%4u s=%6u total=%10u\n", out_count, out_size, total);
    mw_printf("%s", kSeparator);
    show_malloc_status();
    mw_printf("%s", kSeparator);
    // With nothing outstanding, cur is 36964 + 720896 = 757860.
    mw_printf("[   mem] cur=%6u max=%6u\n", kCompiledSize + kStackSize + out_size,
              kCompiledSize + kStackSize + max_sum);
    mw_printf("%s", kSeparator);
#endif
}
