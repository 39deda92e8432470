/*
 * Reaches the modem chip's registers through ioctl, read and write calls on one character device.
 * gpio_qspi_init must run first: it opens the handle, checks the driver version and maps the list
 * buffer that gpio_qspi_list fills. Single accesses and bursts set an offset and then transfer,
 * with g_qspi_mutex held across both steps. The list call puts many accesses into the mapped
 * buffer and starts them with one ioctl under the same mutex.
 */
#include "gpio_qspi.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/mman.h>

#include "board_identity.h"
#include "hal_device.h"
#include "hal_mem.h"

MwMutex g_qspi_mutex(MW_MUTEX_PRIO_INHERIT);
volatile uint8_t* phy_mem = nullptr;

namespace {

enum {
    kIocSetWoffset = 10,
    kIocWrite = 11,
    kIocSetRoffset = 12,
    kIocRead = 13,
    kIocListAddr = 20,
    kIocListRun = 21,
    kIocSetLayout = 30,
    kIocVersion = 99,
};

int handle = -1;

volatile uint8_t* map_list_buffer(uint32_t addr) {
    int fd = hal_open("/dev/mem", O_RDWR | O_SYNC);
    if (fd < 0) {
        perror("qspi list buffer: /dev/mem open failed");
        return nullptr;
    }
    void* p = hal_mmap(nullptr, GPIO_QSPI_LIST_SIZE, PROT_READ | PROT_WRITE, MAP_SHARED, fd,
                       static_cast<off_t>(addr));
    // The mapping outlives the descriptor, so the descriptor can be closed whether or not mmap
    // succeeded.
    hal_close(fd);
    if (p == MAP_FAILED) {
        perror("qspi list buffer: mmap failed");
        return nullptr;
    }
    return static_cast<volatile uint8_t*>(p);
}

}  // namespace

QspiListEntry gpio_qspi_list_write(int32_t reg, uint32_t value) {
    return QspiListEntry{static_cast<uint32_t>(reg) & 0x3FFFu, value};
}

// The entry carries a 32-bit address, so a target with any higher bit set cannot be expressed. For
// example, 0x100000000 leaves 1 after the shifts and yields the refused marker.
QspiListEntry gpio_qspi_list_read(int32_t reg, uint32_t* target) {
    uint64_t p = reinterpret_cast<uintptr_t>(target);
    if ((p >> 16 >> 16) != 0) {
        // Bits 30-14 are never sent: they mark an entry the run must refuse.
        return QspiListEntry{0xFFFFFFFFu, 0};
    }
    return QspiListEntry{GPIO_QSPI_LIST_READ | (static_cast<uint32_t>(reg) & 0x3FFFu),
                         static_cast<uint32_t>(p)};
}

// Checks all entries before taking the lock, so a refused list leaves the shared buffer untouched.
// The limit is (65536 - 4) / 8 = 8191 entries, which with the count word fill 65532 bytes. A count
// of 0 is valid even with null entries and still calls the driver.
int gpio_qspi_list(const QspiListEntry* entries, int32_t count) {
    if (!phy_mem || count < 0 || count > GPIO_QSPI_LIST_MAX || (count > 0 && !entries)) {
        return -1;
    }
    for (int32_t i = 0; i < count; i++) {
        if (entries[i].addr_word == 0xFFFFFFFFu) {
            return -1;
        }
    }
    // Held from the first buffer word to the end of the run, since another list would overwrite
    // the same buffer.
    MwLockGuard g(g_qspi_mutex);
    volatile uint32_t* words = reinterpret_cast<volatile uint32_t*>(phy_mem);
    words[0] = static_cast<uint32_t>(count);
    for (int32_t i = 0; i < count; i++) {
        // Word 0 is the count, so entry 0 takes words 1 and 2, and entry 1 takes words 3 and 4.
        words[1 + 2 * i] = entries[i].addr_word;
        words[2 + 2 * i] = entries[i].second;
    }
    return hal_ioctl(handle, kIocListRun, 0) == 0 ? 0 : -1;
}

// A Gateway gets layout 2 at hardware version 12 and layout 0 otherwise. The default identity,
// product 4 and version -1, gives -1, so gpio_qspi_init sets no layout.
int gpio_qspi_layout_for(int product, int hw_version) {
    if (product == QPHY_BOARD_TESTDEVICE) {
        return 1;
    }
    if (product == QPHY_BOARD_GATEWAY) {
        return hw_version == 12 ? 2 : 0;
    }
    return -1;
}

void gpio_qspi_init() {
    handle = hal_open(GPIO_QSPI_DEV, O_RDWR);
    if (handle < 0) {
        perror("qspi open failed");
    }
    // The version is checked before the buffer address is requested or the layout changed, so a
    // mismatched driver gets neither request.
    int version = gpio_qspi_version();
    if (version != GPIO_QSPI_VERSION) {
        printf("QSPI version error!! (version:%d)\r\n", version);
        fflush(stdout);
        exit(1);
    }
    printf("current qspi version : %d handle=%d\r\n", version, handle);
    uint32_t addr = static_cast<uint32_t>(hal_ioctl(handle, kIocListAddr, 0));
    printf("addr = %08X\r\n", addr);
    phy_mem = map_list_buffer(addr);
    printf("addr = %08X\r\n", addr);
    int layout = gpio_qspi_layout_for(g_product_name, g_hw_version);
    if (layout >= 0) {
        hal_ioctl(handle, kIocSetLayout, static_cast<uintptr_t>(layout));
    }
    puts("qspi drv open");
    fflush(stdout);
}

void gpio_qspi_release() {
    if (handle >= 0) {
        hal_close(handle);
        handle = -1;
    }
}

int gpio_qspi_handle() {
    return handle;
}

int32_t gpio_qspi_version() {
    return hal_ioctl(handle, kIocVersion, 0);
}

void gpio_qspi_woffset(int32_t reg) {
    hal_ioctl(handle, kIocSetWoffset, static_cast<uint32_t>(reg));
}

void gpio_qspi_write_single(int32_t value) {
    hal_ioctl(handle, kIocWrite, static_cast<uint32_t>(value));
}

void gpio_qspi_roffset(int32_t reg) {
    hal_ioctl(handle, kIocSetRoffset, static_cast<uint32_t>(reg));
}

// The value is the word the driver stores through the pointer: the ioctl's result cannot
// carry register values from 0xFFFFF001 up. A failed access leaves the word at 0.
int32_t gpio_qspi_read_single() {
    uint32_t word = 0;
    hal_ioctl(handle, kIocRead, reinterpret_cast<uintptr_t>(&word));
    return static_cast<int32_t>(word);
}

// The lock spans both steps; otherwise another thread could move the write offset before the value
// goes out.
void gpio_qspi_write(int32_t reg, int32_t value) {
    MwLockGuard g(g_qspi_mutex);
    gpio_qspi_woffset(reg);
    gpio_qspi_write_single(value);
}

int32_t gpio_qspi_read(int32_t reg) {
    MwLockGuard g(g_qspi_mutex);
    gpio_qspi_roffset(reg);
    return gpio_qspi_read_single();
}

int gpio_qspi_write_burst(int32_t reg, const void* buf, int32_t bytes) {
    if (bytes < 0 || (bytes > 0 && !buf)) {
        return -1;
    }
    MwLockGuard g(g_qspi_mutex);
    gpio_qspi_woffset(reg);
    // A short transfer counts as failure, although some registers may already have been written.
    return hal_write(handle, buf, static_cast<size_t>(bytes)) == bytes ? 0 : -1;
}

// Zero bytes are accepted even with a null buffer. On -1 the buffer may be partly filled.
int gpio_qspi_read_burst(int32_t reg, void* buf, int32_t bytes) {
    if (bytes < 0 || (bytes > 0 && !buf)) {
        return -1;
    }
    MwLockGuard g(g_qspi_mutex);
    gpio_qspi_roffset(reg);
    return hal_read(handle, buf, static_cast<size_t>(bytes)) == bytes ? 0 : -1;
}
