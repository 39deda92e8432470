// Probe of the loaded pinwire module in a real kernel with no modem chip behind the GPIO
// bank: checks what each operation of the character device answers.
//   pinwire_probe NODE            every check
//   pinwire_probe --version NODE  only that the node answers interface version 6
// Prints one line per failed check and "probe: ok" or "probe: FAILED n"; exit 0 when all pass.
#include <errno.h>
#include <fcntl.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "pinwire_ioctl.h"

#define STAGING_SIZE 0x100004

static int failures;

static void check(int ok, const char* what, long got, int err) {
    if (!ok) {
        printf("probe: FAIL %s (result %ld, errno %d)\n", what, got, err);
        failures++;
    }
}

static void expect_error(long r, int err, int want_errno, const char* what) {
    check(r == -1 && err == want_errno, what, r, err);
}

// Raw system calls: the long result is the driver's whole answer, and no library check of
// the buffer stands between the probe and the driver.
static long raw_call(long nr, int fd, unsigned long a, unsigned long b, int* err) {
    long r;

    errno = 0;
    r = syscall(nr, fd, a, b);
    *err = errno;
    return r;
}

static long raw_ioctl(int fd, unsigned long cmd, unsigned long arg, int* err) {
    return raw_call(SYS_ioctl, fd, cmd, arg, err);
}

// write (nr SYS_write) or read (SYS_read) of n bytes at p.
static void expect_transfer(long nr, int fd, const void* p, unsigned long n, long want,
                            int want_errno, const char* what) {
    int err;
    long r = raw_call(nr, fd, (unsigned long)(uintptr_t)p, n, &err);

    if (want < 0)
        expect_error(r, err, want_errno, what);
    else
        check(r == want, what, r, err);
}

static void expect_ioctl(int fd, unsigned long cmd, unsigned long arg, long want,
                         const char* what) {
    int err;
    long r = raw_ioctl(fd, cmd, arg, &err);

    check(r == want, what, r, err);
}

// A user address with no mapping behind it: valid as a range, but a copy to it faults.
static void* unmapped_page(void) {
    void* p = mmap(NULL, 4096, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);

    if (p == MAP_FAILED)
        return (void*)16;
    munmap(p, 4096);
    return p;
}

// One read at the read offset: the word arrives through the pointer, and the result is that
// word, except that values in the error range come back as -1 with the value's errno.
static void check_single_read(int fd, const char* what) {
    uint32_t word = 0xA5A5A5A5u;
    int err;
    long r = raw_ioctl(fd, PINWIRE_IOC_READ, (unsigned long)(uintptr_t)&word, &err);
    int32_t v = (int32_t)word;

    printf("probe: %s: word 0x%08X\n", what, word);

    if (v >= -4095 && v <= -1)
        check(r == -1 && err == -v, what, r, err);
    else
        check(r == (long)v, what, r, err);
}

static void check_ioctls(int fd) {
    static const int layouts[3] = {0, 1, 2};
    uint32_t word;
    unsigned long cmd;
    long r;
    int err;
    int i;

    expect_ioctl(fd, PINWIRE_IOC_VERSION, 0, 6, "ioctl 99 answers version 6");

    expect_ioctl(fd, PINWIRE_IOC_SET_WOFFSET, 5, 0, "ioctl 10 sets the write offset");
    expect_ioctl(fd, PINWIRE_IOC_WRITE, 0x12345678u, 0, "ioctl 11 writes a word");
    // Offsets are unsigned 32-bit word indexes: moving on past the top wraps.
    expect_ioctl(fd, PINWIRE_IOC_SET_WOFFSET, 0xFFFFFFFFu, 0, "ioctl 10 takes the top offset");
    expect_ioctl(fd, PINWIRE_IOC_WRITE, 1, 0, "ioctl 11 at the top offset");
    expect_ioctl(fd, PINWIRE_IOC_WRITE, 2, 0, "ioctl 11 after the wrap");

    expect_ioctl(fd, PINWIRE_IOC_SET_ROFFSET, 7, 0, "ioctl 12 sets the read offset");
    for (i = 0; i < 3; i++) {
        expect_ioctl(fd, PINWIRE_IOC_SET_LAYOUT, (unsigned long)layouts[i], 0,
                     "ioctl 30 selects a layout");
        check_single_read(fd, "ioctl 13 answers the word it stores");
    }
    expect_ioctl(fd, PINWIRE_IOC_SET_ROFFSET, 0x7FFFFFFFu, 0, "ioctl 12 takes offset 0x7FFFFFFF");
    check_single_read(fd, "ioctl 13 at offset 0x7FFFFFFF");
    check_single_read(fd, "ioctl 13 past offset 0x7FFFFFFF");

    r = raw_ioctl(fd, PINWIRE_IOC_READ, 16, &err);
    expect_error(r, err, EFAULT, "ioctl 13 to a null-page pointer");
    r = raw_ioctl(fd, PINWIRE_IOC_READ, (unsigned long)(uintptr_t)unmapped_page(), &err);
    expect_error(r, err, EFAULT, "ioctl 13 to an unmapped page");
    r = raw_ioctl(fd, PINWIRE_IOC_READ, ~0ul - 2, &err);
    expect_error(r, err, EFAULT, "ioctl 13 to a kernel address");

    // An unknown layout drives no frame: reads give 0.
    expect_ioctl(fd, PINWIRE_IOC_SET_LAYOUT, 3, 0, "ioctl 30 takes an unknown layout");
    word = 0xA5A5A5A5u;
    r = raw_ioctl(fd, PINWIRE_IOC_READ, (unsigned long)(uintptr_t)&word, &err);
    check(r == 0 && word == 0, "ioctl 13 with an unknown layout gives 0", r, err);
    expect_ioctl(fd, PINWIRE_IOC_SET_LAYOUT, 0, 0, "ioctl 30 back to layout 0");

    r = raw_ioctl(fd, PINWIRE_IOC_LIST_ADDR, 0, &err);
    // Compared unsigned: on a 32-bit kernel every positive long fits, and 0xFFFFFFFF is no long.
    check(r > 0 && (unsigned long)r <= 0xFFFFFFFFul && (r & 0xFFF) == 0,
          "ioctl 20 answers a page-aligned 32-bit bus address", r, err);
    expect_ioctl(fd, PINWIRE_IOC_LIST_RUN, 0, 0, "ioctl 21 runs the cleared list");

    for (cmd = 14; cmd <= 19; cmd++)
        expect_ioctl(fd, cmd, 0x12345678u, 0, "unknown ioctl answers 0");
    expect_ioctl(fd, PINWIRE_IOC_DEBUG, 1, 0, "ioctl 100 sets the debug flag");
    expect_ioctl(fd, PINWIRE_IOC_VERSION, 0, 6, "ioctl 99 still answers 6");
}

static void check_transfers(int fd) {
    static unsigned char buf[STAGING_SIZE + 1];
    const void* null_page = (const void*)16;
    const void* gone = unmapped_page();

    memset(buf, 0x5A, sizeof buf);
    expect_transfer(SYS_write, fd, buf, 8, 8, 0, "write of two words answers 8");
    expect_transfer(SYS_write, fd, buf, 6, 6, 0, "write of a word and a half answers 6");
    expect_transfer(SYS_read, fd, buf, 8, 8, 0, "read of two words answers 8");
    expect_transfer(SYS_read, fd, buf, 0, 0, 0, "read of nothing answers 0");
    expect_transfer(SYS_write, fd, buf, STAGING_SIZE, STAGING_SIZE, 0,
                    "write of the whole staging buffer");
    expect_transfer(SYS_read, fd, buf, STAGING_SIZE, STAGING_SIZE, 0,
                    "read of the whole staging buffer");

    expect_transfer(SYS_write, fd, buf, STAGING_SIZE + 1, -1, EINVAL,
                    "write above the staging buffer");
    expect_transfer(SYS_read, fd, buf, STAGING_SIZE + 1, -1, EINVAL,
                    "read above the staging buffer");
    expect_transfer(SYS_write, fd, null_page, 8, -1, EFAULT, "write from a null-page pointer");
    expect_transfer(SYS_read, fd, null_page, 8, -1, EFAULT, "read to a null-page pointer");
    expect_transfer(SYS_write, fd, gone, 8, -1, EFAULT, "write from an unmapped page");
    expect_transfer(SYS_read, fd, gone, 8, -1, EFAULT, "read to an unmapped page");
}

int main(int argc, char** argv) {
    int version_only = argc == 3 && strcmp(argv[1], "--version") == 0;
    const char* node = argc >= 2 ? argv[argc - 1] : PINWIRE_DEV_PATH;
    int fd = open(node, O_RDWR);

    setvbuf(stdout, NULL, _IONBF, 0);
    if (fd < 0) {
        printf("probe: FAIL open %s (errno %d)\n", node, errno);
        printf("probe: FAILED 1\n");
        return 1;
    }
    expect_ioctl(fd, PINWIRE_IOC_VERSION, 0, 6, "ioctl 99 answers version 6");
    if (!version_only) {
        check_ioctls(fd);
        check_transfers(fd);
    }
    close(fd);
    if (failures) {
        printf("probe: FAILED %d\n", failures);
        return 1;
    }
    printf("probe: ok\n");
    return 0;
}
