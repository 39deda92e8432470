// Booked allocators: heap allocation with per-account statistics and a memory report.
//
// static (i_): memory taken once at start-up; semi (s_): long-lived records of device contexts and
// configurations; dynamic (d_): message parameter areas, buffers and per-message records;
// rp_/tp_: the RLC acknowledged mode's receive and transmit PDU records.
// The *_new/*_delete forms only book an object the caller made or deletes with new/delete.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "mw_build.h"

enum MwAllocAccountId {
    MW_ALLOC_STATIC = 0,
    MW_ALLOC_SEMI = 1,
    MW_ALLOC_DYNAMIC = 2,
    MW_ALLOC_RP = 3,
    MW_ALLOC_TP = 4,
    MW_ALLOC_ACCOUNT_NUM = 5,
};

// Counters of one account (a copy taken by mw_alloc_stat).
struct MwAllocStat {
    uint32_t alloc_count;
    uint32_t alloc_size;
    uint32_t free_count;
    uint32_t free_size;
    uint32_t max_count;
    uint32_t max_size;
    uintptr_t lower;       // lowest block address returned (all ones before the first)
    uintptr_t upper_addr;  // start of the block that reached highest in memory
    uint32_t upper_size;
};

void* i_malloc(size_t size, const char* func, int line);
void* i_malloc(size_t size, const char* file, const char* func, int line);
void i_free(void* p, size_t size, const char* func, int line);
void i_new(void* p, size_t size, const char* file, const char* func, int line);
void i_delete(void* p, size_t size, const char* func, int line);

void* s_malloc(size_t size, const char* func, int line);
void s_free(void* p, size_t size, const char* func, int line);
void s_new(void* p, size_t size, const char* func, int line);
void s_delete(void* p, size_t size, const char* func, int line);

void* d_malloc(size_t size, int flag, const char* func, int line);
void d_free(void* p, size_t size, int flag, const char* func, int line);
void d_new(void* p, size_t size, int flag, const char* func, int line);
void d_delete(void* p, size_t size, int flag, const char* func, int line);

void* rp_malloc(size_t size, int flag, const char* func, int line);
void rp_free(void* p, size_t size, const char* func, int line);
void* tp_malloc(size_t size, int flag, const char* func, int line);
void tp_free(void* p, size_t size, const char* func, int line);

void show_mem_status();
void show_malloc_status();
int __chk_malloc_null(const void* p, const char* func);

// A consistent copy of one account's counters (taken under the account's mutex).
MwAllocStat mw_alloc_stat(MwAllocAccountId account);
// Outstanding bytes of one account (allocated minus released).
uint32_t mw_alloc_outstanding(MwAllocAccountId account);
