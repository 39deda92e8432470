// The device-file seam on the stand-in board: device nodes made with mknod reach the
// registered character devices; /dev/mem, /dev/i2c-1 and sysfs GPIO values reach the
// board's models. Nothing of the host's file system is opened.
#include <errno.h>
#include <stdio.h>
#include <string.h>

#include "hal_device.h"
#include "hal_mem.h"
#include "sim_board.h"

namespace {

constexpr unsigned long kI2cSlave = 0x0703;

// Kernel results from -4095 to -1 are errors, as the system-call return path treats them.
long to_errno(long r) {
    // A result of -9 sets errno to 9 and returns -1, while -5000 lies outside the range and goes
    // back unchanged with errno untouched.
    if (r < 0 && r >= -4095) {
        errno = static_cast<int>(-r);
        return -1;
    }
    return r;
}

}  // namespace

int hal_open(const char* path, int flags) {
    // Checked first because the board's calls take a std::string, which must not be built from a
    // null pointer.
    if (!path) {
        errno = EFAULT;
        return -1;
    }
    SimBoard& b = SimBoard::Instance();
    // A node made with mknod wins over a special file of the same path.
    if (b.NodeExists(path)) {
        return static_cast<int>(to_errno(b.OpenNode(path, flags)));
    }
    return static_cast<int>(to_errno(b.OpenSpecial(path, flags)));
}

int hal_close(int fd) {
    return static_cast<int>(to_errno(SimBoard::Instance().CloseFile(fd)));
}

int hal_ioctl(int fd, unsigned long request, uintptr_t arg) {
    SimBoard& b = SimBoard::Instance();
    SimBoard::Special kind;
    int gpio;
    if (b.SpecialFile(fd, &kind, &gpio)) {
        // Select accepts a 7-bit address even when no device has it; the absence shows later, as
        // ENXIO from hal_read or hal_write.
        if (kind == SimBoard::Special::kI2c && request == kI2cSlave) {
            return b.I2c().Select(static_cast<int>(arg)) == 0 ? 0 : (errno = EINVAL, -1);
        }
        errno = ENOTTY;
        return -1;
    }
    // With a 64-bit long, a driver result of 0xFFFFFFF7 would be a large positive number; cut to
    // 32 bits it is -9 and becomes errno 9.
    long r = b.IoctlFile(fd, static_cast<unsigned int>(request), static_cast<unsigned long>(arg));
    // The board's long is 32 bits: the result is what an int carries.
    return static_cast<int>(to_errno(static_cast<long>(static_cast<int32_t>(r))));
}

ssize_t hal_read(int fd, void* buf, size_t count) {
    SimBoard& b = SimBoard::Instance();
    SimBoard::Special kind;
    int gpio;
    if (b.SpecialFile(fd, &kind, &gpio)) {
        if (kind == SimBoard::Special::kI2c) {
            // Reading starts at the bus's register pointer, which an earlier write set.
            int n = b.I2c().Read(static_cast<uint8_t*>(buf), count);
            return n < 0 ? (errno = ENXIO, -1) : n;
        }
        if (kind == SimBoard::Special::kGpioValue) {
            int level = 0;
            if (b.Sysfs().Value(gpio, &level) != 0) {
                errno = ENODEV;
                return -1;
            }
            // No file position is kept, so a read gives the current level from the start: level 1
            // yields the digit and a newline, or just the digit when count is 1. The closing zero
            // is not copied.
            char text[3] = {static_cast<char>('0' + level), '\n', 0};
            size_t n = count < 2 ? count : 2;
            memcpy(buf, text, n);
            return static_cast<ssize_t>(n);
        }
        errno = EINVAL;
        return -1;
    }
    return to_errno(b.ReadFile(fd, buf, count));
}

ssize_t hal_write(int fd, const void* buf, size_t count) {
    SimBoard& b = SimBoard::Instance();
    SimBoard::Special kind;
    int gpio;
    if (b.SpecialFile(fd, &kind, &gpio)) {
        if (kind == SimBoard::Special::kI2c) {
            int n = b.I2c().Write(static_cast<const uint8_t*>(buf), count);
            return n < 0 ? (errno = ENXIO, -1) : n;
        }
        // Value files and /dev/mem take no writes here; sim_shell_run sets levels, and memory is
        // reached through hal_mmap.
        errno = EBADF;
        return -1;
    }
    return to_errno(b.WriteFile(fd, buf, count));
}

void* hal_mmap(void* addr, size_t length, int prot, int flags, int fd, off_t offset) {
    (void)addr;
    (void)prot;
    (void)flags;
    SimBoard& b = SimBoard::Instance();
    SimBoard::Special kind;
    int gpio;
    // Only a /dev/mem descriptor can be mapped, with the physical address as the offset. Failure
    // is MAP_FAILED, not null, as with mmap.
    if (!b.SpecialFile(fd, &kind, &gpio) || kind != SimBoard::Special::kMem) {
        errno = ENODEV;
        return MAP_FAILED;
    }
    void* p = b.MapPhysical(static_cast<uint64_t>(offset), length);
    if (!p) {
        errno = EINVAL;
        return MAP_FAILED;
    }
    return p;
}

int hal_munmap(void* addr, size_t length) {
    (void)addr;
    (void)length;
    return 0;  // the board's memory stays
}
