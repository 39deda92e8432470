/*
 * Loads the registration table and the equipment records close to or up to their capacity and
 * checks that devices are not mixed up. One test takes 1001 devices through registering,
 * completing, deregistering and returning under shuffled C-RNTIs; the other fills both tables and
 * shows that one device more is turned down with a log line. Between the steps the fixture's
 * helpers scan the tables, and a position in the C-RNTI vector stands for the same device
 * throughout.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <vector>

#include "support/ddc_test_support.h"

namespace {

class DdcFullLoadTest : public DdcTest {
protected:
    // At most one entry in use per C-RNTI and per equipment id.
    void ExpectOneEntryEach() {
        // An ASSERT that fails in here leaves only this helper: the test is marked failed but its
        // later steps still run.
        std::map<uint16_t, int> by_rnti;
        std::map<uint32_t, int> by_equip;
        for (const ddc_rnti_reg_info_t& e : ddc_->rnti_reg_info) {
            if (e.state == REG_STATE__NONE)
                continue;
            ASSERT_EQ(++by_rnti[e.rnti], 1) << "rnti " << e.rnti;
            ASSERT_EQ(++by_equip[e.equip_id], 1) << "equip " << e.equip_id;
        }
    }
    // Each device's reception is counted in its own equipment record.
    void CountOneEach(const std::vector<uint16_t>& rnti_of_device, uint32_t want) {
        // All receptions are counted before the first check, so one booked on another device's
        // record shows up as a wrong count there. The want argument is cumulative over the calls:
        // 1, then 2.
        for (size_t d = 0; d < rnti_of_device.size(); d++)
            ddc_->indCnt_EquipInfo(rnti_of_device[d], 3, 5);
        for (size_t d = 0; d < rnti_of_device.size(); d++) {
            DdcEquipInfo* e = ddc_->EquipInfoOf(rnti_of_device[d]);
            ASSERT_NE(e, nullptr) << d;
            ASSERT_EQ(e->_equip_id, Equip(d)) << d;
            ASSERT_EQ(e->meter_rx_cnt[0], want) << d;
        }
    }
    // Starts above the 16-bit range, so an equipment id can never equal a C-RNTI: device 1000 is
    // 0x103E8.
    static uint32_t Equip(size_t device) { return 0x10000u + static_cast<uint32_t>(device); }
};

TEST_F(DdcFullLoadTest, DevicesRegisterCompleteDeregisterAndReturnShuffled) {
    const size_t n = 1001;
    std::vector<uint16_t> rnti(n);
    for (size_t d = 0; d < n; d++)
        rnti[d] = static_cast<uint16_t>(d + 1);
    for (size_t d = 0; d < n; d++)
        ddc_->RegTrigRntiRegInfo(rnti[d], 0, Equip(d), 1, __func__, __LINE__);
    for (size_t d = 0; d < n; d++)
        ddc_->regIndCnt_equip_info(rnti[d], Equip(d), 0);
    ExpectOneEntryEach();
    for (size_t d = 0; d < n; d++)
        ASSERT_EQ(ddc_->SetRegCplt_rnti_reg_info(rnti[d], __func__, __LINE__), 0);
    ExpectOneEntryEach();
    CountOneEach(rnti, 1);
    for (size_t d = 0; d < n; d++)
        ASSERT_EQ(ddc_->DeregTrigRntiRegInfo(rnti[d]), 0);
    for (size_t d = 0; d < n; d++)
        ddc_->RegNoneRntiRegInfo(rnti[d]);
    for (const ddc_rnti_reg_info_t& e : ddc_->rnti_reg_info)
        ASSERT_EQ(e.state, REG_STATE__NONE);

    // Back with their C-RNTIs shuffled (vorel_attach 1 keeps the counts).
    std::mt19937 rng(17);
    // The shuffle moves C-RNTIs between positions while Equip(d) stays with d, so most devices
    // return under a number another one had. A link left over from the first round would then
    // count for the wrong device. The fixed seed makes a run repeatable.
    std::shuffle(rnti.begin(), rnti.end(), rng);
    for (size_t d = 0; d < n; d++) {
        ddc_->RegTrigRntiRegInfo(rnti[d], 0, Equip(d), 1, __func__, __LINE__);
        ddc_->regIndCnt_equip_info(rnti[d], Equip(d), 1);
    }
    ExpectOneEntryEach();
    for (size_t d = 0; d < n; d++)
        ASSERT_EQ(ddc_->SetRegCplt_rnti_reg_info(rnti[d], __func__, __LINE__), 0);
    ExpectOneEntryEach();
    CountOneEach(rnti, 2);
    // Returning devices have to find their old records: had they taken new ones, more than 1001
    // would be in use.
    int records = 0;
    for (const DdcEquipInfo& e : ddc_->equip_info)
        records += e._state == EQUIP_STATE__REG ? 1 : 0;
    EXPECT_EQ(records, 1001);
}

TEST_F(DdcFullLoadTest, FullTableTakesNoMoreRegistrations) {
    // C-RNTIs 0 to 1023 and equipment ids from 0x5000 up take every entry; 2000 and 0x9999 below
    // lie outside both ranges, so the extra device cannot match an existing one.
    for (uint16_t r = 0; r < DDC_RNTI_REG_NUM; r++)
        ddc_->RegTrigRntiRegInfo(r, 0, 0x5000u + r, 1, __func__, __LINE__);
    for (const ddc_rnti_reg_info_t& e : ddc_->rnti_reg_info)
        ASSERT_EQ(e.state, REG_STATE__REG_TRIG);
    const uint16_t index = ddc_->rnti_reg_info_index;
    // A raw copy of the table catches a change to any field of any entry, not just to the state.
    std::vector<uint8_t> before(reinterpret_cast<uint8_t*>(ddc_->rnti_reg_info),
                                reinterpret_cast<uint8_t*>(ddc_->rnti_reg_info + DDC_RNTI_REG_NUM));
    DdcOutputCapture out;
    ddc_->RegTrigRntiRegInfo(2000, 0, 0x9999, 1, __func__, __LINE__);
    EXPECT_EQ(
        std::vector<uint8_t>(reinterpret_cast<uint8_t*>(ddc_->rnti_reg_info),
                             reinterpret_cast<uint8_t*>(ddc_->rnti_reg_info + DDC_RNTI_REG_NUM)),
        before);
    EXPECT_EQ(ddc_->rnti_reg_info_index, index);
    EXPECT_TRUE(out.Contains("all 1024 entries in use, not registered")) << out.Text();

    // The equipment records are a table of their own, filled by separate calls, so they need their
    // own run to the limit.
    for (uint32_t i = 0; i < DDC_EQUIP_NUM; i++)
        ddc_->regIndCnt_equip_info(static_cast<uint16_t>(i), 0x5000u + i, 0);
    ddc_->regIndCnt_equip_info(2000, 0x9999, 0);
    EXPECT_EQ(ddc_->EquipInfoOf(2000), nullptr);
    EXPECT_TRUE(out.Contains("all 1024 equipment records in use, no statistics")) << out.Text();
}

}  // namespace
