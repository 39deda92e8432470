// The callbacks of an in-process application as DDC calls them: the task's own and those of
// an in-process service object; an unset one is logged and nothing is called.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ddc_app.h"
#include "support/ddc_test_support.h"

namespace {

// The callbacks are plain function pointers and cannot carry a fixture, so they record into this
// global, one string a call, in the order of the calls.
std::vector<std::string> g_calls;

// Writes result, count and then id/result for each item: result 0 with meters 3 and 4 gives "reg 0
// 2 3/0 4/2".
void reg_cnf(uint8_t result, uint8_t n, vorel_meter_eb_id_item_t* items) {
    std::string s = "reg " + std::to_string(result) + " " + std::to_string(n);
    for (int i = 0; i < n; i++)
        s += " " + std::to_string(items[i].eb_id) + "/" + std::to_string(items[i].result);
    g_calls.push_back(s);
}
// Records through reg_cnf and then swaps the leading three letters "reg" for "dereg".
void dereg_cnf(uint8_t result, uint8_t n, vorel_meter_eb_id_item_t* items) {
    reg_cnf(result, n, items);
    g_calls.back().replace(0, 3, "dereg");
}
// std::to_string widens the int8_t to int, so an id of -1 is recorded as "-1" and not as a
// character.
void data_cnf(uint8_t is_sps, int8_t eb_id, uint8_t seq, uint8_t result) {
    g_calls.push_back("cnf " + std::to_string(is_sps) + " " + std::to_string(eb_id) + " " +
                      std::to_string(seq) + " " + std::to_string(result));
}
void data_ind(uint8_t*, uint16_t len) {
    g_calls.push_back("ind " + std::to_string(len));
}
void stop_ind() {
    g_calls.push_back("stop");
}
void disconnect_ind() {
    g_calls.push_back("disconnect");
}
void svc_reg_cnf() {
    g_calls.push_back("svc reg");
}
void svc_data_cnf(uint8_t seq, uint8_t result) {
    g_calls.push_back("svc cnf " + std::to_string(seq) + " " + std::to_string(result));
}
void svc_data_ind(uint8_t*, uint16_t len) {
    g_calls.push_back("svc ind " + std::to_string(len));
}
void svc_disconnect() {
    g_calls.push_back("svc disconnect");
}

// Puts one in-process service object, id 4, into DDC's queue beside the task's own callbacks.
class DdcCallbacksTest : public DdcTest {
protected:
    void SetUp() override {
        DdcTest::SetUp();
        g_calls.clear();
        q_base_init(&ddc_->svc_obj_q);
        // Reset before it is queued: the assignment also overwrites q_elem, which would break the
        // links of a queued object.
        obj_ = ddc_svc_obj_t{};
        obj_.svc_id = 4;
        q_fifo_put_fl(&ddc_->svc_obj_q, &obj_.q_elem);
        // The item list the callbacks receive is built from these arrays: meter 3 with result 0,
        // meter 4 with result 2.
        ddc_->toup_meter_eb_id[0] = 3;
        ddc_->toup_meter_eb_id[1] = 4;
        ddc_->toup_meter_result[0] = 0;
        ddc_->toup_meter_result[1] = 2;
    }
    void TearDown() override {
        // The queue holds a pointer into this fixture, so the object is unlinked while both still
        // exist.
        q_fifo_del_fl(&ddc_->svc_obj_q, &obj_.q_elem);
        DdcTest::TearDown();
    }
    // Called by the first test alone; the second depends on the pointers being unset.
    void SetAll() {
        ddc_->_cbRegCnf = reg_cnf;
        ddc_->_cbDeregCnf = dereg_cnf;
        ddc_->_cbDataCnf = data_cnf;
        ddc_->_cbDataInd = data_ind;
        ddc_->_cbStopInd = stop_ind;
        ddc_->_cbDisconnectInd = disconnect_ind;
        obj_._cbRegCnf = svc_reg_cnf;
        obj_._cbDataCnf = svc_data_cnf;
        obj_._cbDataInd = svc_data_ind;
        obj_._cbDisconnectInd = svc_disconnect;
    }
    DdcApp* app() { return ddc_->m_appInterface; }

    ddc_svc_obj_t obj_{};
};

TEST_F(DdcCallbacksTest, EachOperationReachesItsCallbacks) {
    SetAll();
    uint8_t data[5] = {};
    struct Case {
        void (*call)(DdcApp*, uint8_t*);
        std::vector<std::string> want;
    };
    // The less obvious rows: a failed registration does not reach the service object; a failed
    // deregistration gives each meter the overall result, 1, in place of its own; bearer 5 is
    // reported as a meter's (1, 5), while 1, below the lowest meter id 3, becomes (0, -1); service
    // 6 does not exist, so nothing is called.
    const Case cases[] = {
        {[](DdcApp* a, uint8_t*) { a->cbRegCnf(0, 2); }, {"reg 0 2 3/0 4/2", "svc reg"}},
        {[](DdcApp* a, uint8_t*) { a->cbRegCnf(3, 1); }, {"reg 3 1 3/0"}},
        {[](DdcApp* a, uint8_t*) { a->cbDeregCnf(0, 2); }, {"dereg 0 2 3/0 4/2"}},
        {[](DdcApp* a, uint8_t*) { a->cbDeregCnf(1, 2); }, {"dereg 1 2 3/1 4/1"}},
        {[](DdcApp* a, uint8_t*) { a->cbStopInd(); }, {"stop"}},
        {[](DdcApp* a, uint8_t*) { a->cbDisconnectInd(); }, {"disconnect", "svc disconnect"}},
        {[](DdcApp* a, uint8_t*) { a->cbDataCnf(0, 5, 7, 0); }, {"cnf 1 5 7 0"}},
        {[](DdcApp* a, uint8_t*) { a->cbDataCnf(0, 1, 8, 1); }, {"cnf 0 -1 8 1"}},
        {[](DdcApp* a, uint8_t*) { a->cbDataCnf(4, 1, 9, 0); }, {"svc cnf 9 0"}},
        {[](DdcApp* a, uint8_t*) { a->cbDataCnf(6, 1, 9, 0); }, {}},
        {[](DdcApp* a, uint8_t* d) { a->cbDataInd(0, d, 5); }, {"ind 5"}},
        {[](DdcApp* a, uint8_t* d) { a->cbDataInd(4, d, 3); }, {"svc ind 3"}},
        {[](DdcApp* a, uint8_t* d) { a->cbDataInd(6, d, 3); }, {}},
    };
    for (const Case& c : cases) {
        g_calls.clear();
        c.call(app(), data);
        EXPECT_EQ(g_calls, c.want) << (c.want.empty() ? "" : c.want[0]);
    }
    // Of the four confirmations in the table, the one for bearer 5 and the failed one for bearer 1
    // account for these counts.
    EXPECT_EQ(ddc_->data_cnf__meter_cnt, 1u);
    EXPECT_EQ(ddc_->data_cnf__err_meter_ond_cnt, 1u);
}

// Service 4 exists but has no callbacks, while 9 is unknown: the log must tell the two apart.
TEST_F(DdcCallbacksTest, UnsetCallbacksAreLoggedAndNothingIsCalled) {
    uint8_t data[2] = {};
    DdcOutputCapture out;
    app()->cbRegCnf(0, 1);
    app()->cbDeregCnf(0, 1);
    app()->cbStopInd();
    app()->cbDisconnectInd();
    app()->cbDataCnf(0, 3, 1, 0);
    app()->cbDataCnf(4, 3, 1, 0);
    app()->cbDataInd(0, data, 2);
    app()->cbDataInd(4, data, 2);
    app()->cbDataInd(9, data, 2);
    EXPECT_TRUE(g_calls.empty());
    for (const char* line :
         {"cbRegCnf] cbRegCnf=NULL", "cbDeregCnf] _cbDeregCnf=NULL", "cbStopInd] _cbStopInd=NULL",
          "cbDisconnectInd] _cbDisconnectInd=NULL", "cbDataCnf] _cbDataCnf=NULL",
          "cbDataCnf] svc_id=0x4 _cbDataCnf=NULL", "cbDataInd] _cbDataInd=NULL",
          "cbDataInd] svc_id=0x4 _cbDataInd=NULL", "cbDataInd] svc_id=0x9 not exist"})
        EXPECT_TRUE(out.Contains(line)) << line << "\n" << out.Text();
}

}  // namespace
