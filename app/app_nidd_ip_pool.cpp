/*
 * Keeps an array of IPv4 addresses with a used mark and hands them out one at a time. init builds
 * the array, getIP and usedIP mark an entry used, and putIP frees it again. These four hold one
 * mutex from the search to the mark, so two threads cannot take the same entry. Searches run from
 * index 0, so getIP gives the lowest free address.
 */
#include "app_nidd_ip_pool.h"

#include "app_print.h"
#include "mw_alloc.h"

namespace {

void print_ip(const char* fmt, int i, uint32_t ip) {
    mw_printf(fmt, i, ip >> 24, (ip >> 16) & 0xFF, (ip >> 8) & 0xFF, ip & 0xFF);
}

}  // namespace

CNiddIpPool::~CNiddIpPool() {
    if (m_items != nullptr)
        i_free(m_items, sizeof(nidd_ip_pool_item_t) * m_num, __func__, __LINE__);
}

void CNiddIpPool::init(uint32_t base, uint16_t n) {
    MwLockGuard g(m_mutex);
    mw_printf("seed=0x%x num=%d\n", base, n);
    if (m_items != nullptr)
        i_free(m_items, sizeof(nidd_ip_pool_item_t) * m_num, __func__, __LINE__);
    // Pointer and count are cleared before the returns below, so an n of 0 or a failed allocation
    // leaves an empty pool in which the searches find nothing.
    m_items = nullptr;
    m_num = 0;
    if (n == 0)
        return;
    m_items = static_cast<nidd_ip_pool_item_t*>(
        i_malloc(sizeof(nidd_ip_pool_item_t) * n, __FILE__, __func__, __LINE__));
    if (m_items == nullptr)
        return;
    m_num = n;
    for (uint16_t i = 0; i < n; i++)
        m_items[i] = {1, 0, {0, 0}, base + i + 1u};
}

void CNiddIpPool::print_item(const char* func, int i) const {
    const uint32_t ip = m_items[i].ip;
    app_print(MW_MASK_ABN, "%s] [%d] IP=%d.%d.%d.%d\n", func, i, ip >> 24, (ip >> 16) & 0xFF,
              (ip >> 8) & 0xFF, ip & 0xFF);
}

uint32_t CNiddIpPool::getIP() {
    MwLockGuard g(m_mutex);
    if (m_num == 0)
        mw_printf("%s] ip is empty\n", __func__);
    for (int i = 0; i < m_num; i++) {
        if (m_items[i].enabled && !m_items[i].used) {
            m_items[i].used = 1;
            print_item(__func__, i);
            return m_items[i].ip;
        }
    }
    return 0;
}

void CNiddIpPool::putIP(uint32_t ip) {
    MwLockGuard g(m_mutex);
    for (int i = 0; i < m_num; i++) {
        if (m_items[i].used && m_items[i].ip == ip) {
            m_items[i].used = 0;
            print_item(__func__, i);
            return;
        }
    }
}

int CNiddIpPool::usedIP(uint32_t ip) {
    MwLockGuard g(m_mutex);
    for (int i = 0; i < m_num; i++) {
        if (m_items[i].enabled && !m_items[i].used && m_items[i].ip == ip) {
            m_items[i].used = 1;
            print_item(__func__, i);
            return 0;
        }
    }
    return -1;
}

void CNiddIpPool::show() const {
    for (int pass = 1; pass >= 0; pass--) {
        int n = 0;
        for (int i = 0; i < m_num; i++) {
            if (m_items[i].used != pass)
                continue;
            print_ip("[%d] IP=%d.%d.%d.%d\n", i, m_items[i].ip);
            n++;
        }
        mw_printf(pass ? "IP POOL[used=%d]\n" : "IP POOL[not used=%d]\n", n);
    }
}
