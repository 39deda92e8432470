/*
 * Sets up the test applications on top of the DDC fixture, lets a test drive them by hand and
 * turns what they queued for DDC into plain copies. A test issues commands or walks timer ticks,
 * then takes the queue and looks at ids, records and payloads. The payload builder and the pattern
 * check share one layout: a 16-byte header, then bytes that follow from their offset.
 */
#include "app_test_support.h"

#include <string.h>

#include "ddc_app.h"
#include "kesa_device_param.h"
#include "mw_timer.h"
#include "vorel_app_print.h"

void AppTest::SetUp() {
    DdcTest::SetUp();
    ddc_->device_identifier_type = 0;  // devices named by C-RNTI
    app_register_print_mask();
    // Cleared before the instance is fetched, so values set by an earlier test are not there when
    // the application starts.
    memset(&g_device_param, 0, sizeof(g_device_param));
    meter_ = CMeterApp::Instance();
    ASSERT_NE(meter_, nullptr);
}

void AppTest::TearDown() {
    CMeterApp::ReleaseInstance();
    CMonApp::ReleaseInstance();
    // Needs ddc_, so it runs before the base teardown; the copies are dropped, the blocks
    // released.
    TakeDdcQueue();
    DdcTest::TearDown();
}

std::vector<DdcQueued> AppTest::TakeDdcQueue() {
    std::vector<DdcQueued> out;
    MwMsgBlock* mblk = nullptr;
    while (ddc_->Getq(mblk) >= 0 && mblk != nullptr) {
        DdcQueued q;
        q.id = mblk->GetMsgID();
        if (mblk->GetParam() != nullptr) {
            const uint8_t* p = static_cast<const uint8_t*>(mblk->GetParam());
            q.param.assign(p, p + mblk->GetParamSize());
        }
        // Copied before Release, after which the block's memory is no longer ours.
        if (mblk->GetDataBlock() != nullptr && mblk->Length() > 0)
            q.data.assign(mblk->rd_ptr(), mblk->rd_ptr() + mblk->Length());
        out.push_back(q);
        mblk->Release(__func__, __LINE__);
        mblk = nullptr;
    }
    return out;
}

// Empties the whole queue: messages with other ids are dropped too.
std::vector<std::vector<uint8_t>> AppTest::TakePayloads(uint16_t id) {
    std::vector<std::vector<uint8_t>> out;
    for (const DdcQueued& q : TakeDdcQueue()) {
        if (q.id == id)
            out.push_back(q.data);
    }
    return out;
}

void AppTest::Walk(VorelApp* app, uint32_t ms) {
    // A part of a tick counts as a whole one.
    for (uint32_t t = 0; t < ms; t += MW_TICK_MS) {
        MwTimer::Instance()->Tick();
        while (app->Service() == 0) {
        }
    }
}

void AppTest::Command(VorelApp* app, int commandId, std::vector<std::string> words) {
    // The pointers refer to this call's own copy of the words, so they end with the call.
    std::vector<char*> argv;
    for (std::string& w : words)
        argv.push_back(&w[0]);
    app->OnCommand(commandId, static_cast<int>(argv.size()), argv.data());
}

std::vector<uint8_t> AppTest::TestPayload(uint16_t len, uint8_t is_return, uint16_t wait_ms,
                                          uint8_t dev, uint16_t send_count, uint16_t send_max,
                                          int8_t eb_id) {
    // len must be at least 16. For 300 the length bytes are 1, 44 and the sdu bytes (284) 1, 28.
    std::vector<uint8_t> p(len);
    const uint16_t sdu = static_cast<uint16_t>(len - 16);
    const uint8_t head[16] = {1,
                              7,
                              static_cast<uint8_t>(len >> 8),
                              static_cast<uint8_t>(len),
                              static_cast<uint8_t>(eb_id),
                              is_return,
                              dev,
                              0,
                              static_cast<uint8_t>(sdu >> 8),
                              static_cast<uint8_t>(sdu),
                              static_cast<uint8_t>(wait_ms >> 8),
                              static_cast<uint8_t>(wait_ms),
                              static_cast<uint8_t>(send_count >> 8),
                              static_cast<uint8_t>(send_count),
                              static_cast<uint8_t>(send_max >> 8),
                              static_cast<uint8_t>(send_max)};
    memcpy(p.data(), head, 16);
    for (size_t i = 16; i < p.size(); i++)
        p[i] = static_cast<uint8_t>(i - 32);
    return p;
}

bool AppTest::HasPattern(const std::vector<uint8_t>& p) {
    for (size_t i = 16; i < p.size(); i++) {
        if (p[i] != static_cast<uint8_t>(i - 32))
            return false;
    }
    return true;
}
