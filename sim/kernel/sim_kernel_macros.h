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

#define access_ok(type, addr, size) sim_access_ok((const void*)(addr), (unsigned long)(size))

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
