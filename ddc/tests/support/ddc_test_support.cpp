/*
 * Builds a DDC instance wired to recording neighbours for each test and tears it down with a leak
 * check on the block pools. The helpers make message blocks, register devices and drive the task
 * by hand: Ticks lets timers expire, and ServeAll then handles what was queued.
 */
#include "ddc_test_support.h"

#include <string.h>

#include "mw_block_pool.h"
#include "mw_timer.h"

void DdcTest::SetUp() {
    // Counted before the instance exists, so whatever it takes from the pools must be back by the
    // end of TearDown.
    start_ = RlcPoolCounts::Now();
    ddc_ = Ddc::Instance();
    ddc_->device_identifier_type = StartNaming();
    ddc_->RegisterPrintMask();
    DdcPorts ports;
    ports.pdcp_task = &pdcp_;
    ports.rrc_task = &rrc_;
    ports.phy_mutex = &phy_mutex_;
    ddc_->SetPorts(ports);
}

void DdcTest::TearDown() {
    Ddc::ReleaseInstance();
    pdcp_.Drain();
    rrc_.Drain();
    // Expiries of timers that were stopped while due.
    for (int i = 0; i < 2; i++)
        MwTimer::Instance()->Tick();
    // Compared only after the instance is gone, the recorders are drained and the ticks have run;
    // a block still held by one of them would count as a leak.
    const RlcPoolCounts end = RlcPoolCounts::Now();
    EXPECT_EQ(end.msgBlocks, start_.msgBlocks) << "message blocks leaked";
    EXPECT_EQ(end.allocData, start_.allocData) << "data blocks leaked";
}

MwMsgBlock* DdcTest::MakeBlock(uint16_t id, const std::vector<uint8_t>& data, int32_t headroom,
                               int32_t param_size) {
    MwMsgBlock* mblk = MwMsgBlockPool::Instance()->Assign(
        __func__, __LINE__, MDB_ALLOC, static_cast<int32_t>(data.size()) + headroom + 4, true);
    EXPECT_NE(mblk, nullptr);
    if (mblk == nullptr)
        return nullptr;
    // Both pointers move past the headroom, then the write pointer past the data. With 4 bytes of
    // headroom and 3 of data, the data sits at offsets 4 to 6 of an 11-byte request.
    mblk->wr_ptr(headroom);
    mblk->rd_ptr(headroom);
    if (!data.empty())
        memcpy(mblk->wr_ptr(), data.data(), data.size());
    mblk->wr_ptr(static_cast<int32_t>(data.size()));
    mblk->SetMsgID(id);
    if (param_size > 0) {
        void* p = mblk->AllocParam(param_size, __func__, __LINE__);
        EXPECT_NE(p, nullptr);
        if (p != nullptr)
            memset(p, 0, static_cast<size_t>(param_size));
    }
    return mblk;
}

void DdcTest::Register(uint16_t rnti, uint32_t equip_id, bool complete, uint8_t tier) {
    ddc_->RegTrigRntiRegInfo(rnti, tier, equip_id, 1, __func__, __LINE__);
    ddc_->regIndCnt_equip_info(rnti, equip_id, 0);
    if (complete) {
        EXPECT_EQ(ddc_->SetRegCplt_rnti_reg_info(rnti, __func__, __LINE__), 0);
    }
}

int DdcTest::ServeAll() {
    int n = 0;
    while (ddc_->Service() == 0)
        n++;
    return n;
}

void DdcTest::Ticks(int n) {
    for (int i = 0; i < n; i++)
        MwTimer::Instance()->Tick();
}

int DdcTest::InUseWithRnti(uint16_t rnti) const {
    int n = 0;
    // The state is checked as well, so a free entry whose rnti happens to match is not counted.
    for (const ddc_rnti_reg_info_t& e : ddc_->rnti_reg_info)
        n += (e.state != REG_STATE__NONE && e.rnti == rnti) ? 1 : 0;
    return n;
}

int DdcTest::InUseWithEquip(uint32_t equip_id) const {
    int n = 0;
    for (const ddc_rnti_reg_info_t& e : ddc_->rnti_reg_info)
        n += (e.state != REG_STATE__NONE && e.equip_id == equip_id) ? 1 : 0;
    return n;
}

const uint8_t kDdcNamings[2] = {app_vorel_device_identifier__vorel_id,
                                app_vorel_device_identifier__equip_id};

std::string ddc_naming_name(const ::testing::TestParamInfo<uint8_t>& info) {
    return info.param == app_vorel_device_identifier__equip_id ? "ByEquipmentId" : "ByCrnti";
}
