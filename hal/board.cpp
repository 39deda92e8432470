// The real board: every seam function is the libc call of the same shape.
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <unistd.h>

#include "hal_device.h"
#include "hal_mem.h"
#include "hal_shell.h"

// No mode argument is passed on, so flags must not contain O_CREAT.
int hal_open(const char* path, int flags) {
    return open(path, flags);
}

int hal_close(int fd) {
    return close(fd);
}

// arg holds a plain number or a pointer cast to an integer, depending on the request.
int hal_ioctl(int fd, unsigned long request, uintptr_t arg) {
    return ioctl(fd, request, arg);
}

// May return fewer bytes than count, and 0 at end of file.
ssize_t hal_read(int fd, void* buf, size_t count) {
    return read(fd, buf, count);
}

ssize_t hal_write(int fd, const void* buf, size_t count) {
    return write(fd, buf, count);
}

void* hal_mmap(void* addr, size_t length, int prot, int flags, int fd, off_t offset) {
    return mmap(addr, length, prot, flags, fd, offset);
}

int hal_munmap(void* addr, size_t length) {
    return munmap(addr, length);
}

int hal_system(const char* command) {
    return system(command);
}

FILE* hal_popen(const char* command, const char* mode) {
    return popen(command, mode);
}

// Waits for the command to end and returns its wait status; stream must come from hal_popen.
int hal_pclose(FILE* stream) {
    return pclose(stream);
}
