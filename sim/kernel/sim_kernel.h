// Stand-in of the few Linux kernel interfaces the pinwire driver uses, so that the driver's
// own source runs in user space on the development machine. Register mappings reach the
// stand-in board's GPIO bank; user copies are checked memcpy; printk goes to a recorded sink.
#ifndef SIM_KERNEL_H
#define SIM_KERNEL_H

#include <errno.h>
#include <pthread.h>
#include <stddef.h>
#include <stdint.h>
#include <string.h>
#include <sys/types.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef uint8_t u8;
typedef uint16_t u16;
typedef uint32_t u32;
typedef uint64_t u64;
typedef int32_t s32;
typedef uint32_t dma_addr_t;
typedef unsigned int gfp_t;

// The kernel the driver is built against: the board's 4.4 unless the build names another.
#ifndef SIM_LINUX_VERSION_CODE
#define SIM_LINUX_VERSION_CODE 0x040400
#endif
#define LINUX_VERSION_CODE SIM_LINUX_VERSION_CODE
#define KERNEL_VERSION(a, b, c) (((a) << 16) + ((b) << 8) + (c))
#if LINUX_VERSION_CODE < KERNEL_VERSION(5, 0, 0)
#define VERIFY_READ 0
#define VERIFY_WRITE 1
#endif

struct inode {
    unsigned int i_rdev;
};
struct file {
    unsigned int f_flags;
    void* private_data;
};
struct module;
struct resource;

// A device as far as coherent allocations go: its mask of addressable bus addresses.
struct device {
    u64 coherent_dma_mask;
};
struct platform_device {
    const char* name;
    int id;
    struct device dev;
};

struct file_operations {
    struct module* owner;
    int (*open)(struct inode*, struct file*);
    int (*release)(struct inode*, struct file*);
    ssize_t (*read)(struct file*, char*, size_t, loff_t*);
    ssize_t (*write)(struct file*, const char*, size_t, loff_t*);
    long (*unlocked_ioctl)(struct file*, unsigned int, unsigned long);
};

int printk(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

int __register_chrdev(unsigned int major, unsigned int baseminor, unsigned int count,
                      const char* name, const struct file_operations* fops);
void __unregister_chrdev(unsigned int major, unsigned int baseminor, unsigned int count,
                         const char* name);

void* ioremap(unsigned long phys, size_t size);
void iounmap(volatile void* addr);
u32 readl(const volatile void* addr);
void writel(u32 value, volatile void* addr);

// Coherent allocations, checked as the kernel named by version would: from 5.0 on a device
// with a coherent mask is required.
void* sim_dma_alloc_coherent(struct device* dev, size_t size, dma_addr_t* handle, gfp_t gfp,
                             unsigned int version);
void sim_dma_free_coherent(struct device* dev, size_t size, void* vaddr, dma_addr_t handle);
int dma_set_coherent_mask(struct device* dev, u64 mask);

struct platform_device* platform_device_register_simple(const char* name, int id,
                                                        const struct resource* res,
                                                        unsigned int num);
void platform_device_unregister(struct platform_device* pdev);

#define MAX_ERRNO 4095
static inline void* ERR_PTR(long error) {
    return (void*)error;
}
static inline long PTR_ERR(const void* ptr) {
    return (long)ptr;
}
static inline int IS_ERR(const void* ptr) {
    return (unsigned long)ptr >= (unsigned long)-MAX_ERRNO;
}

int sim_access_ok(const void* addr, unsigned long size);
unsigned long copy_to_user(void* to, const void* from, unsigned long n);
unsigned long copy_from_user(void* to, const void* from, unsigned long n);

struct mutex {
    pthread_mutex_t m;
};
#define DEFINE_MUTEX(name) struct mutex name = {PTHREAD_MUTEX_INITIALIZER}
void mutex_lock(struct mutex* m);
void mutex_unlock(struct mutex* m);

int sim_module_init(void);
void sim_module_exit(void);
void* sim_module_param_major(void);

#ifdef __cplusplus
}
#endif

#endif
