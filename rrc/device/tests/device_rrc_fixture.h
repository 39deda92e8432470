// The device role in the RRC slot between recording MAC, RLC, PDCP and DDC tasks, with the MAC's
// direct context calls recorded too. The test serves the role's queue itself and walks the
// timers tick by tick; every block goes back to the pool by the end of a test.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "device_rrc.h"
#include "kesa_device_param.h"
#include "mw_block_pool.h"
#include "mw_init.h"
#include "mw_print.h"
#include "mw_timer.h"
#include "rrc_neighbours.h"
#include "rrc_print.h"
#include "rrc_time_line_stat.h"

// The MAC's direct calls as the tests see them: what was asked, and the C-RNTI answered
// (-1: no MAC context).
struct MacCalls {
    std::vector<std::tuple<char, int, int, int>> calls;  // 'u' or 'a', then the arguments
    int answer = 0;
};
inline MacCalls* g_mac_calls = nullptr;
inline int record_update_new_rnti(uint16_t temp_crnti, uint16_t rnti) {
    g_mac_calls->calls.emplace_back('u', temp_crnti, rnti, 0);
    return g_mac_calls->answer < 0 ? -1 : rnti;
}
inline int record_assign_context(uint8_t type, uint16_t rnti, uint16_t delegate_rnti) {
    g_mac_calls->calls.emplace_back('a', type, rnti, delegate_rnti);
    return g_mac_calls->answer < 0 ? -1 : rnti;
}

class DeviceRrcFixture : public ::testing::Test {
protected:
    void SetUp() override {
        MwInit::Instance();
        rrc_register_print_mask();
        for (const char* m : {"PRI", "TST", "TMR", "NOR", "SPS", "SRI", "RES", "RLR", "MSG"})
            MwPrintMask::SetPrintMask(RRC_PRINT_BLK, m, 1);
        free_before = MwMsgBlockPool::Instance()->FreeMsgBlocks();
        g_mac_calls = &mac_calls;
        rrc = out_of_call([] { return DeviceRrc::Instance(); });
        ASSERT_NE(rrc, nullptr);
        RrcPorts ports;
        ports.mac_task = &mac;
        ports.rlc_task = &rlc;
        ports.pdcp_task = &pdcp;
        ports.ddc_task = &ddc;
        ports.time_line = &tl;
        ports.mac_update_new_rnti = record_update_new_rnti;
        ports.mac_assign_context = record_assign_context;
        ports.device_param = &param;
        rrc->SetPorts(ports);
    }
    void TearDown() override {
        out_of([&] {
            while (rrc != nullptr && rrc->Service() == 0) {
            }
            // Its timers and those of its contexts and records stop with it.
            DeviceRrc::ReleaseInstance();
        });
        clear();
        g_mac_calls = nullptr;
        EXPECT_EQ(MwMsgBlockPool::Instance()->FreeMsgBlocks(), free_before);
    }
    void clear() {
        mac.clear();
        rlc.clear();
        pdcp.clear();
        ddc.clear();
    }
    template <typename F>
    std::string out_of(F f) {
        testing::internal::CaptureStdout();
        f();
        return testing::internal::GetCapturedStdout();
    }
    template <typename F>
    DeviceRrc* out_of_call(F f) {
        testing::internal::CaptureStdout();
        Rrc** slot = f();
        testing::internal::GetCapturedStdout();
        return slot != nullptr && *slot != nullptr ? (*slot)->device_role() : nullptr;
    }
    // Ticks for ms walked and every expiry served; what serving printed.
    std::string walk(uint32_t ms) {
        return out_of([&] {
            fire(ms);
            serve();
        });
    }
    // Ticks for ms, the expiries left queued.
    static void fire(uint32_t ms) {
        for (uint32_t i = 0; i < MwTimer::TicksOf(ms); ++i)
            MwTimer::Instance()->Tick();
    }
    void serve() {
        while (rrc->Service() == 0) {
        }
    }
    // The own context, or a listed one, with the given C-RNTI, link, parent and state.
    RrcContext* own(uint16_t rnti, uint8_t state = RRC_IDLE) {
        RrcContext* c = rrc->AllocOwnContext();
        c->m_crnti = rnti;
        c->m_link = 1;
        c->m_state = state;
        return c;
    }
    RrcContext* listed(uint16_t rnti, uint8_t link, RrcContext* parent = nullptr) {
        RrcContext* c = rrc->AllocRrcContext(rnti, link);
        c->m_relay_parent_ctxt = parent;
        return c;
    }
    // The (C-RNTI, link) pairs of the requests task was given, in order.
    template <typename T>
    static std::vector<std::pair<int, int>> links_of(const RecordingTask& task) {
        std::vector<std::pair<int, int>> out;
        for (size_t i = 0; i < task.blocks.size(); ++i)
            out.emplace_back(task.rec<T>(i).rnti, task.rec<T>(i).link);
        return out;
    }
    // One step of a chain as its neighbour takes it: task was asked req_id (record Req) only, for
    // each link once; each is answered in turn with rsp_id (record Rsp: the request's C-RNTI and
    // link, success) after task is cleared. The (C-RNTI, link) pairs asked, in order.
    template <typename Req, typename Rsp>
    std::vector<std::pair<int, int>> take_step(RecordingTask& task, uint16_t req_id,
                                               uint16_t rsp_id) {
        EXPECT_EQ(task.ids(),
                  std::vector<uint16_t>(task.blocks.size() > 0 ? task.blocks.size() : 1, req_id));
        const std::vector<std::pair<int, int>> asked = links_of<Req>(task);
        task.clear();
        answer_each<Rsp>(asked, rsp_id);
        return asked;
    }
    // Answers each (C-RNTI, link) of asked in turn with rsp_id (record Rsp, success).
    template <typename Rsp>
    void answer_each(const std::vector<std::pair<int, int>>& asked, uint16_t rsp_id) {
        for (const auto& l : asked) {
            Rsp rsp = {};
            rsp.rnti = static_cast<uint16_t>(l.first);
            rsp.link = static_cast<uint8_t>(l.second);
            rsp.result = 0;
            MwMsgBlock* mblk = rrc_test_block(rsp_id, &rsp, sizeof(rsp));
            out_of([&] { rrc->ProcessMblk(mblk); });
        }
    }
    static bool has(const std::string& out, const std::string& line) {
        return out.find(line) != std::string::npos;
    }

    uint32_t free_before = 0;
    RecordingTask mac, rlc, pdcp, ddc;
    MacCalls mac_calls;
    rrc_time_line_stat_t tl = {};
    Kesa_device_param_t param = {};
    DeviceRrc* rrc = nullptr;
};
