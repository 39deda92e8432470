// The platform seam for device files: the same shape as the libc calls. On the board they
// are the libc calls; on the stand-in board they reach the simulated devices.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <sys/types.h>

// A file descriptor, or -1 with errno set.
int hal_open(const char* path, int flags);
int hal_close(int fd);
// The request's result, or -1 with errno set for results from -4095 to -1 (as ioctl).
int hal_ioctl(int fd, unsigned long request, uintptr_t arg);
ssize_t hal_read(int fd, void* buf, size_t count);
ssize_t hal_write(int fd, const void* buf, size_t count);
