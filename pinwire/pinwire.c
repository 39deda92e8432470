// pinwire: GPIO-QSPI driver. Gives user space a character device through which the modem
// chip's 32-bit registers are read and written over a nibble-wide serial bus bit-banged on
// the host's GPIO bank 3.
//
// The same source builds as a kernel module (Kbuild) and, against the stand-in kernel
// headers of sim/kernel, as a user-space library for the development machine.
#include <linux/dma-mapping.h>
#include <linux/fs.h>
#include <linux/io.h>
#include <linux/kernel.h>
#include <linux/module.h>
#include <linux/mutex.h>
#include <linux/uaccess.h>
#include <linux/version.h>

// Kernels from 5.0 on no longer accept coherent allocations without a device: the list buffer
// is then allocated for a platform device of the module's own.
#if LINUX_VERSION_CODE >= KERNEL_VERSION(5, 0, 0)
#define PINWIRE_OWN_DMA_DEVICE 1
#include <linux/err.h>
#include <linux/platform_device.h>
#else
#define PINWIRE_OWN_DMA_DEVICE 0
#endif

#include "pinwire_ioctl.h"

#define DRV_NAME "GPIO_QSPI_DRV"
#define DRV_VER_TEXT "1.05"

#ifndef PINWIRE_IF_VERSION
#define PINWIRE_IF_VERSION 6
#endif

#define GPIO3_BASE 0x481AE000UL
#define GPIO3_SIZE 4096
#define GPIO_OE_OFS 0x134
#define GPIO_DATAIN_OFS 0x138
#define GPIO_DATAOUT_OFS 0x13C

#define KBUF_SIZE 0x100004
#define LIST_SIZE 0x10000
#define LIST_MAX_ENTRIES ((LIST_SIZE - 4) / 8)

#if LINUX_VERSION_CODE >= KERNEL_VERSION(5, 0, 0)
#define pinwire_access_ok(type, addr, size) access_ok(addr, size)
#else
#define pinwire_access_ok(type, addr, size) access_ok(type, addr, size)
#endif

static unsigned int major = PINWIRE_MAJOR;
module_param(major, uint, 0644);
MODULE_PARM_DESC(major, "GPIO QSPI Driver");
MODULE_PARM_DESC(major, "Major Number");

static int version = PINWIRE_IF_VERSION;
static int hw_version;
static int debug_flag;
// Register word indexes; unsigned, so that moving on past the top wraps to 0.
static u32 woffset;
static u32 roffset;
static unsigned char kbuf[KBUF_SIZE];
static int list_size = LIST_SIZE;
static u32* list_vaddr;
static dma_addr_t list_addr;
static void __iomem* pGPIO3;
static void __iomem* pGPIO3_DIR;
static void __iomem* pGPIO3_IN;
static void __iomem* pGPIO3_OUT;
// Device the list buffer is allocated for: the module's own on current kernels, none on 4.4.
static struct device* list_dev;
#if PINWIRE_OWN_DMA_DEVICE
static struct platform_device* dma_pdev;
#endif

// Registered major (the parameter's, or the one handed out when the parameter is 0).
static int registered_major = -1;
// Every file operation holds this over its use of the offsets, the buffers and the bus.
static DEFINE_MUTEX(pinwire_lock);

// One pin layout: where the nibble, the clock and the chip select sit in bank 3.
struct pin_layout {
    int data_shift;  // lowest data line
    int reversed;    // nibble bits reversed on the data lines
    u32 clk;
    u32 cs;
    u32 dir_read;   // direction word while the chip drives the data lines
    u32 dir_after;  // direction word after the data phase
};

static const struct pin_layout layouts[3] = {
    {14, 1, 1u << 18, 1u << 19, 0xFFC3FFF8u, 0xFFC03FF8u},
    {18, 0, 1u << 1, 1u << 0, 0xFFFFFFF8u, 0xFFC3FFF8u},
    {14, 0, 1u << 18, 1u << 19, 0xFFC3FFF8u, 0xFFC03FF8u},
};

static u32 swap_4bit(u32 v) {
    return ((v & 1u) << 3) | ((v & 2u) << 1) | ((v & 4u) >> 1) | ((v & 8u) >> 3);
}

static const struct pin_layout* current_layout(void) {
    if (hw_version < 0 || hw_version > 2)
        return NULL;
    return &layouts[hw_version];
}

static u32 nibble_bits(const struct pin_layout* l, u32 nibble) {
    nibble &= 0xFu;
    if (l->reversed)
        nibble = swap_4bit(nibble);
    return nibble << l->data_shift;
}

static u32 frame_base(const struct pin_layout* l) {
    u32 mask = (0xFu << l->data_shift) | l->clk | l->cs;
    return readl(pGPIO3_OUT) & ~mask;
}

static void clock_nibble(const struct pin_layout* l, u32 base, u32 nibble) {
    u32 v = base | nibble_bits(l, nibble);
    writel(v, pGPIO3_OUT);
    writel(v | l->clk, pGPIO3_OUT);
}

static void qspi_write_frame(u32 addr, u32 data) {
    const struct pin_layout* l = current_layout();
    u32 base;
    int i;

    if (!l || !pGPIO3)
        return;
    base = frame_base(l);
    writel(base, pGPIO3_OUT);
    clock_nibble(l, base, (addr >> 12) & 0x3u);
    clock_nibble(l, base, addr >> 8);
    clock_nibble(l, base, addr >> 4);
    clock_nibble(l, base, addr);
    for (i = 7; i >= 0; i--)
        clock_nibble(l, base, data >> (4 * i));
    writel(base | l->cs, pGPIO3_OUT);
}

static u32 qspi_read_frame(u32 addr) {
    const struct pin_layout* l = current_layout();
    u32 base;
    u32 value = 0;
    int i;

    if (!l || !pGPIO3)
        return 0;
    base = frame_base(l);
    writel(base, pGPIO3_OUT);
    clock_nibble(l, base, 0x8u | ((addr >> 12) & 0x3u));
    clock_nibble(l, base, addr >> 8);
    clock_nibble(l, base, addr >> 4);
    clock_nibble(l, base, addr);
    writel(l->dir_read, pGPIO3_DIR);
    for (i = 0; i < 8; i++) {
        u32 nibble;

        writel(base, pGPIO3_OUT);
        nibble = (readl(pGPIO3_IN) >> l->data_shift) & 0xFu;
        writel(base | l->clk, pGPIO3_OUT);
        if (l->reversed)
            nibble = swap_4bit(nibble);
        value = (value << 4) | nibble;
    }
    writel(l->dir_after, pGPIO3_DIR);
    writel(base | l->cs, pGPIO3_OUT);
    return value;
}

static int qspi_open(struct inode* inode, struct file* file) {
    (void)inode;
    (void)file;
    mutex_lock(&pinwire_lock);
    debug_flag = 0;
    mutex_unlock(&pinwire_lock);
    printk(KERN_INFO "Driver Open\n");
    return 0;
}

static int qspi_release(struct inode* inode, struct file* file) {
    (void)inode;
    (void)file;
    printk(KERN_INFO "Driver Release\n");
    return 0;
}

// Checks a burst's count and the caller's range before any frame: 1 to go on, 0 when there is
// nothing to move, or a negative error.
static long burst_check(const void __user* buf, size_t count, int to_user) {
    if (count > KBUF_SIZE)
        return -EINVAL;
    if (count == 0)
        return 0;
    if (to_user ? !pinwire_access_ok(VERIFY_WRITE, buf, count)
                : !pinwire_access_ok(VERIFY_READ, buf, count))
        return -EFAULT;
    return 1;
}

static ssize_t qspi_write(struct file* file, const char __user* buf, size_t count, loff_t* ppos) {
    size_t words = (count + 3) / 4;
    size_t i;
    long check = burst_check(buf, count, 0);

    (void)file;
    (void)ppos;
    if (check <= 0)
        return check;
    mutex_lock(&pinwire_lock);
    // A partial last word goes out with zeros past the caller's bytes.
    memset(kbuf + 4 * (words - 1), 0, 4);
    if (copy_from_user(kbuf, buf, count)) {
        mutex_unlock(&pinwire_lock);
        return -EFAULT;
    }
    for (i = 0; i < words; i++) {
        u32 w;

        memcpy(&w, kbuf + 4 * i, 4);
        qspi_write_frame(woffset, w);
        woffset++;
    }
    mutex_unlock(&pinwire_lock);
    return (ssize_t)count;
}

static ssize_t qspi_read(struct file* file, char __user* buf, size_t count, loff_t* ppos) {
    size_t words = (count + 3) / 4;
    size_t i;
    unsigned long left;
    // Register reads can have side effects in the chip: a bad buffer is refused before reading.
    long check = burst_check(buf, count, 1);

    (void)file;
    (void)ppos;
    if (check <= 0)
        return check;
    mutex_lock(&pinwire_lock);
    for (i = 0; i < words; i++) {
        u32 w = qspi_read_frame(roffset);

        memcpy(kbuf + 4 * i, &w, 4);
        roffset++;
    }
    left = copy_to_user(buf, kbuf, count);
    mutex_unlock(&pinwire_lock);
    return left ? -EFAULT : (ssize_t)count;
}

// Runs the list buffer; 0, or -EFAULT when a read entry's value could not be stored.
static long run_list(void) {
    u32 count;
    u32 i;
    long result = 0;

    if (!list_vaddr)
        return -ENOMEM;
    count = list_vaddr[0];
    if (count > LIST_MAX_ENTRIES)
        return -EINVAL;
    for (i = 0; i < count; i++) {
        u32 a = list_vaddr[1 + 2 * i];
        u32 second = list_vaddr[2 + 2 * i];

        if (a & 0x80000000u) {
            u32 v = qspi_read_frame(a & 0x7FFFFFFFu);
            u32 __user* to = (u32 __user*)(uintptr_t)second;

            if (!pinwire_access_ok(VERIFY_WRITE, to, 4) || copy_to_user(to, &v, 4))
                result = -EFAULT;
        } else {
            qspi_write_frame(a, second);
        }
    }
    return result;
}

static long qspi_ioctl(struct file* file, unsigned int cmd, unsigned long arg) {
    long result = 0;

    (void)file;
    mutex_lock(&pinwire_lock);
    switch (cmd) {
        case PINWIRE_IOC_SET_WOFFSET:
            woffset = (u32)arg;
            break;
        case PINWIRE_IOC_WRITE:
            qspi_write_frame(woffset, (u32)arg);
            woffset++;
            break;
        case PINWIRE_IOC_SET_ROFFSET:
            roffset = (u32)arg;
            break;
        case PINWIRE_IOC_READ: {
            u32 v = qspi_read_frame(roffset);
            u32 __user* to = (u32 __user*)arg;

            roffset++;
            // The value read is the result; a word that could not be stored is an error.
            if (!pinwire_access_ok(VERIFY_WRITE, to, 4) || copy_to_user(to, &v, 4))
                result = -EFAULT;
            else
                result = (long)(s32)v;
            break;
        }
        case PINWIRE_IOC_LIST_ADDR:
            result = (long)list_addr;
            break;
        case PINWIRE_IOC_LIST_RUN:
            result = run_list();
            break;
        case PINWIRE_IOC_SET_LAYOUT:
            hw_version = (int)arg;
            break;
        case PINWIRE_IOC_VERSION:
            result = version;
            break;
        case PINWIRE_IOC_DEBUG:
            debug_flag = (int)arg;
            printk(KERN_INFO "[k] debug_flag = %d\n", debug_flag);
            break;
        default:
            break;
    }
    mutex_unlock(&pinwire_lock);
    return result;
}

static const struct file_operations qspi_fops = {
    .owner = THIS_MODULE,
    .open = qspi_open,
    .release = qspi_release,
    .read = qspi_read,
    .write = qspi_write,
    .unlocked_ioctl = qspi_ioctl,
};

#if PINWIRE_OWN_DMA_DEVICE
// Registers the device the list buffer is allocated for, able to address 32 bits: the list's
// bus address is handed to user space as a 32-bit word.
static int dma_device_create(void) {
    int ret;

    dma_pdev = platform_device_register_simple(DRV_NAME, -1, NULL, 0);
    if (IS_ERR(dma_pdev)) {
        ret = (int)PTR_ERR(dma_pdev);
        dma_pdev = NULL;
        return ret;
    }
    ret = dma_set_coherent_mask(&dma_pdev->dev, DMA_BIT_MASK(32));
    if (ret) {
        platform_device_unregister(dma_pdev);
        dma_pdev = NULL;
        return ret;
    }
    list_dev = &dma_pdev->dev;
    return 0;
}

static void dma_device_remove(void) {
    list_dev = NULL;
    platform_device_unregister(dma_pdev);
    dma_pdev = NULL;
}
#else
static int dma_device_create(void) {
    list_dev = NULL;
    return 0;
}

static void dma_device_remove(void) {}
#endif

static void bank_unmap(void) {
    iounmap(pGPIO3);
    pGPIO3 = NULL;
    pGPIO3_DIR = NULL;
    pGPIO3_IN = NULL;
    pGPIO3_OUT = NULL;
}

static void list_buffer_free(void) {
    if (list_vaddr)
        dma_free_coherent(list_dev, list_size, list_vaddr, list_addr);
    list_vaddr = NULL;
    list_addr = 0;
}

// Everything the file operations use is in place before the character device is registered,
// so no operation runs before the state exists; a failure undoes the steps done, in reverse.
static int __init pinwire_init(void) {
    int ret;

    printk(KERN_INFO "GPIO QSPI driver CPU%d\n", 0);
    printk(KERN_INFO "GPIO QSPI driver VER %s\n", DRV_VER_TEXT);

    major &= 0xFFu;
    pGPIO3 = ioremap(GPIO3_BASE, GPIO3_SIZE);
    if (!pGPIO3) {
        printk(KERN_ERR "GPIO3 map failed\n");
        return -ENOMEM;
    }
    pGPIO3_DIR = (char __iomem*)pGPIO3 + GPIO_OE_OFS;
    pGPIO3_IN = (char __iomem*)pGPIO3 + GPIO_DATAIN_OFS;
    pGPIO3_OUT = (char __iomem*)pGPIO3 + GPIO_DATAOUT_OFS;

    ret = dma_device_create();
    if (ret) {
        printk(KERN_ERR "listbuf : no device (%d)\n", ret);
        goto fail_unmap;
    }
    list_vaddr = dma_alloc_coherent(list_dev, list_size, &list_addr, GFP_KERNEL);
    if (list_vaddr) {
        memset(list_vaddr, 0, list_size);
        printk(KERN_INFO "listbuf : phy=%08X, vir=%08X, size=%08X\n", (unsigned int)list_addr,
               (unsigned int)(uintptr_t)list_vaddr, (unsigned int)list_size);
    } else {
        // The register interface still works; the list operations answer -ENOMEM.
        list_addr = 0;
        printk(KERN_ERR "listbuf : allocation failed\n");
    }

    ret = __register_chrdev(major, 0, 256, DRV_NAME, &qspi_fops);
    if (ret < 0) {
        printk(KERN_ERR "unable to get major %d for %s \n", major, DRV_NAME);
        goto fail_list;
    }
    registered_major = major ? (int)major : ret;
    printk(KERN_INFO "major %d for %s \n", registered_major, DRV_NAME);
    return 0;

fail_list:
    list_buffer_free();
    dma_device_remove();
fail_unmap:
    bank_unmap();
    return ret;
}

// Undoes the load in reverse: no operation can start once the device is gone.
static void __exit pinwire_exit(void) {
    __unregister_chrdev(registered_major, 0, 256, DRV_NAME);
    registered_major = -1;
    list_buffer_free();
    dma_device_remove();
    bank_unmap();
}

module_init(pinwire_init);
module_exit(pinwire_exit);
MODULE_LICENSE("GPL");
MODULE_DESCRIPTION("GPIO QSPI Driver");
