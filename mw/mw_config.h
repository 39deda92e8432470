// Sizes of the middleware's pools, tables and queues, in one place for both builds
// (kesagw's mw and app's mw_app, which differ by KESA_APP).
#pragma once

#include <stdint.h>

#include "mw_build.h"

// Devices a gateway serves at most (its device tables hold this many entries by C-RNTI).
#define MW_MAX_DEVICES 1024
// Timers one device may hold at once: RLC AM entities (poll, reordering, status prohibit),
// UM reordering, the RLC context's notification and buffer-status timers, RRC and DDC timers.
#define MW_TIMERS_PER_DEVICE 16
// Timers of the process that belong to no device (layer tasks, shell, tests).
#define MW_TIMERS_SYSTEM 256
// Timer entries that may exist at once: live, stopped but not yet discarded, and delivered
// but not yet released.
#define MW_TIMER_ENTRIES (MW_MAX_DEVICES * MW_TIMERS_PER_DEVICE + MW_TIMERS_SYSTEM)

#if MW_IS_APP
#define MW_NUM_MSG_BLOCKS 256
#define MW_NUM_MDB_128 0
#define MW_NUM_MDB_1024 0
#define MW_NUM_MDB_2048 0
#define MW_NUM_MDB_4096 0
#define MW_NUM_MDB_ALLOC 256
#define MW_NUM_MDB_EXTERN 0
// app's heap buffers: requested size rounded down to a multiple of 4, plus this head room.
#define MW_ALLOC_EXTRA 128
#else
// Message blocks that carry messages and PDUs, besides those that carry timer entries.
#define MW_NUM_MSG_BLOCKS_BASE 2560
#define MW_NUM_MDB_128 MW_TIMER_ENTRIES
#define MW_NUM_MSG_BLOCKS (MW_NUM_MSG_BLOCKS_BASE + MW_NUM_MDB_128)
#define MW_NUM_MDB_1024 64
#define MW_NUM_MDB_2048 64
#define MW_NUM_MDB_4096 64
#define MW_NUM_MDB_ALLOC 2048
#define MW_NUM_MDB_EXTERN 128
// Heap buffers: requested size rounded down to a multiple of 4, plus this head room.
#define MW_ALLOC_EXTRA 16
#endif

// Parameter areas the block pool keeps for owners that must not use the heap, and the usable
// bytes of each (the MAC's scheduling records and answers fit).
#define MW_PARAM_AREA_BYTES 64
#if MW_IS_APP
#define MW_NUM_PARAM_AREAS 16
#else
#define MW_NUM_PARAM_AREAS 1024
#endif

// Largest buffer a descriptor can describe (its size field is 16 bits in kesagw).
#if MW_IS_APP
#define MW_MAX_BUFF_SIZE 0x7FFFFFFF
#else
#define MW_MAX_BUFF_SIZE 0xFFFF
#endif

// Byte limit every message queue is built with.
#define MW_QUEUE_MAX_BYTES 0x3FFFC00u

// Threads a program may have in the thread table.
#define MW_MAX_THREADS 16
// Longest thread name kept (without the terminating NUL).
#define MW_TASK_NAME_LEN 11

// Timer tick in milliseconds.
#define MW_TICK_MS 50
// Parameter words a timer carries.
#define MW_TIMER_PARAM_NUM 4
