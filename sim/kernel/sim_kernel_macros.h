// Kernel source-level macros of the stand-in kernel, for the driver's own source only: they
// must not reach other user-space code (glibc uses some of these names).
#ifndef SIM_KERNEL_MACROS_H
#define SIM_KERNEL_MACROS_H

#include "sim_kernel.h"

#define __iomem
#define __user
#define __init
#define __exit
#define GFP_KERNEL 0u
#define THIS_MODULE NULL

#define KERN_EMERG ""
#define KERN_ALERT ""
#define KERN_CRIT ""
#define KERN_ERR ""
#define KERN_WARNING ""
#define KERN_NOTICE ""
#define KERN_INFO ""
#define KERN_DEBUG ""

// access_ok lost its first argument in 5.0.
#if LINUX_VERSION_CODE >= KERNEL_VERSION(5, 0, 0)
#define access_ok(addr, size) sim_access_ok((const void*)(addr), (unsigned long)(size))
#else
#define access_ok(type, addr, size) sim_access_ok((const void*)(addr), (unsigned long)(size))
#endif

#define DMA_BIT_MASK(n) (((n) == 64) ? ~0ULL : ((1ULL << (n)) - 1))
#define dma_alloc_coherent(dev, size, handle, gfp) \
    sim_dma_alloc_coherent((dev), (size), (handle), (gfp), LINUX_VERSION_CODE)
#define dma_free_coherent(dev, size, vaddr, handle) \
    sim_dma_free_coherent((dev), (size), (vaddr), (handle))

// Module entry points and parameters: one module per process image.
#define module_init(fn)         \
    int sim_module_init(void) { \
        return fn();            \
    }                           \
    typedef int sim_semicolon_##fn
#define module_exit(fn)          \
    void sim_module_exit(void) { \
        fn();                    \
    }                            \
    typedef int sim_semicolon_##fn
#define module_param(name, type, perm)    \
    void* sim_module_param_##name(void) { \
        return &name;                     \
    }                                     \
    typedef int sim_semicolon_##name
#define MODULE_PARM_DESC(name, text)
#define MODULE_LICENSE(text)
#define MODULE_DESCRIPTION(text)
#define MODULE_AUTHOR(text)

#endif
