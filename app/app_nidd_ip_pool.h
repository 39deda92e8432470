// CNiddIpPool: the addresses handed to devices in non-IP data sessions, base + 1 to base + n,
// each free or used. getIP, putIP and usedIP take the pool's mutex; show reads without it.
#pragma once

#include <stdint.h>

#include "mw_mutex.h"

typedef struct {
    uint8_t enabled;
    uint8_t used;
    uint8_t rsvd[2];
    uint32_t ip;  // host order
} nidd_ip_pool_item_t;

class CNiddIpPool {
public:
    CNiddIpPool() = default;
    ~CNiddIpPool();
    CNiddIpPool(const CNiddIpPool&) = delete;
    CNiddIpPool& operator=(const CNiddIpPool&) = delete;

    // n free entries holding base + 1 to base + n (a pool built before is dropped).
    void init(uint32_t base, uint16_t n);
    // The first free address, now used; 0 when none is free.
    uint32_t getIP();
    // The first used entry holding ip becomes free.
    void putIP(uint32_t ip);
    // The first free entry holding ip becomes used: 0, or -1 when there is none.
    int usedIP(uint32_t ip);
    void show() const;

    uint16_t size() const { return m_num; }
    const nidd_ip_pool_item_t* items() const { return m_items; }

private:
    void print_item(const char* func, int i) const;

    MwMutex m_mutex;
    uint16_t m_num = 0;
    nidd_ip_pool_item_t* m_items = nullptr;
};
