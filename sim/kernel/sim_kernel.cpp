// The kernel interfaces of the stand-in board, on top of SimBoard.
#include "sim_kernel.h"

#include <stdarg.h>
#include <stdio.h>

#include "sim_board.h"
#include "sim_kernel_state.h"

extern "C" {

int printk(const char* fmt, ...) {
    char line[512];
    va_list ap;
    va_start(ap, fmt);
    // Text beyond 511 characters is cut from the log, but the return value is the full length: a
    // 600-character message returns 600.
    int n = vsnprintf(line, sizeof line, fmt, ap);
    va_end(ap);
    SimBoard::Instance().Log(line);
    return n;
}

int __register_chrdev(unsigned int major, unsigned int baseminor, unsigned int count,
                      const char* name, const struct file_operations* fops) {
    (void)baseminor;
    (void)count;
    int r = SimBoard::Instance().RegisterChrdev(major, name, fops);
    // A negative result is an error, so only operations that the board accepted are noted in the
    // kernel state.
    if (r >= 0) {
        SimKernelState::Instance().Registered(fops);
    }
    return r;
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
    // A mapped address is turned into an offset within the register block, which is what the bank
    // expects. An address outside it is logged and reads as 0, without touching the bank.
    if (!b.IoAddress(addr, &offset)) {
        b.Log("readl outside the mapped register block\n");
        return 0;
    }
    return b.Bank().Read(offset);
}

void writel(u32 value, volatile void* addr) {
    SimBoard& b = SimBoard::Instance();
    uint32_t offset;
    // A write outside the block is logged and dropped.
    if (!b.IoAddress(addr, &offset)) {
        b.Log("writel outside the mapped register block\n");
        return;
    }
    b.Bank().Write(offset, value);
}

void* sim_dma_alloc_coherent(struct device* dev, size_t size, dma_addr_t* handle, gfp_t gfp,
                             unsigned int version) {
    (void)gfp;
    // The kernel version is handed on because the rules for a device's coherent mask depend on it.
    return SimKernelState::Instance().Alloc(dev, size, handle, version);
}

void sim_dma_free_coherent(struct device* dev, size_t size, void* vaddr, dma_addr_t handle) {
    (void)size;
    (void)handle;
    // The allocation is identified by device and address alone; size and handle play no part.
    SimKernelState::Instance().Free(dev, vaddr);
}

int dma_set_coherent_mask(struct device* dev, u64 mask) {
    return SimKernelState::Instance().SetMask(dev, mask);
}

struct platform_device* platform_device_register_simple(const char* name, int id,
                                                        const struct resource* res,
                                                        unsigned int num) {
    (void)res;
    (void)num;
    return SimKernelState::Instance().RegisterDevice(name, id);
}

void platform_device_unregister(struct platform_device* pdev) {
    SimKernelState::Instance().UnregisterDevice(pdev);
}

// A user range is valid when it is not in the first page and does not wrap around.
int sim_access_ok(const void* addr, unsigned long size) {
    auto p = reinterpret_cast<uintptr_t>(addr);
    if (p < 4096) {
        return 0;
    }
    // The sum is unsigned, so a range past the top of the address space wraps to a small number
    // and fails. One that ends exactly at the top wraps to 0 and is refused too, while size 0
    // passes from address 4096 on.
    return p + size >= p;
}

// Returns the number of bytes not copied, as in the kernel: 0 on success, or n when the range is
// refused. There is no partial copy.
unsigned long copy_to_user(void* to, const void* from, unsigned long n) {
    if (!sim_access_ok(to, n)) {
        return n;
    }
    memcpy(to, from, n);
    return 0;
}

unsigned long copy_from_user(void* to, const void* from, unsigned long n) {
    if (!sim_access_ok(from, n)) {
        // The destination is cleared on failure, so a caller that ignores the result finds zeros
        // and not old memory contents.
        memset(to, 0, n);
        return n;
    }
    memcpy(to, from, n);
    return 0;
}

// A mutex made with DEFINE_MUTEX is a default pthread mutex, so a thread must not lock it again
// while holding it.
void mutex_lock(struct mutex* m) {
    pthread_mutex_lock(&m->m);
}

void mutex_unlock(struct mutex* m) {
    pthread_mutex_unlock(&m->m);
}

}  // extern "C"
