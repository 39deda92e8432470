// MwDebug: bounded lists of error, warning and debug records, stamped with the radio time.
#pragma once

#include <stdint.h>

#include "mw_mutex.h"

struct MwDebugData {
    MwDebugData* next;
    uint32_t time;     // packed radio time
    uint32_t line;     // the caller's source line
    const char* file;  // the caller's constant text, not copied
    char* comment;     // a copy of the caller's comment, or null
};

#define MW_DEBUG_QUEUE_MAX 32

struct MwDebugDataQueue {
    uint16_t max_count;
    uint16_t cur_count;
    MwDebugData* head;  // oldest
    MwDebugData* tail;  // newest
};

// Show() kinds.
#define MW_DEBUG_SHOW_ERROR 0x01
#define MW_DEBUG_SHOW_WARNING 0x02
#define MW_DEBUG_SHOW_DEBUG 0x10

class MwDebug {
public:
    static MwDebug* Instance();

    // Appends a record; a full list (32) first drops its oldest record. Safe from any thread.
    void ErrorInsert(const char* file, int line, const char* comment);
    void WarningInsert(const char* file, int line, const char* comment);
    void DebugInsert(const char* file, int line, const char* comment);
    void Show(int kinds);

    // Drops the oldest record of a list / every record of it.
    static void RemoveHead(MwDebugDataQueue* q);
    static void RemoveAll(MwDebugDataQueue* q);

    // What the three lists hold: records, and the blocks and bytes these book in the dynamic
    // account of the memory report (a record and its comment's copy).
    struct Booked {
        uint32_t records;
        uint32_t blocks;
        uint32_t bytes;
    };
    Booked Held();

    const MwDebugDataQueue& ErrorQueue() const { return error_q; }
    const MwDebugDataQueue& WarningQueue() const { return warning_q; }
    const MwDebugDataQueue& DebugQueue() const { return debug_q; }

    virtual ~MwDebug();

    uint16_t malloc_error_count;
    uint16_t time_error_count;
    uint16_t time_warning_count;

private:
    MwDebug();
    void Insert(MwDebugDataQueue* q, const char* file, int line, const char* comment);
    void ShowQueue(const MwDebugDataQueue* q);

    MwDebugDataQueue debug_q;
    MwDebugDataQueue warning_q;
    MwDebugDataQueue error_q;
    MwMutex mutex_;  // serialises inserts and reports
};

// The console command "debug": Show with every kind.
void MwDebugShow();
