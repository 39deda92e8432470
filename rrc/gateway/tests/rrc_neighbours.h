// The gateway RRC between recording MAC, RLC, PDCP and DDC tasks: the blocks each is given are
// kept in order and read back field by field; the MAC's synchronous Func keeps its blocks too.
// Every block goes back to the pool by the end of a test.
#pragma once

#include <gtest/gtest.h>
#include <string.h>

#include <functional>
#include <new>
#include <string>
#include <vector>

#include "gateway_rrc.h"
#include "gateway_system_db.h"
#include "mw_alloc.h"
#include "mw_block_pool.h"
#include "mw_init.h"
#include "mw_msg_block.h"
#include "mw_print.h"
#include "rrc_print.h"
#include "rrc_text.h"
#include "rrc_time_line_stat.h"

// A neighbour that keeps what it is given.
class RecordingTask : public MwTask {
public:
    int Put(MwMsgBlock* mblk) override {
        if (on_put)
            on_put(mblk);
        blocks.push_back(mblk);
        return 0;
    }
    // When set, sees each block as it is put (the sender's state as it sends it).
    std::function<void(MwMsgBlock*)> on_put;
    ~RecordingTask() override { clear(); }
    void clear() {
        for (MwMsgBlock* b : blocks)
            b->Release();
        blocks.clear();
    }
    std::vector<uint16_t> ids() const {
        std::vector<uint16_t> out;
        for (const MwMsgBlock* b : blocks)
            out.push_back(const_cast<MwMsgBlock*>(b)->GetMsgID());
        return out;
    }
    // The record of block i, checked for size.
    template <typename T>
    const T& rec(size_t i = 0) const {
        static T none{};
        if (i >= blocks.size()) {
            ADD_FAILURE() << "no block " << i;
            return none;
        }
        MwMsgBlock* b = blocks[i];
        if (b->GetParam() == nullptr || b->GetParamSize() < static_cast<int32_t>(sizeof(T))) {
            ADD_FAILURE() << "block " << i << " holds no record";
            return none;
        }
        return *static_cast<const T*>(b->GetParam());
    }
    std::vector<MwMsgBlock*> blocks;
};

inline RecordingTask* g_mac_func_task = nullptr;
inline int record_mac_func(MwMsgBlock* mblk) {
    return g_mac_func_task->Put(mblk);
}

inline MwMsgBlock* rrc_test_block(uint16_t id, const void* rec, int32_t rec_size,
                                  const uint8_t* data = nullptr, int32_t data_len = 0) {
    MwMsgBlock* mblk = MwMsgBlockPool::Instance()->Assign(__func__, __LINE__, MDB_ALLOC, 256, true);
    if (mblk == nullptr)
        return nullptr;
    mblk->SetMsgID(id);
    if (rec != nullptr)
        memcpy(mblk->AllocParam(rec_size, __func__, __LINE__), rec, static_cast<size_t>(rec_size));
    if (data_len > 0) {
        memcpy(mblk->wr_ptr(), data, static_cast<size_t>(data_len));
        mblk->wr_ptr(data_len);
    }
    return mblk;
}

class RrcNeighboursTest : public ::testing::Test {
protected:
    void SetUp() override {
        MwInit::Instance();
        rrc_register_print_mask();
        for (const char* m : {"PRI", "TST", "CFG", "NOR", "DBG", "SPS", "SRI", "ESS", "PRO", "RES"})
            MwPrintMask::SetPrintMask(RRC_PRINT_BLK, m, 1);
        gatewaySystemDB = GatewaySystemDB();
        free_before = MwMsgBlockPool::Instance()->FreeMsgBlocks();
        g_mac_func_task = &mac_func;
        RrcPorts ports;
        ports.mac_task = &mac;
        ports.rlc_task = &rlc;
        ports.pdcp_task = &pdcp;
        ports.ddc_task = &ddc;
        ports.mac_func = record_mac_func;
        ports.time_line = &tl;
        rrc.SetPorts(ports);
        testing::internal::CaptureStdout();
        rrc.get_msg6_config("/nonexistent/msg6.conf");  // the defaults
        rrc.InitConfig();
        testing::internal::GetCapturedStdout();
    }
    void TearDown() override {
        testing::internal::CaptureStdout();
        for (int r = 0; r < RRC_MAX_CONTEXT; ++r)
            rrc.RemoveRrcContext(static_cast<uint16_t>(r), 0, __FILE__, __LINE__);
        testing::internal::GetCapturedStdout();
        clear();
        g_mac_func_task = nullptr;
        EXPECT_EQ(MwMsgBlockPool::Instance()->FreeMsgBlocks(), free_before);
    }
    void clear() {
        mac.clear();
        rlc.clear();
        pdcp.clear();
        ddc.clear();
        mac_func.clear();
    }
    // Routes one block as the task thread would and returns what was printed.
    template <typename T>
    std::string serve(uint16_t id, const T& rec) {
        MwMsgBlock* mblk = rrc_test_block(id, &rec, sizeof(rec));
        // An answer served here answers a request of the context on its C-RNTI, asked or not.
        rrc.note_answered_request(mblk);
        testing::internal::CaptureStdout();
        rrc.ProcessMblk(mblk);
        return testing::internal::GetCapturedStdout();
    }
    template <typename F>
    std::string out_of(F f) {
        testing::internal::CaptureStdout();
        f();
        return testing::internal::GetCapturedStdout();
    }
    // A context with a copy of the default connection configuration.
    RrcContext* device(uint16_t rnti, uint32_t equip_id = 0) {
        RrcContext* c = rrc.AllocRrcContext(rnti, equip_id);
        if (c == nullptr)
            return nullptr;
        c->m_rrcConnectionConfiguration =
            new (std::nothrow) RrcConnectionConfiguration(*rrc.default_m6());
        d_new(c->m_rrcConnectionConfiguration, sizeof(RrcConnectionConfiguration), 0, __func__,
              __LINE__);
        return c;
    }
    // A meter bearer on channel lcid.
    static RadioBearer* meter(RrcContext* c, int lcid, uint8_t ebid, uint8_t state = _normal) {
        RadioBearer* rb = c->AddRadioBearer(lcid, __func__, __LINE__);
        if (rb == nullptr)
            return nullptr;
        rb->m_lcid = static_cast<uint8_t>(lcid);
        rb->m_rbid = static_cast<uint8_t>(lcid - 2);
        rb->m_ebid = ebid;
        rb->m_state = state;
        return rb;
    }
    // How many times out holds line.
    static size_t count_of(const std::string& out, const std::string& line) {
        size_t n = 0;
        for (size_t at = out.find(line); at != std::string::npos; at = out.find(line, at + 1))
            ++n;
        return n;
    }
    static bool has(const std::string& out, const std::string& line) {
        return out.find(line) != std::string::npos;
    }

    uint32_t free_before = 0;
    RecordingTask mac, rlc, pdcp, ddc, mac_func;
    rrc_time_line_stat_t tl = {};
    GatewayRrc rrc;
};
