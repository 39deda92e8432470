/*
 * Runs the PHY main step on its own thread and carries calls between the PHY and the MAC through
 * one shared RealPhy object. Create installs the hooks and starts the thread, Service primes the
 * timing state and then repeats LoopStep with a sleep between passes. Slot indications from the
 * time base come back through the hooks to Slot_ind, which records the position and informs the
 * MAC. Requests go the other way, to the global primitives of the same names. Indications are
 * dropped while no MAC is set.
 */
#include "real_phy.h"

#include <stdio.h>
#include <unistd.h>

#include <new>

#include "mw_alloc.h"
#include "mw_print.h"
#include "mw_timer.h"
#include "phy_board.h"
#include "phy_dump_task.h"
#include "phy_global.h"
#include "phy_log.h"
#include "phy_mac_ind.h"
#include "phy_primitives.h"
#include "phy_shell.h"
#include "phy_time_base.h"

namespace {

// The time base's tick goes to the middleware timer, its slot indication to RealPhy.
class RealPhyLoopHooks : public PhyLoopHooks {
public:
    void give_tick() override { MwTimer::Instance()->GiveSemaphore(); }
    void slot_ind(uint8_t hf, uint16_t frame, uint8_t subframe, uint8_t slot,
                  uint8_t sel) override {
        RealPhy::Instance()->Slot_ind(hf, frame, subframe, slot, sel);
    }
};

// Create hands out this object's address, so it lives at namespace scope and lasts for the whole
// run.
RealPhyLoopHooks g_real_hooks;

// The PHY thread's lines are printed by the dump task.
void wake_printing_side() {
    PhyDumpTask::Instance()->GiveSemaphore();
}

}  // namespace

RealPhy* RealPhy::_instance = nullptr;

RealPhy::RealPhy() : MwTask(0) {}

RealPhy::~RealPhy() = default;

RealPhy* RealPhy::Instance() {
    // The first call builds the object and takes no lock, so it has to finish before other threads
    // call in.
    if (_instance == nullptr)
        _instance = new RealPhy();
    return _instance;
}

void RealPhy::ReleaseInstance() {
    if (_instance == nullptr)
        return;
    _instance->Delete();
    i_delete(_instance, sizeof(RealPhy), __func__, __LINE__);
    delete _instance;
    // Clearing the pointer makes a second release do nothing and lets a later Instance() build a
    // new object.
    _instance = nullptr;
}

int RealPhy::Create() {
    MwPrintMask::EnableBlk(kPhyPrintBlock, static_cast<int32_t>(0x80000003u), "PHY");
    MwPrintMask::AddUserMask(kPhyPrintBlock, static_cast<int32_t>(0x80000000u), "SYN");
    MwPrintMask::SetBlkMask(kPhyPrintBlock, 1);
    // Hooks and ring wake-up are installed before CreateThread, so the new thread finds them in
    // place on its first step.
    phy_set_loop_hooks(&g_real_hooks);
    phy_log_set_ring_wake(wake_printing_side);
    CreateThread("PHY", 65536, 99, -1);
    phy_shell_register(this);
    PhyDumpTask::Instance()->Create();
    return 0;
}

int RealPhy::Delete() {
    return 0;
}

void RealPhy::LoopStep() {
    // The event thread gives the wake-up semaphore every 5 ms and nothing waits on it: take the
    // counts it owes so they do not pile up.
    while (_semaphore.TryTake() == 0) {
    }
    PhyGlobal& g = phy_global();
    bool started = phy_system_state() == PHY_STATE_STARTED;
    TIMING t1 = phy_read_rxtime();
    // The gap reported here runs from the start of the previous pass to the start of this one.
    phy_stat_wait(_tl_phy, _tl_total_phy, started,
                  static_cast<uint32_t>(phy_sample_diff_us(_prev_sample, t1.sample)));
    // Taken from t1, before the main step, so the next gap covers this step's run time as well as
    // the sleep after it.
    _prev_sample = t1.sample;

    // The task's step counters count PHY steps begun and ended (read by other threads).
    __atomic_add_fetch(&_start_cnt, 1u, __ATOMIC_RELAXED);
    // A fresh reading leaves the statistics work above out of the step's measured time and gives
    // the step the latest timer value.
    TIMING t2 = phy_read_rxtime();
    main_loop_step(t2);
    TIMING t3 = phy_read_rxtime();
    uint32_t ended = __atomic_add_fetch(&_end_cnt, 1u, __ATOMIC_RELAXED);
    phy_loop_time = phy_sample_diff_us(t2.sample, t3.sample);
    // Only a new longest step is printed, which keeps the log quiet: after a step of 900 us, one
    // of 850 us passes silently and one of 950 us prints and becomes the new maximum.
    if (phy_loop_time > max_phy_loop_time) {
        phy_print(PHY_ERR, "main: [%d] sample[%d-%d] = %d us\n", static_cast<int>(ended), t3.sample,
                  t2.sample, phy_loop_time);
        max_phy_loop_time = phy_loop_time;
    }
    // The state is read again instead of reusing `started`, so a start or stop that happened
    // during the step counts for this record.
    phy_stat_step(_tl_phy, _tl_total_phy, phy_system_state() == PHY_STATE_STARTED,
                  static_cast<uint32_t>(phy_loop_time), g.is_mainloop_flag_int != 0);
}

int RealPhy::Service() {
    // What this thread prints goes through the ring to the dump task.
    phy_log_through_ring(true);
    usleep(10000);
    TIMING first = phy_read_rxtime();
    // Without this, the first pass would measure its gap from sample 0 instead of from the
    // thread's start. The same reading also tells the time base which interval to expect first.
    _prev_sample = first.sample;
    expect_first_interval(first);
    // The run flag is checked once per pass, so a stop takes effect only after the current step
    // and its sleep. The sleep follows the step, so a pass lasts the step's time plus at least
    // 2000 us.
    while (IsThreadRun()) {
        LoopStep();
        usleep(2000);
    }
    return 0;
}

int RealPhy::OnCommand(int commandId, int argc, char** argv) {
    return phy_shell_command(commandId, argc, argv);
}

// The leading :: selects the global primitive; without it the method would call itself without
// end. The other forwarding requests rely on the same qualifier.
void RealPhy::Stop_req() {
    ::Stop_req();
}

void RealPhy::Slot_ind(uint8_t hf, uint16_t frame, uint8_t subframe, uint8_t slot, uint8_t sel) {
    // The position is stored before the MAC is called, so a MAC that asks GetTime for it during
    // the indication already gets the new slot.
    _hf = hf;
    _frame = frame;
    _subframe = subframe;
    _slot = slot;
    _sel = sel;
    if (_mac != nullptr)
        _mac->Slot_ind(hf, frame, subframe, slot, sel);
}

int RealPhy::TxCCH_req(uint16_t subfr, uint8_t slot, uint8_t sptr_car, uint8_t size_car,
                       uint8_t morder, uint8_t c_rate, uint8_t* ptr_pdu8, uint16_t size_pdu8) {
    // The subframe is narrowed to 8 bits, which loses nothing for the valid values 0 to 9. The
    // other requests that take a subframe do the same.
    return ::TxCCH_req(static_cast<uint8_t>(subfr), slot, sptr_car, size_car, morder, c_rate,
                       ptr_pdu8, size_pdu8);
}

int RealPhy::TxSCH_req(txsch_req_t* req) {
    // A null request is answered with 1 and never reaches the primitive, which takes a reference.
    // RxSCH_req and SysConfig_req follow the same rule.
    return req != nullptr ? ::TxSCH_req(*req) : 1;
}

int RealPhy::RxSCH_req(rxsch_req_t* req) {
    return req != nullptr ? ::RxSCH_req(*req) : 1;
}

void RealPhy::RxSCH_ind(uintptr_t handle, uint8_t crc_out, uint16_t size_tb, int pow_sig_db,
                        int pow_nos_db) {
    if (_mac != nullptr)
        _mac->RxSCH_ind(handle, crc_out, size_tb, pow_sig_db, pow_nos_db);
}

int RealPhy::SysConfig_req(sys_config_req_t* req) {
    return req != nullptr ? ::SysConfig_req(*req) : 1;
}

int RealPhy::LinkConfig_req(phy_link_config_req_t* req) {
    if (req == nullptr)
        return 1;
    // The primitive takes separate values, so the record is unpacked here, after the null check.
    return ::LinkConfig_req(req->tx_pwr, req->rx_pwr, req->rach_mod, req->bch_data);
}

int RealPhy::Start_req() {
    int r = ::Start_req();
    phy_print(PHY_SGN, "<- START_REQ result=%d\n", r);
    return r;
}

int RealPhy::TxACK_req(uint16_t subfr, uint8_t slot, uint8_t loc, uint8_t ack) {
    return ::TxACK_req(static_cast<uint8_t>(subfr), slot, loc, ack);
}

// Overload for control data held in one 32-bit word; the longer form above takes a byte buffer and
// its size instead. The argument count decides which one a call reaches.
int RealPhy::TxCCH_req(uint16_t subfr, uint8_t slot, uint32_t cch_dat) {
    return ::TxCCH_req(static_cast<uint8_t>(subfr), slot, cch_dat);
}

int RealPhy::RxSR_req(uintptr_t handle, uint16_t subfr, uint8_t slot, uint8_t loc_x, uint8_t loc_y,
                      uint8_t grp_idx) {
    return ::RxSR_req(handle, static_cast<uint8_t>(subfr), slot, loc_x, loc_y, grp_idx);
}

int RealPhy::RxACK_req(uintptr_t handle, uint16_t subfr, uint8_t slot, uint8_t loc_x,
                       uint8_t loc_y) {
    return ::RxACK_req(handle, static_cast<uint8_t>(subfr), slot, loc_x, loc_y);
}

int RealPhy::RxCQI_req(uintptr_t handle, uint16_t subfr, uint8_t slot, uint8_t loc_x,
                       uint8_t loc_y) {
    return ::RxCQI_req(handle, static_cast<uint8_t>(subfr), slot, loc_x, loc_y);
}

void RealPhy::RxRACH_ind(uint8_t num_det, uint8_t* seq_det) {
    if (_mac != nullptr)
        _mac->RxRACH_ind(num_det, seq_det);
}

void RealPhy::RxSR_ind(uintptr_t handle, uint8_t num_det, uint8_t* seq_det) {
    if (_mac != nullptr)
        _mac->RxSR_ind(handle, num_det, seq_det);
}

// The record is passed on by reference, so the MAC works on the caller's own object and must copy
// whatever it wants to keep.
void RealPhy::RxACK_ind(rxack_ind_t& ind) {
    if (_mac != nullptr)
        _mac->RxACK_ind(ind);
}

void RealPhy::RxCQI_ind(uintptr_t handle, uint8_t cqi_data, int time_adjustment, int* str_output,
                        int pow_sig_db, int pow_nos_db) {
    if (_mac != nullptr)
        _mac->RxCQI_ind(handle, cqi_data, time_adjustment, str_output, pow_sig_db, pow_nos_db);
}

void RealPhy::RxRBCH_ind(uint8_t* ptr) {
    if (_mac != nullptr)
        _mac->RxRBCH_ind(ptr);
}

// Differs from the forwarding TxACK_req only by taking two location values. It sends nothing: a
// call leaves an error line in the log, yet the caller still gets 0.
int RealPhy::TxACK_req(uint16_t subfr, uint8_t slot, uint8_t loc_x, uint8_t loc_y, uint8_t ack) {
    (void)subfr;
    (void)slot;
    (void)loc_x;
    (void)loc_y;
    (void)ack;
    phy_print(PHY_ERR, "%s:%d\n", "TxACK_req", __LINE__);
    return 0;
}

char* RealPhy::GetTime() {
    RealPhy* p = Instance();
    // The text lives in the shared object's buffer, so the next call overwrites what an earlier
    // pointer shows.
    return GetTime(p->phyTimeStr, sizeof(p->phyTimeStr));
}

char* RealPhy::GetTime(char* buf, size_t size) {
    // Uses the PHY's live position and the chip's sample, whereas the overload with five
    // references returns what the last Slot_ind stored, so the two can differ.
    const PhyGlobal& g = phy_global();
    TIMING t = phy_read_rxtime();
    return format_radio_time(buf, size, phy_load(g.g_hframe), phy_load(g.g_frame),
                             phy_load(g.g_subfr), t.sample);
}

void RealPhy::GetTime(int& hf, int& frame, int& subframe, int& slot, int& sel) {
    RealPhy* p = Instance();
    hf = p->_hf;
    frame = p->_frame;
    subframe = p->_subframe;
    slot = p->_slot;
    sel = p->_sel;
}

// Free functions let PHY code raise indications without holding a RealPhy pointer. Each call goes
// through Instance(), which creates the object if none exists yet.
void Slot_ind(uint8_t hframe_cur, uint16_t frame_cur, uint8_t subfr_cur, uint8_t slot_cur,
              uint8_t sel_int_cur) {
    RealPhy::Instance()->Slot_ind(hframe_cur, frame_cur, subfr_cur, slot_cur, sel_int_cur);
}

void RxSCH_ind(uintptr_t handle, uint8_t crc_out, uint16_t size_tb, int pow_sig_db,
               int pow_nos_db) {
    RealPhy::Instance()->RxSCH_ind(handle, crc_out, size_tb, pow_sig_db, pow_nos_db);
}

void RxRACH_ind(uint8_t subfr_rx, uint8_t slot_rx, uint8_t num_det, uint8_t* seq_det) {
    (void)subfr_rx;
    (void)slot_rx;
    // The MAC's indication has no place for the reception slot, so only the detections are passed
    // on.
    RealPhy::Instance()->RxRACH_ind(num_det, seq_det);
}

void RxACK_ind(rxack_ind_t& ind) {
    RealPhy::Instance()->RxACK_ind(ind);
}

void RxSR_ind(uintptr_t handle, uint8_t num_det, uint8_t* seq_det) {
    RealPhy::Instance()->RxSR_ind(handle, num_det, seq_det);
}

void RxCQI_ind(uintptr_t handle, uint8_t cqi_data, int time_adjustment, int* str_output,
               int pow_sig_db, int pow_nos_db) {
    RealPhy::Instance()->RxCQI_ind(handle, cqi_data, time_adjustment, str_output, pow_sig_db,
                                   pow_nos_db);
}
