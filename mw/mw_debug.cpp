// Debug records.
#include "mw_debug.h"

#include <string.h>
#include <atomic>
#include <initializer_list>
#include <new>

#include "mw_alloc.h"
#include "mw_hooks.h"
#include "mw_print.h"

namespace {
std::atomic<MwDebug*> g_debug{nullptr};

MwMutex& instance_mutex() {
    // Built on first use, so Instance also works while other static objects are being constructed.
    static MwMutex m;
    return m;
}

void init_queue(MwDebugDataQueue* q) {
    q->max_count = MW_DEBUG_QUEUE_MAX;
    q->cur_count = 0;
    q->head = nullptr;
    q->tail = nullptr;
}

// The booked size of a record's comment copy.
size_t comment_size(const char* comment) {
    // Worked out anew from the text when the copy is freed or counted, so a stored comment must
    // keep its length. "abc" books 6 bytes.
    return strlen(comment) + 3;
}

void free_record(MwDebugData* d) {
    // The comment goes first, as its pointer lives in the record.
    if (d->comment)
        d_free(d->comment, comment_size(d->comment), 0, __func__, __LINE__);
    d_delete(d, sizeof(*d), 0, __func__, __LINE__);
    delete d;
}
}  // namespace

MwDebug::MwDebug() : malloc_error_count(0), time_error_count(0), time_warning_count(0) {
    init_queue(&debug_q);
    init_queue(&warning_q);
    init_queue(&error_q);
}

MwDebug::~MwDebug() {
    // No lock is taken here: other threads must have finished with the object.
    RemoveAll(&debug_q);
    RemoveAll(&warning_q);
    RemoveAll(&error_q);
}

MwDebug* MwDebug::Instance() {
    // The acquire pairs with the release store below: a thread that sees the pointer also sees the
    // constructed object.
    MwDebug* p = g_debug.load(std::memory_order_acquire);
    if (p)
        return p;
    MwLockGuard lock(instance_mutex());
    // Another thread may have created the object while this one waited for the lock.
    p = g_debug.load(std::memory_order_acquire);
    if (!p) {
        p = new (std::nothrow) MwDebug();
        // Nothing is stored on failure, so a later call tries again.
        if (!p)
            return nullptr;
        i_new(p, sizeof(*p), __FILE__, __func__, __LINE__);
        g_debug.store(p, std::memory_order_release);
    }
    return p;
}

// Takes no lock itself; Insert calls it with mutex_ held.
void MwDebug::RemoveHead(MwDebugDataQueue* q) {
    MwDebugData* d = q->head;
    if (!d)
        return;
    q->head = d->next;
    // A tail left on the freed record would make the next Insert link into freed memory.
    if (!q->head)
        q->tail = nullptr;
    q->cur_count--;
    free_record(d);
}

void MwDebug::RemoveAll(MwDebugDataQueue* q) {
    while (q->head)
        RemoveHead(q);
}

void MwDebug::Insert(MwDebugDataQueue* q, const char* file, int line, const char* comment) {
    // The record is completed before the lock is taken, so mutex_ covers only the list work.
    // Without memory the record is dropped silently.
    MwDebugData* d = new (std::nothrow) MwDebugData();
    if (!d)
        return;
    d_new(d, sizeof(*d), 0, __func__, __LINE__);
    d->next = nullptr;
    d->time = mw_pack_time();
    d->line = static_cast<uint32_t>(line);
    d->file = file;
    d->comment = nullptr;
    if (comment) {
        size_t size = comment_size(comment);
        d->comment = static_cast<char*>(d_malloc(size, 0, __func__, __LINE__));
        // size - 2 is the text and its NUL: 4 bytes for "abc". If the copy could not be allocated,
        // the record is still kept and shows "(none)".
        if (d->comment)
            memcpy(d->comment, comment, size - 2);
    }
    MwLockGuard lock(mutex_);
    // At 32 records the oldest goes first, so the count falls to 31 and returns to 32.
    if (q->cur_count >= q->max_count)
        RemoveHead(q);
    if (q->tail)
        q->tail->next = d;
    else
        q->head = d;
    q->tail = d;
    q->cur_count++;
}

MwDebug::Booked MwDebug::Held() {
    Booked b = {0, 0, 0};
    MwLockGuard lock(mutex_);
    for (const MwDebugDataQueue* q : {&debug_q, &warning_q, &error_q}) {
        for (const MwDebugData* d = q->head; d != nullptr; d = d->next) {
            // A record with the comment "abc" adds 1 record, 2 blocks and sizeof(*d) + 6 bytes.
            b.records++;
            b.blocks++;
            b.bytes += static_cast<uint32_t>(sizeof(*d));
            if (d->comment) {
                b.blocks++;
                b.bytes += static_cast<uint32_t>(comment_size(d->comment));
            }
        }
    }
    return b;
}

void MwDebug::ErrorInsert(const char* file, int line, const char* comment) {
    Insert(&error_q, file, line, comment);
}
void MwDebug::WarningInsert(const char* file, int line, const char* comment) {
    Insert(&warning_q, file, line, comment);
}
void MwDebug::DebugInsert(const char* file, int line, const char* comment) {
    Insert(&debug_q, file, line, comment);
}

// Relies on Show holding mutex_ while it walks the list.
void MwDebug::ShowQueue(const MwDebugDataQueue* q) {
    for (const MwDebugData* d = q->head; d; d = d->next) {
        MwUnpackTime t;
        mw_unpack_time(d->time, &t);
        mw_printf("[%8d.%01d %03d.%01d.%01d.%01d] %s:%d - %s\n", t.hour, t.hyperframe, t.frame,
                  t.subframe, t.slot, t.interval, d->file ? d->file : "", static_cast<int>(d->line),
                  d->comment ? d->comment : "(none)");
    }
}

void MwDebug::Show(int kinds) {
    // Held for the whole report, so no Insert can free a record being printed; inserting threads
    // wait until it ends.
    MwLockGuard lock(mutex_);
    mw_printf("\n======================\n");
    mw_printf(" malloc_err   = %d\n", malloc_error_count);
    mw_printf(" time_error   = %d\n", time_error_count);
    mw_printf(" time_warning = %d\n", time_warning_count);
    mw_printf("======================\n");
    if (kinds & MW_DEBUG_SHOW_ERROR) {
        mw_printf("\n ==  MW_ERROR  ==\n");
        ShowQueue(&error_q);
    }
    if (kinds & MW_DEBUG_SHOW_WARNING) {
        mw_printf("\n == MW_WARNING ==\n");
        ShowQueue(&warning_q);
    }
    if (kinds & MW_DEBUG_SHOW_DEBUG) {
        mw_printf("\n ==  MW_DEBUG  ==\n");
        ShowQueue(&debug_q);
    }
    mw_printf("\n\n");
}

void MwDebugShow() {
    MwDebug* d = MwDebug::Instance();
    // 0xFFFF covers the bits of all three kinds.
    if (d)
        d->Show(0xFFFF);
}
