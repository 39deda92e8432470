/*
 * Exercises the registration table, the equipment records with their loss counters, the list of
 * service applications and the text helpers, by calling the task's operations directly and then
 * reading its public fields. A registration entry moves through NONE, REG_TRIG, CPLT and
 * DEREG_TRIG; most tests first bring one there and then check both the state and the slot it
 * occupies. Equipment records are kept apart from those entries: they are found by the C-RNTI they
 * currently hold, but outlive a change of it. Expected log lines stand in where a refused
 * operation leaves no other trace.
 */
#include <gtest/gtest.h>

#include <string.h>

#include "ddc_text.h"
#include "mw_timer.h"
#include "support/ddc_test_support.h"

namespace {

// Adds two helpers to the shared fixture: one drives an entry to a wanted state, the other reads
// the state back. Neither writes the state field itself, so the starting point of a test is one
// the table can really reach.
class DdcRegistryTest : public DdcTest {
protected:
    // Puts rnti's entry into state s by the table's own operations.
    void Reach(uint16_t rnti, uint8_t s) {
        // The equipment id is derived from the C-RNTI (5 gives 0x105), so devices set up here
        // never share one. A shared id would make the second registration free the first one's
        // entry.
        ddc_->RegTrigRntiRegInfo(rnti, 0, 0x100u + rnti, 1, __func__, __LINE__);
        // Relies on the numeric order of the states: DEREG_TRIG lies above REG_CPLT, so an entry
        // bound for it is completed first. Its deregistration then starts from CPLT, not from
        // REG_TRIG, where the operation returns 1 instead of 0.
        if (s >= REG_STATE__REG_CPLT)
            ddc_->SetRegCplt_rnti_reg_info(rnti, __func__, __LINE__);
        if (s == REG_STATE__DEREG_TRIG)
            ddc_->DeregTrigRntiRegInfo(rnti);
    }
    // A C-RNTI without an entry reads as NONE, so a freed entry and one that never existed look
    // the same to the tests.
    uint8_t StateOf(uint16_t rnti) {
        ddc_rnti_reg_info_t* e = ddc_->GetRntiInfo(rnti);
        return e ? e->state : static_cast<uint8_t>(REG_STATE__NONE);
    }
};

enum Event { kRegTrig, kRegCplt, kDeregTrig, kRegNone, kRereg };

// One row of the transition table: the start state, the operation applied, and the state and
// return value expected after it.
struct StateCase {
    uint8_t from;
    Event event;
    uint8_t to;
    int result;  // of the operation, where it has one
};

TEST_F(DdcRegistryTest, StateMachineFollowsItsTable) {
    const StateCase cases[] = {
        {REG_STATE__NONE, kRegTrig, REG_STATE__REG_TRIG, 0},
        {REG_STATE__REG_TRIG, kRegCplt, REG_STATE__REG_CPLT, 0},
        // Not completed and app not told: its end is the caller's to announce and finish.
        {REG_STATE__REG_TRIG, kDeregTrig, REG_STATE__DEREG_TRIG, 1},
        {REG_STATE__REG_CPLT, kDeregTrig, REG_STATE__DEREG_TRIG, 0},
        // A repeat keeps the end announced and waiting for app's answer.
        {REG_STATE__DEREG_TRIG, kDeregTrig, REG_STATE__DEREG_TRIG, 2},
        {REG_STATE__DEREG_TRIG, kRegNone, REG_STATE__NONE, 0},
        {REG_STATE__REG_CPLT, kRereg, REG_STATE__REG_TRIG, 0},
        {REG_STATE__DEREG_TRIG, kRereg, REG_STATE__NONE, 0},
        {REG_STATE__REG_TRIG, kRereg, REG_STATE__REG_TRIG, 0},
        {REG_STATE__REG_CPLT, kRegTrig, REG_STATE__REG_TRIG, 0},
        {REG_STATE__DEREG_TRIG, kRegTrig, REG_STATE__REG_TRIG, 0},
        // Changes the table does not allow: a line and no effect.
        {REG_STATE__DEREG_TRIG, kRegCplt, REG_STATE__DEREG_TRIG, 0},
        {REG_STATE__REG_CPLT, kRegCplt, REG_STATE__REG_CPLT, 0},
        {REG_STATE__REG_TRIG, kRegNone, REG_STATE__REG_TRIG, 0},
        {REG_STATE__REG_CPLT, kRegNone, REG_STATE__REG_CPLT, 0},
        {REG_STATE__NONE, kRegCplt, REG_STATE__NONE, 1},
        {REG_STATE__NONE, kDeregTrig, REG_STATE__NONE, -1},
        {REG_STATE__NONE, kRegNone, REG_STATE__NONE, 0},
    };
    // Raised before each case, so the first uses 11 and no two share a C-RNTI or, through the
    // derived equipment id, a device. A row starting from NONE thus finds no entry at all.
    uint16_t rnti = 10;
    for (const StateCase& c : cases) {
        rnti++;
        if (c.from != REG_STATE__NONE)
            Reach(rnti, c.from);
        // Fatal, because the outcome of the event means nothing if the case did not begin in its
        // start state.
        ASSERT_EQ(StateOf(rnti), c.from);
        // Stays 0 for the operations whose return value is not taken, which is why their rows
        // expect 0.
        int result = 0;
        switch (c.event) {
            case kRegTrig:
                // Uses the same equipment id as Reach, so from any other state than NONE this is
                // the same device registering again.
                ddc_->RegTrigRntiRegInfo(rnti, 0, 0x100u + rnti, 1, __func__, __LINE__);
                break;
            case kRegCplt:
                result = ddc_->SetRegCplt_rnti_reg_info(rnti, __func__, __LINE__);
                break;
            case kDeregTrig:
                result = ddc_->DeregTrigRntiRegInfo(rnti);
                break;
            case kRegNone:
                ddc_->RegNoneRntiRegInfo(rnti);
                break;
            case kRereg:
                // Takes no C-RNTI, so it is not confined to this case's device; the clean-up at
                // the end of each round keeps earlier devices out of its way.
                ddc_->ReregTrigRntiRegInfo();
                break;
        }
        EXPECT_EQ(StateOf(rnti), c.to) << "from " << int(c.from) << " event " << c.event;
        EXPECT_EQ(result, c.result) << "from " << int(c.from) << " event " << c.event;
        // Registering again must replace the device's entry. Two in use under one C-RNTI would
        // make lookups ambiguous.
        EXPECT_LE(InUseWithRnti(rnti), 1);
        // Out of the way of the next case.
        ddc_->DeregTrigRntiRegInfo(rnti);
        // Frees an entry from DEREG_TRIG but has no effect in REG_TRIG or CPLT, as the rows above
        // show, so the deregistration has to come first.
        ddc_->RegNoneRntiRegInfo(rnti);
        ASSERT_EQ(InUseWithRnti(rnti), 0);
    }
}

TEST_F(DdcRegistryTest, CompletingFromDeregTrigPrintsItsState) {
    Reach(5, REG_STATE__DEREG_TRIG);
    DdcOutputCapture out;
    // The return value is 0 here as for a real completion, so the printed state is what tells the
    // refusal apart.
    EXPECT_EQ(ddc_->SetRegCplt_rnti_reg_info(5, __func__, __LINE__), 0);
    EXPECT_TRUE(out.Contains("SetRegCplt_rnti_reg_info] r=0x5 state=DEREG_TRIG\n")) << out.Text();
}

// A new registration frees the device's former entries and takes the next free one from the
// rotating index: C-RNTI 5 again lands in a new entry, not its old one.
TEST_F(DdcRegistryTest, NewRegistrationFreesTheOldEntryAndRotates) {
    Reach(5, REG_STATE__REG_CPLT);
    // Returns the index of the completed entry, here slot 0; further down the same C-RNTI gives 1,
    // and one that is not completed gives -1.
    EXPECT_EQ(ddc_->IsRegRntiRegInfo(5), 0);
    DdcOutputCapture out;
    ddc_->RegTrigRntiRegInfo(5, 2, 0x777, 3, "caller", 9);
    EXPECT_TRUE(out.Contains("rnti_reg_info[0](r=0x5 equip_id=0x105 state=CPLT -> NONE (caller:9)"))
        << out.Text();
    EXPECT_EQ(ddc_->rnti_reg_info[0].state, REG_STATE__NONE);
    EXPECT_EQ(ddc_->rnti_reg_info[1].state, REG_STATE__REG_TRIG);
    EXPECT_EQ(ddc_->rnti_reg_info[1].equip_id, 0x777u);
    EXPECT_EQ(ddc_->rnti_reg_info[1].tier_depth, 2);
    EXPECT_EQ(ddc_->rnti_reg_info[1].num_of_meter, 3);
    EXPECT_EQ(ddc_->rnti_reg_info_index, 2);
    // The free entry 0 still shows C-RNTI 5 and is ignored.
    EXPECT_EQ(ddc_->rnti_reg_info[0].rnti, 5);
    // Two slots now carry C-RNTI 5. The completion has to pass over the free slot 0 and land in
    // slot 1, which the next two checks confirm.
    EXPECT_EQ(ddc_->SetRegCplt_rnti_reg_info(5, __func__, __LINE__), 0);
    EXPECT_EQ(ddc_->IsRegRntiRegInfo(5), 1);
    EXPECT_EQ(ddc_->rnti_reg_info[0].state, REG_STATE__NONE);
    // Same equipment, new C-RNTI: the old entry goes.
    ddc_->RegTrigRntiRegInfo(9, 0, 0x777, 1, __func__, __LINE__);
    EXPECT_EQ(InUseWithRnti(5), 0);
    EXPECT_EQ(InUseWithEquip(0x777), 1);
    // The pointer difference is the slot number. Slot 0 is free, yet slot 2 is taken, because the
    // search starts at the rotating index and not at the beginning.
    EXPECT_EQ(ddc_->GetRntiInfo(9) - ddc_->rnti_reg_info, 2);
}

TEST_F(DdcRegistryTest, RotationWrapsAt1023) {
    ddc_->rnti_reg_info_index = 1023;
    ddc_->RegTrigRntiRegInfo(1, 0, 1, 0, __func__, __LINE__);
    EXPECT_EQ(ddc_->GetRntiInfo(1) - ddc_->rnti_reg_info, 1023);
    EXPECT_EQ(ddc_->rnti_reg_info_index, 0);
    // Entry 1023 in use: the next free from 0 on.
    ddc_->rnti_reg_info[0].state = REG_STATE__REG_CPLT;
    // The occupant's ids differ from those registered below; with a matching C-RNTI or equipment
    // id the new registration would free slot 0 itself.
    ddc_->rnti_reg_info[0].rnti = 0x300;
    ddc_->rnti_reg_info[0].equip_id = 0x300;
    // C-RNTI 1 still holds slot 1023, so the search passes 1023 and 0, takes 1 and leaves the
    // index at 2.
    ddc_->rnti_reg_info_index = 1023;
    ddc_->RegTrigRntiRegInfo(2, 0, 2, 0, __func__, __LINE__);
    EXPECT_EQ(ddc_->GetRntiInfo(2) - ddc_->rnti_reg_info, 1);
    EXPECT_EQ(ddc_->rnti_reg_info_index, 2);
}

// An entry a new device takes keeps nothing of its former occupant.
TEST_F(DdcRegistryTest, NewEntryStartsAfresh) {
    // The first registration takes slot 0, so the leftovers written here while it is free lie
    // exactly where the new device will go.
    ddc_rnti_reg_info_t& old = ddc_->rnti_reg_info[0];
    old.drb_eb_sn[0] = 3;
    old.expect_data_seq_index = 40;
    old.prev_data_seq_index = 39;
    old.on_demand_eb_tx_cnt[0] = 7;
    old.data_ind_cnt = old.data_req_cnt = old.data_cnf_cnt = 9;
    ddc_->RegTrigRntiRegInfo(3, 0, 3, 0, __func__, __LINE__);
    const ddc_rnti_reg_info_t& e = ddc_->rnti_reg_info[0];
    EXPECT_EQ(e.drb_eb_sn[0], 0);
    EXPECT_EQ(e.expect_data_seq_index, 0);
    EXPECT_EQ(e.on_demand_eb_tx_cnt[0], 0u);
    EXPECT_EQ(e.data_ind_cnt + e.data_req_cnt + e.data_cnf_cnt, 0u);
}

TEST_F(DdcRegistryTest, CountersAndLookupsTakeOnlyTheirStates) {
    Reach(4, REG_STATE__REG_TRIG);
    Reach(5, REG_STATE__REG_CPLT);
    Reach(6, REG_STATE__DEREG_TRIG);
    // All three counting calls are made for a device in each state; just the completed one, 5, may
    // show a change.
    for (uint16_t r : {4, 5, 6}) {
        ddc_->dataIndCnt_rnti_reg_info(r);
        ddc_->RegRntiDataCnf(r);
        ddc_->RegRntiDataReqCnt(r);
    }
    EXPECT_EQ(ddc_->GetRntiInfo(4)->data_ind_cnt, 0u);
    EXPECT_EQ(ddc_->GetRntiInfo(5)->data_ind_cnt, 1u);
    EXPECT_EQ(ddc_->GetRntiInfo(5)->data_cnf_cnt, 1u);
    EXPECT_EQ(ddc_->GetRntiInfo(5)->data_req_cnt, 1u);
    EXPECT_EQ(ddc_->GetRntiInfo(5)->on_demand_eb_tx_cnt[0], 1u);
    EXPECT_EQ(ddc_->GetRntiInfo(6)->data_ind_cnt, 0u);
    EXPECT_EQ(ddc_->GetRegRntiInfo(4), ddc_->GetRntiInfo(4));
    EXPECT_EQ(ddc_->GetRegRntiInfo(6), nullptr);
    EXPECT_EQ(ddc_->GetDeregTrigRntiInfo(6), ddc_->GetRntiInfo(6));
    // Stricter than GetRegRntiInfo, which does return the entry of C-RNTI 4 while its registration
    // is incomplete.
    EXPECT_EQ(ddc_->IsRegRntiRegInfo(4), -1);
    uint16_t first = 0;
    EXPECT_TRUE(ddc_->GetFirstRegCpltRnti(&first));
    EXPECT_EQ(first, 5);
    // Device ids by C-RNTI, or by equipment id once app fixes type 1.
    EXPECT_EQ(ddc_->GetRegDeviceInfo(5), ddc_->GetRntiInfo(5));
    // 0x105 is the equipment id of device 5, but until the type is set to 1 the number is looked
    // up as a C-RNTI, and none matches.
    EXPECT_EQ(ddc_->GetRegDeviceInfo(0x105), nullptr);
    ddc_->device_identifier_type = 1;
    EXPECT_EQ(ddc_->GetRegDeviceInfo(0x105), ddc_->GetRntiInfo(5));
    EXPECT_EQ(ddc_->GetRegDeviceInfo(0x106), nullptr);
    EXPECT_EQ(ddc_->GetDeregTrigDeviceInfo(0x106), ddc_->GetRntiInfo(6));
}

// Equipment records: re-registration keeps the record; vorel_attach 0 restarts its counters
// and sequence numbers, 1 keeps them.
TEST_F(DdcRegistryTest, EquipmentReRegistrationByAttachKind) {
    ddc_->regIndCnt_equip_info(5, 0x2233, 0);
    DdcEquipInfo* e = ddc_->EquipInfoOf(5);
    ASSERT_EQ(e, &ddc_->equip_info[0]);
    EXPECT_EQ(e->m_seqInfoQueue.count(), 2u);
    EXPECT_EQ(e->m_seqInfoQueue.first()->_svc_id, 0);
    EXPECT_EQ(MwQueue<DdcSeqInfo>::next_of(e->m_seqInfoQueue.first())->_svc_id, 0x33);
    // Meter counters are indexed from bearer 3, so bearer 4 counts in element 1; on-demand
    // counters start at bearer 1, which counts in element 0.
    ddc_->indCnt_EquipInfo(5, 4, 5);
    ddc_->indCnt_EquipInfo(5, 1, 1);
    ddc_->checkMeterLossCnt_EquipInfo(5, 4, 5, 0);
    ddc_->rcvDataCnt_equip_info(5, 0x33, 7);
    ddc_->ondReqEquipInfoCnt(5);
    EXPECT_EQ(e->meter_rx_cnt[1], 1u);
    EXPECT_EQ(e->ond_ind_cnt[0], 1u);
    EXPECT_EQ(e->meter_rx_sn[1], 0);

    // The record is found by equipment id and moves to C-RNTI 6 with its counts intact.
    ddc_->regIndCnt_equip_info(6, 0x2233, 1);
    EXPECT_EQ(ddc_->EquipInfoOf(6), e);
    EXPECT_EQ(e->attach_count, 2);
    EXPECT_EQ(e->meter_rx_cnt[1], 1u);
    EXPECT_EQ(e->meter_rx_sn[1], 0);
    EXPECT_EQ(e->ond_req_cnt, 1u);
    EXPECT_EQ(MwQueue<DdcSeqInfo>::next_of(e->m_seqInfoQueue.first())->cnf_count[7], 1);

    ddc_->regIndCnt_equip_info(7, 0x2233, 0);
    EXPECT_EQ(e->attach_count, 3);
    EXPECT_EQ(e->meter_rx_cnt[1], 0u);
    // -1 means nothing received yet, which differs from 0, a valid sequence number. attach_count
    // is not part of the restart and goes on to 3.
    EXPECT_EQ(e->meter_rx_sn[1], -1);
    EXPECT_EQ(e->ond_req_cnt, 0u);
    EXPECT_EQ(MwQueue<DdcSeqInfo>::next_of(e->m_seqInfoQueue.first())->cnf_count[7], 0);
    EXPECT_EQ(e->m_seqInfoQueue.count(), 2u);
    ddc_->deregEquipInfoCnt(7);
    EXPECT_EQ(e->detach_count, 1);
    EXPECT_EQ(e->_state, EQUIP_STATE__REG);
}

// A C-RNTI that RRC gives to another equipment leaves the old record: the new device's
// counts go to its own.
TEST_F(DdcRegistryTest, CrntiGivenToAnotherEquipmentLeavesTheOldRecord) {
    ddc_->regIndCnt_equip_info(5, 0xA, 0);
    ddc_->indCnt_EquipInfo(5, 3, 5);
    ddc_->regIndCnt_equip_info(5, 0xB, 0);
    ddc_->indCnt_EquipInfo(5, 3, 5);
    EXPECT_EQ(ddc_->equip_info[0]._equip_id, 0xAu);
    EXPECT_EQ(ddc_->equip_info[0].meter_rx_cnt[0], 1u);
    // If the old record kept C-RNTI 5, a lookup could still find it and count the new device's
    // data for equipment 0xA.
    EXPECT_NE(ddc_->equip_info[0]._rnti, 5);
    EXPECT_EQ(ddc_->EquipInfoOf(5), &ddc_->equip_info[1]);
    EXPECT_EQ(ddc_->equip_info[1].meter_rx_cnt[0], 1u);
    DdcOutputCapture out;
    ddc_->deregEquipInfoCnt(99);
    EXPECT_TRUE(out.Contains("deregEquipInfoCnt] r=0x63 not exist")) << out.Text();
}

// Sequence numbers run from 0 to 3 and wrap. The loss is the count of numbers skipped: from 2 to
// 1, 3 and 0 are missing, so 2; from 3 to 0, none. A fresh record expects 0 first, so starting at
// 2 loses 2. The same number again is one duplicate and no loss.
struct LossCase {
    int prev;  // -1: a fresh record
    uint8_t sn;
    uint16_t loss;
    uint16_t dup;
};

TEST_F(DdcRegistryTest, MeterLossAndDuplicates) {
    const LossCase cases[] = {
        {1, 3, 1, 0}, {1, 1, 0, 1}, {1, 2, 0, 0}, {-1, 2, 2, 0}, {-1, 0, 0, 0},
        {3, 0, 0, 0}, {3, 3, 0, 1}, {0, 0, 0, 1}, {2, 1, 2, 0},
    };
    ddc_->regIndCnt_equip_info(5, 0x55, 0);
    DdcEquipInfo* e = ddc_->EquipInfoOf(5);
    for (const LossCase& c : cases) {
        // Set by hand for each row, so a row does not depend on the one before it.
        e->meter_rx_sn[0] = static_cast<int8_t>(c.prev);
        e->meter_loss_cnt[0] = 0;
        e->meter_duplicate_cnt[0] = 0;
        ddc_->checkMeterLossCnt_EquipInfo(5, 3, 5, c.sn);
        EXPECT_EQ(e->meter_loss_cnt[0], c.loss) << c.prev << "->" << int(c.sn);
        EXPECT_EQ(e->meter_duplicate_cnt[0], c.dup) << c.prev << "->" << int(c.sn);
        EXPECT_EQ(e->meter_rx_sn[0], c.sn);
    }
    // Not a meter bearer, or no equipment: nothing.
    ddc_->checkMeterLossCnt_EquipInfo(5, 2, 5, 3);
    // Meter bearers are 3 to 32. Bearer 2 would give index -1, and 33 would give 30, one past the
    // element of bearer 32.
    ddc_->checkMeterLossCnt_EquipInfo(5, 33, 5, 3);
    DdcOutputCapture out;
    ddc_->checkMeterLossCnt_EquipInfo(6, 3, 5, 3);
    EXPECT_TRUE(out.Contains("r=0x6 not exist"));
    e->meterIndCnt(33);
    EXPECT_TRUE(out.Contains("meterIndCnt] ebid=33"));
}

TEST_F(DdcRegistryTest, TotalsCountOnlyReceptionsOnOnDemandBearers) {
    ddc_->indTotalCnt(1, 1);
    ddc_->indTotalCnt(2, 2);
    ddc_->indTotalCnt(3, 2);
    ddc_->indTotalCnt(32, 0);
    // A meter bearer received on its own kind of bearer adds nothing; otherwise the count for
    // bearer 3 checked below would be 2 instead of 1.
    ddc_->indTotalCnt(3, 3);
    ddc_->indTotalCnt(33, 1);
    EXPECT_EQ(ddc_->on_demand_eb_rx_cnt[0], 1u);
    EXPECT_EQ(ddc_->on_demand_eb_rx_cnt[1], 1u);
    EXPECT_EQ(ddc_->reg_meter_eb_but_on_demand_rx_cnt[0], 1u);
    EXPECT_EQ(ddc_->reg_meter_eb_but_on_demand_rx_cnt[29], 1u);
    ddc_->seqInfo__snd_cnt(0, 4);
    ddc_->seqInfo__cnf_cnt(0, 4);
    ddc_->seqInfo__snd_cnt(9, 4);
    EXPECT_EQ(ddc_->m_seqInfoQueue.first()->snd_count[4], 1);
    EXPECT_EQ(ddc_->m_seqInfoQueue.first()->cnf_count[4], 1);
}

// Service applications: registration starts their echo timer, deregistration needs service,
// address and port to match and stops it; all under svc_obj_mutex.
TEST_F(DdcRegistryTest, ServiceApplicationsUnderTheirMutex) {
    // The timer is one shared instance that may hold other entries, so the test compares against
    // this count rather than a fixed number.
    const uint32_t before = MwTimer::Instance()->GetEntryCount();
    DdcSvcAppInfo* a = ddc_->regSvcAppInfo(3, 0x7F000001, 6000);
    ASSERT_NE(a, nullptr);
    EXPECT_NE(a->TECHO_timer, nullptr);
    EXPECT_EQ(a->TECHO_timer->GetParam().val[0], 3u);
    EXPECT_EQ(MwTimer::Instance()->GetEntryCount(), before + 1);
    DdcOutputCapture out;
    EXPECT_EQ(ddc_->isSvcAppInfo(3, 1), a);
    EXPECT_TRUE(out.Contains("svc_id=0x3 ip=127.0.0.1 port=6000 already exist")) << out.Text();
    EXPECT_EQ(ddc_->isSvcAppInfo(4, 1), nullptr);
    ddc_->deregSvcAppInfo(3, 0x7F000001, 6001, 1);
    EXPECT_TRUE(out.Contains("svc_id=0x3 ip=127.0.0.1 port=6001 not exist")) << out.Text();
    EXPECT_EQ(ddc_->svc_app_info.count(), 1u);
    // The mutex is free after each operation (another thread could take it).
    EXPECT_EQ(pthread_mutex_trylock(ddc_->svc_obj_mutex->Handle()), 0);
    // Gives back what the trylock took, so the deregistration that follows does not find the mutex
    // held.
    ddc_->svc_obj_mutex->UnLock();
    ddc_->deregSvcAppInfo(3, 0x7F000001, 6000, 1);
    EXPECT_TRUE(out.Contains("svc_id=0x3 ip=127.0.0.1 port=6000 delete")) << out.Text();
    EXPECT_EQ(ddc_->svc_app_info.count(), 0u);
    EXPECT_EQ(MwTimer::Instance()->GetEntryCount(), before);
    EXPECT_EQ(ddc_->IsSvcObj(3, 1), nullptr);
    // One left registered goes with the task.
    ddc_->regSvcAppInfo(5, 0x0A000001, 7000);
}

TEST(DdcText, EnumerationsAndRates) {
    EXPECT_STREQ(get_vorel_error_type(21), "DISCARDTIMEOUT");
    EXPECT_STREQ(get_vorel_error_type(22), "unknown");
    EXPECT_STREQ(get_vorel_error_type(0), "SUCCESS");
    EXPECT_STREQ(get_ddc_rnti_info_state(2), "CPLT");
    EXPECT_STREQ(get_ddc_rnti_info_state(4), "unknown");
    EXPECT_STREQ(get_ddc_state(2), "RE_EST");
    EXPECT_STREQ(get_ddc_service_type(1), "IoT");
    EXPECT_STREQ(get_ddc_last_act_type(4), "STOP_IND");
    EXPECT_STREQ(get_ddc_t3410_reason(4), "m6_ind");
    // The value is in bytes and the period in seconds, shown as bits per second to three
    // significant digits: 1543 over 1 is 12344, so 12.3k; 1000 over 8 is 1000, so 1.00k. A period
    // of 0 counts as 1, making 10 bytes 80b.
    struct {
        uint32_t val;
        int period;
        const char* text;
    } cases[] = {
        {125, 1, "1.00k"},     {10, 0, " 80b"},    {124, 1, "992b"},     {0, -3, "  0b"},
        {1543, 1, "12.3k"},    {15432, 1, "123k"}, {154320, 1, "1.23m"}, {1250000, 1, "10.0m"},
        {12500000, 1, "100m"}, {1000, 8, "1.00k"},
    };
    for (const auto& c : cases)
        EXPECT_STREQ(cvt_bps_to_unit(c.val, c.period), c.text) << c.val << "/" << c.period;
}

}  // namespace
