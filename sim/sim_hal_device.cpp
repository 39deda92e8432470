// The device-file seam on the stand-in board: device nodes made with mknod reach the
// registered character devices; nothing of the host's file system is opened.
#include <errno.h>

#include "hal_device.h"
#include "sim_board.h"

namespace {
// Kernel results from -4095 to -1 are errors, as the system-call return path treats them.
long to_errno(long r) {
    if (r < 0 && r >= -4095) {
        errno = static_cast<int>(-r);
        return -1;
    }
    return r;
}
}  // namespace

int hal_open(const char* path, int flags) {
    if (!path) {
        errno = EFAULT;
        return -1;
    }
    return static_cast<int>(to_errno(SimBoard::Instance().OpenNode(path, flags)));
}

int hal_close(int fd) {
    return static_cast<int>(to_errno(SimBoard::Instance().CloseFile(fd)));
}

int hal_ioctl(int fd, unsigned long request, uintptr_t arg) {
    long r = SimBoard::Instance().IoctlFile(fd, static_cast<unsigned int>(request),
                                            static_cast<unsigned long>(arg));
    // The board's long is 32 bits: the result is what an int carries.
    return static_cast<int>(to_errno(static_cast<long>(static_cast<int32_t>(r))));
}

ssize_t hal_read(int fd, void* buf, size_t count) {
    return to_errno(SimBoard::Instance().ReadFile(fd, buf, count));
}

ssize_t hal_write(int fd, const void* buf, size_t count) {
    return to_errno(SimBoard::Instance().WriteFile(fd, buf, count));
}
