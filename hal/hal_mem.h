// The platform seam for mapping physical memory through /dev/mem (opened with hal_open).
#pragma once

#include <stddef.h>
#include <sys/mman.h>
#include <sys/types.h>

// The mapping, or MAP_FAILED with errno set.
void* hal_mmap(void* addr, size_t length, int prot, int flags, int fd, off_t offset);
int hal_munmap(void* addr, size_t length);
