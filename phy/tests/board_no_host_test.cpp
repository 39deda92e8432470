// The bring-up of both board kinds on the stand-in board never reaches the host: no shell
// command runs, no board file of the host opens and no board ioctl is made. The libc
// entry points are interposed in this test program to watch for them.
#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdarg.h>
#include <unistd.h>

#include <mutex>
#include <string>
#include <vector>

#include "board_access_fixture.h"

namespace {

std::mutex g_seen_lock;
std::vector<std::string> g_seen;

void seen(const std::string& what) {
    std::lock_guard<std::mutex> g(g_seen_lock);
    g_seen.push_back(what);
}

bool board_path(const char* path) {
    if (!path) {
        return false;
    }
    std::string p(path);
    for (const char* prefix : {"/dev/", "/sys/", "/root/", "/proc/modules"}) {
        if (p.rfind(prefix, 0) == 0) {
            return true;
        }
    }
    return false;
}

template <typename Fn>
Fn real(const char* name) {
    return reinterpret_cast<Fn>(dlsym(RTLD_NEXT, name));
}

int forward_open(const char* name, const char* path, int flags, va_list ap) {
    if (board_path(path)) {
        seen(std::string("open ") + path);
    }
    mode_t mode = (flags & O_CREAT) ? static_cast<mode_t>(va_arg(ap, int)) : 0;
    auto fn = real<int (*)(const char*, int, ...)>(name);
    return fn ? fn(path, flags, mode) : -1;
}

}  // namespace

extern "C" {

int system(const char* command) {
    seen(std::string("system ") + (command ? command : "(null)"));
    auto fn = real<int (*)(const char*)>("system");
    return fn ? fn(command) : -1;
}

FILE* popen(const char* command, const char* mode) {
    seen(std::string("popen ") + (command ? command : "(null)"));
    auto fn = real<FILE* (*)(const char*, const char*)>("popen");
    return fn ? fn(command, mode) : nullptr;
}

int ioctl(int fd, unsigned long request, ...) {
    va_list ap;
    va_start(ap, request);
    void* arg = va_arg(ap, void*);
    va_end(ap);
    const unsigned long board_requests[] = {10, 11, 12, 13, 20, 21, 30, 99, 100, 0x0703};
    for (unsigned long r : board_requests) {
        if (r == request) {
            seen("ioctl " + std::to_string(request));
        }
    }
    auto fn = real<int (*)(int, unsigned long, ...)>("ioctl");
    return fn ? fn(fd, request, arg) : -1;
}

// The symbol "open" itself: callers built with 64-bit file offsets reach open64 instead.
int watch_open(const char* path, int flags, ...) __asm__("open");
int watch_open(const char* path, int flags, ...) {
    va_list ap;
    va_start(ap, flags);
    int r = forward_open("open", path, flags, ap);
    va_end(ap);
    return r;
}

int open64(const char* path, int flags, ...) {
    va_list ap;
    va_start(ap, flags);
    int r = forward_open("open64", path, flags, ap);
    va_end(ap);
    return r;
}

}  // extern "C"

namespace {

class NoHostTest : public BoardAccessTest {
protected:
    void SetUp() override {
        BoardAccessTest::SetUp();
        std::lock_guard<std::mutex> g(g_seen_lock);
        g_seen.clear();
    }
    std::vector<std::string> Seen() {
        std::lock_guard<std::mutex> g(g_seen_lock);
        return g_seen;
    }
};

TEST_F(NoHostTest, InterposersSeeTheHostCalls) {
    // The watch itself works: a direct call is seen (and harmless).
    system(nullptr);
    int fd = open("/dev/null", O_RDONLY);
    ASSERT_GE(fd, 0);
    close(fd);
    ASSERT_EQ(Seen().size(), 2u);
    EXPECT_EQ(Seen()[1], "open /dev/null");
}

TEST_F(NoHostTest, GatewayBringUpStaysOnTheBoard) {
    testing::internal::CaptureStdout();
    BringUp(QPHY_BOARD_GATEWAY, 12);
    qphy_write_reg(100, 1);
    EXPECT_EQ(qphy_read_reg(100), 1);
    gpio_set_en_spi(0);
    testing::internal::GetCapturedStdout();
    EXPECT_TRUE(Seen().empty()) << Seen().front();
}

TEST_F(NoHostTest, TestDeviceBringUpStaysOnTheBoard) {
    testing::internal::CaptureStdout();
    BringUp(QPHY_BOARD_TESTDEVICE, 1);
    i2c_release();
    testing::internal::GetCapturedStdout();
    EXPECT_TRUE(Seen().empty()) << Seen().front();
}

}  // namespace
