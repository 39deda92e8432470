// The kernel interfaces of the stand-in board, on top of SimBoard.
#include "sim_kernel.h"

#include <stdarg.h>
#include <stdio.h>

#include "sim_board.h"

extern "C" {

int printk(const char* fmt, ...) {
    char line[512];
    va_list ap;
    va_start(ap, fmt);
    int n = vsnprintf(line, sizeof line, fmt, ap);
    va_end(ap);
    SimBoard::Instance().Log(line);
    return n;
}

int __register_chrdev(unsigned int major, unsigned int baseminor, unsigned int count,
                      const char* name, const struct file_operations* fops) {
    (void)baseminor;
    (void)count;
    return SimBoard::Instance().RegisterChrdev(major, name, fops);
}

void __unregister_chrdev(unsigned int major, unsigned int baseminor, unsigned int count,
                         const char* name) {
    (void)baseminor;
    (void)count;
    (void)name;
    SimBoard::Instance().UnregisterChrdev(major);
}

void* ioremap(unsigned long phys, size_t size) {
    return SimBoard::Instance().MapIo(phys, size);
}

void iounmap(volatile void* addr) {
    SimBoard::Instance().UnmapIo(addr);
}

u32 readl(const volatile void* addr) {
    SimBoard& b = SimBoard::Instance();
    uint32_t offset;
    if (!b.IoAddress(addr, &offset)) {
        b.Log("readl outside the mapped register block\n");
        return 0;
    }
    return b.Bank().Read(offset);
}

void writel(u32 value, volatile void* addr) {
    SimBoard& b = SimBoard::Instance();
    uint32_t offset;
    if (!b.IoAddress(addr, &offset)) {
        b.Log("writel outside the mapped register block\n");
        return;
    }
    b.Bank().Write(offset, value);
}

void* dma_alloc_coherent(void* dev, size_t size, dma_addr_t* handle, gfp_t gfp) {
    (void)dev;
    (void)gfp;
    return SimBoard::Instance().DmaAlloc(size, handle);
}

void dma_free_coherent(void* dev, size_t size, void* vaddr, dma_addr_t handle) {
    (void)dev;
    (void)size;
    (void)handle;
    SimBoard::Instance().DmaFree(vaddr);
}

// A user range is valid when it is not in the first page and does not wrap around.
int sim_access_ok(const void* addr, unsigned long size) {
    auto p = reinterpret_cast<uintptr_t>(addr);
    if (p < 4096) {
        return 0;
    }
    return p + size >= p;
}

unsigned long copy_to_user(void* to, const void* from, unsigned long n) {
    if (!sim_access_ok(to, n)) {
        return n;
    }
    memcpy(to, from, n);
    return 0;
}

unsigned long copy_from_user(void* to, const void* from, unsigned long n) {
    if (!sim_access_ok(from, n)) {
        memset(to, 0, n);
        return n;
    }
    memcpy(to, from, n);
    return 0;
}

void mutex_lock(struct mutex* m) {
    pthread_mutex_lock(&m->m);
}

void mutex_unlock(struct mutex* m) {
    pthread_mutex_unlock(&m->m);
}

}  // extern "C"
