// The real board: every seam function is the libc call of the same shape.
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include "hal_device.h"

int hal_open(const char* path, int flags) {
    return open(path, flags);
}

int hal_close(int fd) {
    return close(fd);
}

int hal_ioctl(int fd, unsigned long request, uintptr_t arg) {
    return ioctl(fd, request, arg);
}

ssize_t hal_read(int fd, void* buf, size_t count) {
    return read(fd, buf, count);
}

ssize_t hal_write(int fd, const void* buf, size_t count) {
    return write(fd, buf, count);
}
