// Creation and release of device contexts under the MAC's context mutex (the entry points
// Mac::AssignContext and Mac::ReleaseContext run these with the MAC's pool and mutex).
#pragma once

#include <stdint.h>

#include "mac_context_pool.h"
#include "mw_mutex.h"

// Type 0: a device heard directly, with a fresh RNTI (rnti is not used). Type 1: a device
// behind the relay delegate_rnti, sharing the relay's common part. Null for other types, an
// unknown delegate or no free RNTI.
MacContext* mac_assign_context(MacContextPool& pool, MwMutex& context_mutex, uint8_t context_type,
                               uint16_t rnti, uint16_t delegate_rnti);
// 0 when released or rnti is 0; -1 when the RNTI has no context.
int mac_release_context(MacContextPool& pool, MwMutex& context_mutex, uint16_t rnti);
// The same, with before(arg, rnti) run first when the RNTI has a context, in the same hold of
// context_mutex: a device made behind it from another thread (RRC's) meanwhile either joins
// before before() sees the devices behind it or finds the context gone, never in between.
int mac_release_context(MacContextPool& pool, MwMutex& context_mutex, uint16_t rnti,
                        void (*before)(void* arg, uint16_t rnti), void* arg);
