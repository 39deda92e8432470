// Fixtures of the DDC tests: a fresh DDC task wired to recording PDCP and RRC tasks, with the
// pools checked back at their start at the end of each test.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ddc_task.h"
#include "mw_msg_block.h"
#include "mw_mutex.h"
#include "support/rlc_test_support.h"

typedef RlcRecordingTask DdcRecordingTask;
typedef RlcOutputCapture DdcOutputCapture;

class DdcTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // A block with message id id, data bytes behind headroom bytes of headroom and a zeroed
    // record of param_size bytes.
    static MwMsgBlock* MakeBlock(uint16_t id, const std::vector<uint8_t>& data = {},
                                 int32_t headroom = 0, int32_t param_size = 0);
    // Registers rnti / equip_id and, with complete, completes it.
    void Register(uint16_t rnti, uint32_t equip_id, bool complete = true, uint8_t tier = 0);
    // Serves every block queued to the task; the number served.
    int ServeAll();
    static void Ticks(int n);
    int InUseWithRnti(uint16_t rnti) const;
    int InUseWithEquip(uint32_t equip_id) const;

    Ddc* ddc_ = nullptr;
    DdcRecordingTask pdcp_;
    DdcRecordingTask rrc_;
    MwMutex phy_mutex_;
    RlcPoolCounts start_{};
};
