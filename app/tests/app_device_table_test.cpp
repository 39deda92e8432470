// app's device table against DDC's, with a test DDC over loopback UDP: an entry answers only
// for the device that holds it, a failure answer is "not yet", a service application takes a
// new DDC's table whole (and DDC's largest frame), and each test-data return goes to its own
// device.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app.h"
#include "app_socket.h"
#include "app_test_ddc.h"
#include "app_vorel.h"
#include "ddc_frame.h"
#include "mw_init.h"
#include "mw_timer.h"

namespace {

using namespace app_test;

class AppDeviceTable : public AppWithTestDdc {
protected:
    // The master's set-up with DDC boot time 1.
    void SetUpCa() {
        SendAndHandle(GWAPP_CA_SETUP_REQ, {0, 0, 0, 0, 0, 0, 0, 1});
        ASSERT_EQ(GWAPP_CA_SETUP_RSP, Recv().cmd);
    }
    // A registration indication, answered and followed by app's question for the device.
    void Register(uint32_t equip) {
        SendAndHandle(GWAPP_REG_IND, u32_payload(equip, 8));
        ASSERT_EQ(GWAPP_REG_RSP, Recv().cmd);
        ddc_frame_t f = Recv();
        ASSERT_EQ(GWAPP_DEVICE_INFO_REQ, f.cmd);
        EXPECT_EQ(equip, ddc_get_u32(f.payload + 4));
    }
    static Bytes InfoRsp(uint32_t equip, uint32_t rnti, uint8_t result = 0) {
        Bytes info(16, 0);
        info[1] = result;
        ddc_put_u32(info.data() + 4, equip);
        ddc_put_u32(info.data() + 8, rnti);
        ddc_put_u32(info.data() + 12, equip);
        return info;
    }
    // The device's information, and app's session query that follows it.
    void Info(uint32_t equip, uint32_t rnti) {
        SendAndHandle(GWAPP_DEVICE_INFO_RSP, InfoRsp(equip, rnti));
        ASSERT_EQ(GWAPP_NAS_DATA_REQ, Recv().cmd);
    }
    void Dereg(uint32_t equip) {
        SendAndHandle(GWAPP_DEREG_IND, u32_payload(equip, 4));
        ddc_frame_t f = Recv();
        ASSERT_EQ(GWAPP_DEREG_RSP, f.cmd);
        EXPECT_EQ(equip, ddc_get_u32(f.payload));
    }
    // Test data of the device asking for its return after wait_ms (0: at once).
    void TestData(uint32_t equip, uint16_t wait_ms, uint8_t mark) {
        Bytes pdu = {1, 0, 0, 0, 0, 1, 1, 0, 0, 2, 0, 0, 0, 0, 0, 0, mark, mark};
        ddc_put_u16(pdu.data() + 10, wait_ms);
        Bytes p = u32_payload(equip, 8);
        ddc_put_u16(p.data() + 6, static_cast<uint16_t>(pdu.size()));
        p.insert(p.end(), pdu.begin(), pdu.end());
        SendAndHandle(GWAPP_DATA_IND, p);
    }
    // The device id of the next data request (after its parameter query), 0 for none.
    uint32_t NextReturn() {
        ddc_frame_t f = Recv(200);
        if (f.cmd != GWAPP_GET_PARAM_REQ)
            return 0;
        f = Recv();
        return f.cmd == GWAPP_DATA_REQ ? ddc_get_u32(f.payload) : 0;
    }
};

// A reused entry's stale stack id answered for the device DDC gave it to, and the device's own
// information then deleted its own entry.
TEST_F(AppDeviceTable, AReusedEntryAnswersOnlyForItsOwnDevice) {
    SetUpCa();
    Register(0xA000);
    Info(0xA000, 5);
    Dereg(0xA000);
    // Many registrations later the rotation comes back to the freed entry.
    app_->rnti_reg_info_index = 0;
    Register(0xB000);  // entry 0, its information still to come
    Register(0xC000);
    Info(0xC000, 5);  // DDC gave stack id 5 to C
    ASSERT_NE(nullptr, app_->get_rnti_reg_info(5));
    EXPECT_EQ(0xC000u, app_->get_rnti_reg_info(5)->equip_id);
    // C's data return goes out under C's id.
    TestData(0xC000, 0, 0x11);
    EXPECT_EQ(0xC000u, NextReturn());
    // B's own information keeps B's entry.
    Info(0xB000, 7);
    ASSERT_NE(nullptr, app_->get_equipid_reg_info(0xB000));
    EXPECT_EQ(7u, app_->get_equipid_reg_info(0xB000)->rnti);
    // B again under another stack id: its own entry takes it.
    Info(0xB000, 8);
    ASSERT_NE(nullptr, app_->get_equipid_reg_info(0xB000));
    EXPECT_EQ(8u, app_->get_equipid_reg_info(0xB000)->rnti);
    Dereg(0xB000);
    EXPECT_EQ(1u, app_->get_active_rnti_count());
}

// DDC answers with result 20 and no ids while the registration is not complete: app keeps the
// entry without a stack id and asks again, at DDC's echo and at the device's next frame.
TEST_F(AppDeviceTable, AFailureAnswerIsNotYetAndTheDeviceIsAskedAgain) {
    SetUpCa();
    Register(0xD000);
    // As DDC answers (no ids), and with the device's equipment id.
    for (uint32_t equip : {0u, 0xD000u}) {
        SendAndHandle(GWAPP_DEVICE_INFO_RSP, InfoRsp(equip, 0, 20));
        EXPECT_EQ(0, Recv(100).cmd) << "no session query for a device without a stack id";
    }
    app_rnti_reg_info_t* e = app_->get_equipid_reg_info(0xD000);
    ASSERT_NE(nullptr, e);
    EXPECT_EQ(0u, e->rnti);
    EXPECT_EQ(nullptr, e->fp);
    SendAndHandle(GWAPP_ECHO_REQ, {0, 4, 0, 0, 0, 0, 0, 1});
    EXPECT_EQ(GWAPP_ECHO_RSP, Recv().cmd);
    ddc_frame_t f = Recv();
    ASSERT_EQ(GWAPP_DEVICE_INFO_REQ, f.cmd);
    EXPECT_EQ(0xD000u, ddc_get_u32(f.payload + 4));
    // The device's frame asks too.
    Bytes log = u32_payload(0xD000, 8);
    const Bytes text = {2, 0, 0, 0, 0, 9, 0, 0, 'h', 'i', 0};
    ddc_put_u16(log.data() + 6, static_cast<uint16_t>(text.size()));
    log.insert(log.end(), text.begin(), text.end());
    SendAndHandle(GWAPP_DATA_IND, log);
    EXPECT_EQ(GWAPP_DEVICE_INFO_REQ, Recv().cmd);
    Info(0xD000, 9);
    EXPECT_EQ(9u, e->rnti);
    EXPECT_NE(nullptr, e->fp);
    SendAndHandle(GWAPP_ECHO_REQ, {0, 5, 0, 0, 0, 0, 0, 1});
    EXPECT_EQ(GWAPP_ECHO_RSP, Recv().cmd);
    EXPECT_EQ(0, Recv(100).cmd) << "nothing more to ask";
}

// A service application takes a restarted DDC's table whole: devices the new DDC does not have
// go, and the ones it has get their new stack ids.
TEST_F(AppDeviceTable, AServiceApplicationRenewsItsTableWhenDdcsBootTimeChanges) {
    app_->_svc_id = 1;
    auto svc_reg_rsp = [](uint8_t boot, const std::vector<uint32_t>& devices) {
        Bytes rsp = {1, 0, 1, 0, 0, 0, 0, static_cast<uint8_t>(devices.size()), 0, 0, 0, boot};
        for (uint32_t d : devices) {
            const Bytes item = u32_payload(d, 8);
            rsp.insert(rsp.end(), item.begin(), item.end());
        }
        return rsp;
    };
    SendAndHandle(GWAPP_SVC_REG_RSP, svc_reg_rsp(5, {0x1111, 0x2222}));
    ASSERT_EQ(GWAPP_DEVICE_INFO_REQ, Recv().cmd);
    ASSERT_EQ(GWAPP_DEVICE_INFO_REQ, Recv().cmd);
    Info(0x1111, 1);
    Info(0x2222, 2);
    // kesagw restarted: its new table holds 0x1111 alone, under stack id 3.
    SendAndHandle(GWAPP_SVC_REG_RSP, svc_reg_rsp(9, {0x1111}));
    ASSERT_EQ(GWAPP_DEVICE_INFO_REQ, Recv().cmd);
    EXPECT_EQ(nullptr, app_->get_equipid_reg_info(0x2222));
    EXPECT_EQ(nullptr, app_->get_rnti_reg_info(1));
    EXPECT_EQ(nullptr, app_->get_rnti_reg_info(2));
    Info(0x1111, 3);
    ASSERT_NE(nullptr, app_->get_rnti_reg_info(3));
    EXPECT_EQ(0x1111u, app_->get_rnti_reg_info(3)->equip_id);
    app_->stop_T_SVC_ECHO(__func__, __LINE__);
}

// DDC's service-registration response lists every device: with a full table it is its largest
// frame, which app's reassembly holds.
TEST_F(AppDeviceTable, AServiceApplicationTakesDdcsLargestFrame) {
    app_->_svc_id = 1;
    Bytes rsp = {1, 0, 1, 0, 0, 0, 0x04, 0x00, 0, 0, 0, 5};
    for (uint32_t i = 0; i < APP_MAX_RNTI_REG_INFO; i++) {
        const Bytes item = u32_payload(0x10000 + i, 8);
        rsp.insert(rsp.end(), item.begin(), item.end());
    }
    const Bytes frame = frame_of(GWAPP_SVC_REG_RSP, rsp);
    ASSERT_EQ(8215u, frame.size());
    sock_->recv_proc(frame.data(), static_cast<uint32_t>(frame.size()), sock_->m_upeer_ip,
                     ddc_port_);
    ASSERT_TRUE(Handle());
    EXPECT_EQ(1024u, app_->get_active_rnti_count());
    EXPECT_NE(nullptr, app_->get_equipid_reg_info(0x10000 + 1023));
    app_->stop_T_SVC_ECHO(__func__, __LINE__);
}

// Each return timer carries its own words and, at its expiry, still finds the device it was
// started for.
TEST_F(AppDeviceTable, EachTestDataReturnGoesToItsOwnDevice) {
    SetUpCa();
    Register(0x1111);
    Info(0x1111, 1);
    Register(0x2222);
    Info(0x2222, 2);
    TestData(0x1111, 100, 0x11);
    TestData(0x2222, 100, 0x22);
    ASSERT_EQ(2u, app_->return_data_pending());
    Tick(2);
    std::vector<uint32_t> got;
    while (app_->Service() == 0)
        got.push_back(NextReturn());
    std::sort(got.begin(), got.end());
    EXPECT_EQ((std::vector<uint32_t>{0x1111, 0x2222}), got);
    // A device that leaves with a return pending: the next holder of its stack id gets
    // nothing.
    TestData(0x1111, 100, 0x33);
    Dereg(0x1111);
    Register(0x3333);
    Info(0x3333, 1);
    Tick(2);
    ASSERT_EQ(0, app_->Service());
    EXPECT_EQ(0u, NextReturn());
    EXPECT_EQ(0u, app_->return_data_pending());
}

}  // namespace
