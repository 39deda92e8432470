// Fixtures of the stack API and test application tests: the real DDC task (no thread) with
// recording PDCP and RRC tasks, the test applications without their threads, their timers
// walked tick by tick and the messages the stack API put into DDC's queue taken back.
#pragma once

#include <gtest/gtest.h>

#include <stdint.h>

#include <string>
#include <vector>

#include "cmeter_app.h"
#include "cmon_app.h"
#include "support/ddc_test_support.h"

// One message the stack API put into DDC's queue.
struct DdcQueued {
    uint16_t id = 0;
    std::vector<uint8_t> param;  // the record
    std::vector<uint8_t> data;   // the data behind the read pointer
    template <typename R>
    R Record() const {
        R r{};
        if (param.size() >= sizeof(R))
            memcpy(&r, param.data(), sizeof(R));
        return r;
    }
};

class AppTest : public DdcTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // Every message in DDC's queue, oldest first (the blocks go back to the pool).
    std::vector<DdcQueued> TakeDdcQueue();
    // Only the data requests' payloads, of one id.
    std::vector<std::vector<uint8_t>> TakePayloads(uint16_t id = 0x7503);
    // ms of timer ticks; after each tick app serves what reached its queue.
    static void Walk(VorelApp* app, uint32_t ms);
    // Runs the command commandId of app with the words as its arguments.
    static void Command(VorelApp* app, int commandId, std::vector<std::string> words = {});
    // A test payload of len bytes as a peer sends it (header fields big-endian).
    static std::vector<uint8_t> TestPayload(uint16_t len, uint8_t is_return, uint16_t wait_ms,
                                            uint8_t dev = 0, uint16_t send_count = 0,
                                            uint16_t send_max = 0, int8_t eb_id = -1);
    static uint16_t U16(const std::vector<uint8_t>& p, size_t at) {
        return static_cast<uint16_t>((p[at] << 8) | p[at + 1]);
    }
    // The pattern behind the header holds (offset - 32) mod 256.
    static bool HasPattern(const std::vector<uint8_t>& p);

    CMeterApp* meter_ = nullptr;
};
