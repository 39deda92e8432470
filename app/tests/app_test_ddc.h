// app with a test DDC over loopback UDP (ports the system picks), in a run directory of the
// test's own: frames to app, app's answers read back, and App's queue handled in the test's
// thread. The timer is driven tick by tick.
#pragma once

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app.h"
#include "app_frame_read.h"
#include "app_socket.h"
#include "ddc_frame.h"
#include "mw_init.h"
#include "mw_timer.h"

namespace app_test {

typedef std::vector<uint8_t> Bytes;

inline Bytes frame_of(uint8_t cmd, const Bytes& payload) {
    Bytes f(payload.size() + DDC_FRAME_OVERHEAD);
    std::copy(payload.begin(), payload.end(), f.begin() + DDC_FRAME_HDR_LEN);
    ddc_frame_write(f.data(), cmd, 0, static_cast<uint32_t>(payload.size()), true);
    return f;
}

// Waits (at most 2 s) for the next message of the socket task and lets App handle it.
inline bool handle_next(App* app) {
    for (int i = 0; i < 2000; i++) {
        if (app->Service() == 0)
            return true;
        usleep(1000);
    }
    return false;
}

inline Bytes u32_payload(uint32_t v, size_t size) {
    Bytes p(size, 0);
    ddc_put_u32(p.data(), v);
    return p;
}

class AppWithTestDdc : public testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/app_handling_XXXXXX";
        ASSERT_NE(nullptr, mkdtemp(tmpl));
        dir_ = tmpl;
        ASSERT_EQ(0, chdir(dir_.c_str()));
        fd_ = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in a = {};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ASSERT_EQ(0, bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof(a)));
        socklen_t n = sizeof(a);
        getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &n);
        ddc_port_ = ntohs(a.sin_port);
        MwInit::Instance();
        const std::string conf = NiddConf();
        if (!conf.empty()) {
            std::filesystem::create_directory(dir_ + "/config");
            FILE* f = fopen((dir_ + "/config/nidd.conf").c_str(), "w");
            ASSERT_NE(nullptr, f);
            fputs(conf.c_str(), f);
            fclose(f);
        }
        app_ = App::Instance();
        sock_ = AppSocket::Instance();
        sock_->Create(0, "127.0.0.1", ddc_port_);
        for (int i = 0; i < 2000 && sock_->BoundPort() == 0; i++)
            usleep(1000);
        port_ = sock_->BoundPort();
        ASSERT_NE(0, port_);
    }
    // config/nidd.conf as App reads it at construction ("" for none).
    virtual std::string NiddConf() const { return ""; }
    void TearDown() override {
        AppSocket::ReleaseInstance();
        App::ReleaseInstance();
        close(fd_);
        ASSERT_EQ(0, chdir("/"));
        std::filesystem::remove_all(dir_);
    }
    void Send(uint8_t cmd, const Bytes& payload) { SendRaw(frame_of(cmd, payload)); }
    void SendRaw(const Bytes& b) {
        sockaddr_in a = {};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(port_);
        sendto(fd_, b.data(), b.size(), 0, reinterpret_cast<sockaddr*>(&a), sizeof(a));
    }
    // The next frame from app (cmd 0 when none within the time-out).
    ddc_frame_t Recv(int timeout_ms = 2000) {
        ddc_frame_t f = {};
        pollfd p = {fd_, POLLIN, 0};
        if (poll(&p, 1, timeout_ms) != 1)
            return f;
        buf_.assign(9216, 0);
        const ssize_t n = recv(fd_, buf_.data(), buf_.size(), 0);
        if (n <= 0 ||
            ddc_frame_decode(buf_.data(), static_cast<uint32_t>(n), 9216, true, &f) != DDC_FRAME_OK)
            f.cmd = 0;
        return f;
    }
    bool Handle() { return handle_next(app_); }
    void SendAndHandle(uint8_t cmd, const Bytes& payload) {
        Send(cmd, payload);
        ASSERT_TRUE(Handle());
    }
    // Set-up with boot time 1 and a device 0x1234 with stack id 5, its answers read.
    void SetUpDevice(uint32_t equip, uint32_t rnti) {
        if (app_->vorel_boot_time == 0) {
            SendAndHandle(GWAPP_CA_SETUP_REQ, {0, 0, 0, 0, 0, 0, 0, 1});
            ASSERT_EQ(GWAPP_CA_SETUP_RSP, Recv().cmd);
        }
        SendAndHandle(GWAPP_REG_IND, u32_payload(equip, 8));
        ASSERT_EQ(GWAPP_REG_RSP, Recv().cmd);
        ASSERT_EQ(GWAPP_DEVICE_INFO_REQ, Recv().cmd);
        Bytes info(16, 0);
        ddc_put_u32(info.data() + 4, equip);
        ddc_put_u32(info.data() + 8, rnti);
        ddc_put_u32(info.data() + 12, equip);
        SendAndHandle(GWAPP_DEVICE_INFO_RSP, info);
        // app asks the device for its non-IP data session.
        ddc_frame_t f = Recv();
        ASSERT_EQ(GWAPP_NAS_DATA_REQ, f.cmd);
        ASSERT_EQ(12u, f.payload_len);
        EXPECT_EQ(3, f.payload[8]);
    }
    void Tick(int n) {
        for (int i = 0; i < n; i++)
            MwTimer::Instance()->Tick();
    }

    std::string dir_;
    int fd_ = -1;
    uint16_t ddc_port_ = 0;
    uint16_t port_ = 0;
    Bytes buf_;
    App* app_ = nullptr;
    AppSocket* sock_ = nullptr;
};

}  // namespace app_test
