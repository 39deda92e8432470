// The stack API: the requests reach DDC's application side as its messages, only for a device
// whose registration is complete, and the adapters of the test applications.
#include <gtest/gtest.h>

#include <string.h>

#include "ddc_app_msg.h"
#include "ddc_msg.h"
#include "ddc_text.h"
#include "support/app_test_support.h"
#include "vorel_api.h"
#include "vorel_app_print.h"
#include "vorel_interface.h"

// The definition is compiled as C, so without C linkage here the name would not be found at link
// time.
extern "C" int vorel_api_c_get_param(uint8_t type);

namespace {

class VorelApiTest : public AppTest {};

// These callbacks do nothing; the tests need their addresses, to find them again in the queued
// records.
void reg_cnf(uint8_t, uint8_t, vorel_meter_eb_id_item_t*) {}
void resp(uint8_t) {}
void get_rsp(uint8_t, uint8_t, vorel_parameter_info_t*) {}

// Not reset between tests. The check for 0 holds because a single test hands out svc_reg_cnf and
// expects no call.
int g_svc_callbacks = 0;
void svc_reg_cnf() {
    g_svc_callbacks++;
}

TEST_F(VorelApiTest, TypesAndNames) {
    EXPECT_EQ(sizeof(vorel_meter_eb_id_item_t), 2u);
    EXPECT_EQ(sizeof(vorel_parameter_info_t), 132u);
    EXPECT_STREQ(get_vorel_error_type(VOREL_E_VORELRUNNING), "unknown");
    EXPECT_STREQ(get_vorel_error_type(VOREL_E_DISCARDTIMEOUT), "DISCARDTIMEOUT");
    EXPECT_EQ(VOREL_PARAM__UL_TX_NB, 177);
    EXPECT_EQ(vorel_fail, 1);
}

TEST_F(VorelApiTest, DataRequestsWithoutCompleteRegistrationOnlyPrintNotExist) {
    Register(0x21, 0x121, false);  // registration still waiting for app
    const uint8_t data[4] = {1, 2, 3, 4};
    // Made before the requests, since their printed lines are what the test looks for.
    DdcOutputCapture out;
    VorelDataRequest(0, -1, 3, sizeof(data), data, nullptr);
    VorelServiceDataRequest(9, 3, sizeof(data), data, nullptr);
    EXPECT_TRUE(out.Contains("VorelDataRequest] GW registerd rnti not exist\n")) << out.Text();
    EXPECT_TRUE(out.Contains("VorelServiceDataRequest] GW registered rnti not exist\n"))
        << out.Text();
    EXPECT_TRUE(TakeDdcQueue().empty());
}

TEST_F(VorelApiTest, DataRequestGoesToTheFirstCompleteDeviceAndOnToPdcp) {
    // 0x21 is incomplete and must be passed over, 0x22 is the first complete one, and 0x23 shows
    // that a further complete device gets no copy.
    Register(0x21, 0x121, false);
    Register(0x22, 0x122);
    Register(0x23, 0x123);
    const uint8_t data[5] = {9, 8, 7, 6, 5};
    VorelDataRequest(0, 4, 17, sizeof(data), data, nullptr);
    std::vector<DdcQueued> q = TakeDdcQueue();
    ASSERT_EQ(q.size(), 1u);
    EXPECT_EQ(q[0].id, APP_DDC_DATA_REQ);
    const auto r = q[0].Record<app_ddc_data_req_t>();
    EXPECT_EQ(r.device_id, 0x22u);
    EXPECT_EQ(r.meter_eb_id, 4);
    EXPECT_EQ(r.seq_index, 17);
    EXPECT_EQ(r.data_leng, 5);
    EXPECT_EQ(q[0].data, std::vector<uint8_t>(data, data + 5));

    // Through DDC's own handler: the data goes to PDCP behind the DDC header.
    VorelDataRequest(0, 4, 18, sizeof(data), data, nullptr);
    // The first request was already taken from the queue above, so only the one with sequence
    // index 18 is left to serve.
    EXPECT_EQ(ServeAll(), 1);
    std::vector<MwMsgBlock*> sent = pdcp_.TakeAll();
    ASSERT_EQ(sent.size(), 1u);
    // Two header bytes and five data bytes; the comparison below therefore starts at offset 2.
    ASSERT_EQ(sent[0]->Length(), 7);
    EXPECT_EQ(memcmp(sent[0]->rd_ptr() + 2, data, 5), 0);
    // The blocks taken from the PDCP task are the test's to release, unlike those of TakeDdcQueue,
    // which releases them itself.
    for (MwMsgBlock* b : sent)
        b->Release(__func__, __LINE__);
}

// A null pointer with a length would be dumped and copied: it is refused before either.
TEST_F(VorelApiTest, NullDataWithLengthIsRefused) {
    // With a complete device present, the requests cannot stop at the "not exist" check, so the
    // refusal comes from the null pointer.
    Register(0x22, 0x122);
    DdcOutputCapture out;
    VorelDataRequest(0, -1, 1, 40, nullptr, nullptr);
    VorelServiceDataRequest(9, 1, 40, nullptr, nullptr);
    EXPECT_TRUE(out.Contains("VorelDataRequest] data=NULL len=40 refused")) << out.Text();
    EXPECT_TRUE(out.Contains("VorelServiceDataRequest] data=NULL len=40 refused")) << out.Text();
    EXPECT_TRUE(TakeDdcQueue().empty());
}

TEST_F(VorelApiTest, ServiceRegistrationMakesNoRequestAndNeverAnswers) {
    // Compared with the count afterwards rather than with a fixed number, so it does not matter
    // what the fixture has registered.
    const size_t apps = ddc_->svc_app_info.count();
    DdcOutputCapture out;
    VorelServiceRegisterRequest(0x34, svc_reg_cnf, nullptr, nullptr, nullptr, resp);
    EXPECT_TRUE(out.Contains("VorelServiceRegisterRequest] svc_id=0x34\n")) << out.Text();
    EXPECT_TRUE(TakeDdcQueue().empty());
    EXPECT_EQ(ddc_->svc_app_info.count(), apps);
    EXPECT_EQ(ddc_->svc_obj_q.head, nullptr);
    // Gives a late confirmation 100 ticks to arrive before the counter is checked.
    Ticks(100);
    EXPECT_EQ(g_svc_callbacks, 0);
}

// The establishment and parameter requests become DDC's messages, which the gateway does not
// route.
TEST_F(VorelApiTest, StartAndParameterRequestsReachDdcUnrouted) {
    VorelStartRequest(0x1234, 1, 3, reg_cnf, nullptr, nullptr, reg_cnf, nullptr, nullptr, resp);
    VorelGetParamRequest(163, get_rsp, resp);
    const int32_t value = 0x01020304;
    VorelSetParamRequest(2, reinterpret_cast<const uint8_t*>(&value), 4, resp);
    std::vector<DdcQueued> q = TakeDdcQueue();
    ASSERT_EQ(q.size(), 3u);
    EXPECT_EQ(q[0].id, APP_DDC_EST_REQ);
    const auto est = q[0].Record<app_ddc_est_req_t>();
    EXPECT_EQ(est.equip_id, 0x1234u);
    EXPECT_EQ(est.svc_type, 1);
    EXPECT_EQ(est.num_of_meter, 3);
    EXPECT_EQ(est.cbRegCnf, reg_cnf);
    EXPECT_EQ(est.cbResp, resp);
    EXPECT_EQ(q[1].id, APP_DDC_GET_PARAM_REQ);
    EXPECT_EQ(q[1].Record<app_ddc_get_req_t>().type, 163);
    EXPECT_EQ(q[1].Record<app_ddc_get_req_t>().cbGetRsp, get_rsp);
    EXPECT_EQ(q[2].id, APP_DDC_SET_PARAM_REQ);
    EXPECT_EQ(q[2].Record<app_ddc_set_req_t>().len, 4);
    // The value travels as the message's data, not in the record, in the byte order of the host:
    // 0x01020304 is 4, 3, 2, 1 on a little-endian machine.
    EXPECT_EQ(q[2].data, std::vector<uint8_t>({4, 3, 2, 1}));

    // The three earlier messages are out of the queue, so ServeAll meets this one alone. The null
    // callbacks do no harm to the check, which looks only for the printed message id.
    VorelStartRequest(1, 0, 0, reg_cnf, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    DdcOutputCapture out;
    EXPECT_EQ(ServeAll(), 1);
    EXPECT_TRUE(out.Contains("msgId=0x7501")) << out.Text();
}

TEST_F(VorelApiTest, UsableFromC) {
    // The sum is the item size 2, the error code 22 and the last result. That result still has its
    // start value 0xFF, so the total of 279 also shows that the response callback was not called
    // during the request.
    EXPECT_EQ(vorel_api_c_get_param(5), 2 + 22 + 0xFF);
    std::vector<DdcQueued> q = TakeDdcQueue();
    ASSERT_EQ(q.size(), 1u);
    EXPECT_EQ(q[0].Record<app_ddc_get_req_t>().type, 5);
}

// The adapter sends with the application's sequence index, which wraps at 256, and counts the
// sends while the test counters are printed.
TEST_F(VorelApiTest, InterfaceSequenceIndexWrapsAndSendsAreCountedWhilePerIsPrinted) {
    Register(0x22, 0x122);
    const uint8_t data[3] = {1, 2, 3};
    // One step before the wrap: the first send carries 255 and leaves 0, which the second send
    // then carries. The index is thus used first and advanced afterwards.
    meter_->_seq_idx = 255;
    meter_->m_vorelInterface->SndDataRequest(7, data, 3);
    EXPECT_EQ(meter_->_seq_idx, 0);
    // The mask is still off, so the first send is not counted; after two sends the counter stands
    // at 1.
    EXPECT_EQ(meter_->dummy_data_snd_count, 0u);
    MwPrintMask::SetPrintMask(MW_BLK_APP, "PER", 1);
    meter_->m_vorelInterface->SndDataRequest(7, data, 3);
    EXPECT_EQ(meter_->dummy_data_snd_count, 1u);
    std::vector<DdcQueued> q = TakeDdcQueue();
    ASSERT_EQ(q.size(), 2u);
    EXPECT_EQ(q[0].Record<app_ddc_data_req_t>().seq_index, 255);
    EXPECT_EQ(q[0].Record<app_ddc_data_req_t>().meter_eb_id, -1);  // the bearer is not passed on
    EXPECT_EQ(q[1].Record<app_ddc_data_req_t>().seq_index, 0);
    // The mask is set through a static call and not through the fixture, so the test turns it off
    // again itself.
    MwPrintMask::SetPrintMask(MW_BLK_APP, "PER", 0);
}

}  // namespace
