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

#define LINUX_VERSION_CODE 0x040400
#define KERNEL_VERSION(a, b, c) (((a) << 16) + ((b) << 8) + (c))
#define VERIFY_READ 0
#define VERIFY_WRITE 1

struct inode {
    unsigned int i_rdev;
};
struct file {
    unsigned int f_flags;
    void* private_data;
};
struct module;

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

void* dma_alloc_coherent(void* dev, size_t size, dma_addr_t* handle, gfp_t gfp);
void dma_free_coherent(void* dev, size_t size, void* vaddr, dma_addr_t handle);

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
