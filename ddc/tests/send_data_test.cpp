/*
 * Exercises the downlink send path of DDC with a recording PDCP task below it. A device is
 * registered, a payload block is passed to SendData_gw, and the request queued at PDCP is taken
 * out and compared byte by byte. The device's bearer sequence number, its expected sequence index
 * and the transmit count for bearer 1 are checked along with the return code, since they must move
 * only when a request was delivered. The last test checks the byte layout of the test data header
 * alone.
 */
#include <gtest/gtest.h>

#include <string.h>

#include <vector>

#include "ddc_peer_msg.h"
#include "support/ddc_test_support.h"

namespace {

// Payload blocks stay owned by the fixture, while requests taken from pdcp_ belong to the test,
// which must release them.
class DdcSendDataTest : public DdcTest {
protected:
    // A block of the application side: payload behind headroom bytes of room.
    MwMsgBlock* Payload(std::vector<uint8_t> data = {0xA1, 0xA2, 0xA3}, int32_t headroom = 8) {
        MwMsgBlock* m = MakeBlock(0x7503, data, headroom);
        blocks_.push_back(m);
        return m;
    }
    void TearDown() override {
        // The send works on a copy and leaves its input to the caller, so each payload block is
        // released once here, whether its send succeeded or was refused.
        for (MwMsgBlock* m : blocks_)
            m->Release();
        DdcTest::TearDown();
    }
    // Sends and returns the request PDCP got (its block in *out, the caller releases it).
    uint8_t Send(uint16_t rnti, uint8_t seq, MwMsgBlock* m, uint8_t svc = 0, uint8_t offset = 8) {
        // The length passed is the block's own, so a test that needs a mismatch has to call
        // SendData_gw directly. The return value is the result code, 0 on success; the request
        // itself waits in pdcp_.
        return ddc_->SendData_gw(rnti, svc, seq, offset, static_cast<uint16_t>(m->Length()), m);
    }
    std::vector<MwMsgBlock*> blocks_;
};

TEST_F(DdcSendDataTest, RequestCarriesTheHeaderAndACopyOfTheData) {
    Register(5, 0x1005);
    MwMsgBlock* m = Payload();
    uint8_t* before = m->rd_ptr();
    EXPECT_EQ(Send(5, 0, m, 0x22), 0);
    // The caller's block is still the caller's, as it gave it.
    EXPECT_EQ(m->rd_ptr(), before);
    EXPECT_EQ(m->Length(), 3);
    std::vector<MwMsgBlock*> got = pdcp_.TakeAll();
    ASSERT_EQ(got.size(), 1u);
    MwMsgBlock* r = got[0];
    EXPECT_EQ(r->GetMsgID(), DDC_PDCP_DATA_REQ);
    auto* req = static_cast<ddc_pdcp_data_req_t*>(r->GetParam());
    ASSERT_NE(req, nullptr);
    EXPECT_EQ(req->rnti, 5);
    EXPECT_EQ(req->link, 0);
    EXPECT_EQ(req->eb_id, 1);
    EXPECT_EQ(req->report_msg_type, 0x500);
    EXPECT_EQ(req->data_offset, 4);
    EXPECT_EQ(req->eb_sn, 0);
    // Two header bytes plus three of payload.
    EXPECT_EQ(req->data_leng, 5);
    EXPECT_EQ(req->svc_id, 0x22);
    EXPECT_EQ(r->Length(), 5);
    // The copy keeps 4 bytes free ahead of the header, the same figure the request reports as
    // data_offset.
    EXPECT_EQ(r->rd_ptr() - r->GetDataBlock()->GetBuff(), 4);
    EXPECT_GE(r->DataBlockSize(), 5 + 16);
    // The first byte holds the bearer id above a 2-bit sequence number: bearer 1, number 0 gives 1
    // << 2 | 0 = 0x04. The second is the service id.
    const std::vector<uint8_t> want = {0x04, 0x22, 0xA1, 0xA2, 0xA3};
    EXPECT_EQ(std::vector<uint8_t>(r->rd_ptr(), r->rd_ptr() + r->Length()), want);
    r->Release();
    EXPECT_EQ(ddc_->on_demand_eb_tx_cnt[0], 1u);
}

// Each device counts its own 2-bit bearer sequence number: 0, 1, 2, 3, 0.
TEST_F(DdcSendDataTest, BearerSequenceNumberCountsPerDeviceAndWraps) {
    Register(5, 0x1005);
    Register(6, 0x1006);
    // Device 6 is interleaved so that a counter shared between devices would show. Device 5's
    // fifth send has index 4 but bearer number 0 again, hence 0x04 after 0x07.
    const uint16_t order[] = {5, 5, 5, 6, 5, 5, 6};
    const uint8_t want[] = {0x04, 0x05, 0x06, 0x04, 0x07, 0x04, 0x05};
    uint8_t seq[7] = {0, 1, 2, 0, 3, 4, 1};
    for (int i = 0; i < 7; i++)
        EXPECT_EQ(Send(order[i], seq[i], Payload()), 0) << i;
    std::vector<MwMsgBlock*> got = pdcp_.TakeAll();
    ASSERT_EQ(got.size(), 7u);
    for (int i = 0; i < 7; i++) {
        EXPECT_EQ(got[i]->rd_ptr()[0], want[i]) << i;
        EXPECT_EQ(static_cast<ddc_pdcp_data_req_t*>(got[i]->GetParam())->eb_sn, want[i] & 3);
        got[i]->Release();
    }
}

struct RefusedCase {
    const char* what;
    uint16_t rnti;
    uint8_t offset;
    int32_t headroom;
    int extra_len;  // data_leng beyond the block's data
    uint8_t code;
};

// Refused sends change nothing: no request, the device's count and indexes as they were.
TEST_F(DdcSendDataTest, RefusedSendsChangeNothing) {
    Register(5, 0x1005);
    Register(7, 0x1007, false);
    // One accepted send first moves the counters to 1, so a refusal that reset or advanced them
    // would be noticed.
    ASSERT_EQ(Send(5, 0, Payload()), 0);
    pdcp_.Drain();
    // The offset must cover the 2-byte header and also fit the block's headroom: 1 is too small
    // even with 8 bytes free, and 4 fails when only 1 is free.
    const RefusedCase cases[] = {
        {"unregistered", 9, 8, 8, 0, 6},
        {"registration not complete", 7, 8, 8, 0, 6},
        {"offset 1", 5, 1, 8, 0, 11},
        {"offset 0", 5, 0, 8, 0, 11},
        {"offset named but no room", 5, 4, 1, 0, 11},
        {"no room at all", 5, 2, 0, 0, 11},
        {"length over the data", 5, 8, 8, 1, 16},
    };
    // A reference into the live table, so every check in the loop reads the current state.
    const ddc_rnti_reg_info_t& e = ddc_->rnti_reg_info[ddc_->IsRegRntiRegInfo(5)];
    for (const RefusedCase& c : cases) {
        MwMsgBlock* m = Payload({1, 2, 3}, c.headroom);
        DdcOutputCapture out;
        EXPECT_EQ(ddc_->SendData_gw(c.rnti, 0, 1, c.offset,
                                    static_cast<uint16_t>(m->Length() + c.extra_len), m),
                  c.code)
            << c.what;
        EXPECT_EQ(pdcp_.Count(), 0u) << c.what;
        EXPECT_EQ(e.drb_eb_sn[0], 1) << c.what;
        EXPECT_EQ(e.expect_data_seq_index, 1) << c.what;
        EXPECT_EQ(e.prev_data_seq_index, 0) << c.what;
        EXPECT_EQ(ddc_->on_demand_eb_tx_cnt[0], 1u) << c.what;
    }
    DdcOutputCapture out;
    Send(9, 0, Payload());
    EXPECT_TRUE(out.Contains("SendData_gw] r=0x9 is not registered")) << out.Text();
}

// A copy for PDCP that cannot be delivered is a failure and changes nothing either.
TEST_F(DdcSendDataTest, UndeliveredCopyIsAFailure) {
    Register(5, 0x1005);
    DdcPorts none;
    // With no ports set the copy has no receiver. The send gets past its argument checks and fails
    // only at delivery, and the counters must still read 0.
    ddc_->SetPorts(none);
    MwMsgBlock* m = Payload();
    uint8_t* before = m->rd_ptr();
    EXPECT_EQ(Send(5, 0, m), 12);
    EXPECT_EQ(m->rd_ptr(), before);
    const ddc_rnti_reg_info_t& e = ddc_->rnti_reg_info[ddc_->IsRegRntiRegInfo(5)];
    EXPECT_EQ(e.drb_eb_sn[0], 0);
    EXPECT_EQ(e.expect_data_seq_index, 0);
    EXPECT_EQ(ddc_->on_demand_eb_tx_cnt[0], 0u);
}

TEST_F(DdcSendDataTest, SequenceIndexOutOfOrderIsLoggedAndStillSent) {
    Register(5, 0x1005);
    DdcOutputCapture out;
    EXPECT_EQ(Send(5, 0, Payload()), 0);
    EXPECT_EQ(Send(5, 0, Payload()), 0);
    EXPECT_TRUE(out.Contains("SendData_gw] duplicated idx=0")) << out.Text();
    const ddc_rnti_reg_info_t& e = ddc_->rnti_reg_info[ddc_->IsRegRntiRegInfo(5)];
    // The expected index is the last one received plus one, in 8 bits: a repeated 0 leaves it at
    // 1, 7 makes it 8, and 255 wraps it to 0.
    EXPECT_EQ(e.expect_data_seq_index, 1);
    EXPECT_EQ(Send(5, 7, Payload()), 0);
    EXPECT_TRUE(out.Contains("expect idx=1 rcv idx=7")) << out.Text();
    EXPECT_EQ(e.expect_data_seq_index, 8);
    EXPECT_EQ(Send(5, 255, Payload()), 0);
    EXPECT_EQ(e.expect_data_seq_index, 0);
    // All four sends reached PDCP, the duplicate and the jumps included.
    EXPECT_EQ(pdcp_.Drain(), 4);
    // SendData takes the same road, whatever its unused arguments.
    EXPECT_EQ(ddc_->SendData(5, 1, 9, 0, 0, 8, 3, Payload(), nullptr), 0);
    EXPECT_EQ(pdcp_.Drain(), 1);
}

TEST_F(DdcSendDataTest, TestDataHeaderIsBigEndian) {
    uint8_t pdu[16];
    Ddc::make_app_dummy_data_msg_header(pdu, 9, 4, 1, 2, 0x0102, 0x0304, 0x0506, 0x0708);
    // Multi-byte values go high byte first, so 0x0102 is stored as 01 02.
    const uint8_t want[16] = {1, 9, 0x01, 0x12, 4, 1, 0, 2, 0x01, 0x02, 3, 4, 5, 6, 7, 8};
    EXPECT_EQ(memcmp(pdu, want, 16), 0);
}

}  // namespace
