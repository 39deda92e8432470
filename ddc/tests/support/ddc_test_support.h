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
    // The naming of devices DDC starts the test with: C-RNTIs unless a fixture names another.
    virtual uint8_t StartNaming() const { return app_vorel_device_identifier__vorel_id; }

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

// The two namings of devices on the link: by C-RNTI (type 0) and by equipment id (type 1, what
// kesagw starts with). The cases that depend on the naming run under both.
extern const uint8_t kDdcNamings[2];
std::string ddc_naming_name(const ::testing::TestParamInfo<uint8_t>& info);

// Fixture F run under the naming of the case: DDC starts with it, so a service application
// that F registers in its set-up is told it too.
template <class F>
class DdcNamed : public F, public ::testing::WithParamInterface<uint8_t> {
protected:
    uint8_t StartNaming() const override { return GetParam(); }
    // The device id of rnti / equip_id in the case's naming.
    uint32_t Id(uint16_t rnti, uint32_t equip_id) const {
        return GetParam() == app_vorel_device_identifier__equip_id ? equip_id : rnti;
    }
};

// Instantiates the naming cases of fixture F.
#define DDC_NAMING_CASES(F) \
    INSTANTIATE_TEST_SUITE_P(Namings, F, ::testing::ValuesIn(kDdcNamings), ddc_naming_name)
