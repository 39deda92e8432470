// RealPhy: the PHY task (thread "PHY") and the PHY's face towards the MAC. Its loop polls the
// chip timer and runs the PHY main step every 2 ms; its request operations forward to the
// MAC-PHY primitives and its indication operations pass the PHY's results to the MAC.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "mw_task.h"
#include "phy_load_stat.h"
#include "phy_mac_records.h"

class PhyMacInd;

class RealPhy : public MwTask {
public:
    static RealPhy* Instance();
    static void ReleaseInstance();

    int Create() override;
    int Delete() override;
    int Service() override;
    int OnCommand(int commandId, int argc, char** argv) override;

    virtual void Suspend_req() {}
    virtual void Stop_req();
    virtual void Slot_ind(uint8_t hf, uint16_t frame, uint8_t subframe, uint8_t slot, uint8_t sel);
    virtual int TxCCH_req(uint16_t subfr, uint8_t slot, uint8_t sptr_car, uint8_t size_car,
                          uint8_t morder, uint8_t c_rate, uint8_t* ptr_pdu8, uint16_t size_pdu8);
    virtual int TxSCH_req(txsch_req_t* req);
    virtual int RxSCH_req(rxsch_req_t* req);
    virtual void RxSCH_ind(uintptr_t handle, uint8_t crc_out, uint16_t size_tb, int pow_sig_db,
                           int pow_nos_db);
    virtual int SysConfig_req(sys_config_req_t* req);
    virtual int LinkConfig_req(phy_link_config_req_t* req);
    virtual int Start_req();
    virtual int TxACK_req(uint16_t subfr, uint8_t slot, uint8_t loc, uint8_t ack);
    virtual int TxCCH_req(uint16_t subfr, uint8_t slot, uint32_t cch_dat);
    virtual int RxSR_req(uintptr_t handle, uint16_t subfr, uint8_t slot, uint8_t loc_x,
                         uint8_t loc_y, uint8_t grp_idx);
    virtual int RxACK_req(uintptr_t handle, uint16_t subfr, uint8_t slot, uint8_t loc_x,
                          uint8_t loc_y);
    virtual int RxCQI_req(uintptr_t handle, uint16_t subfr, uint8_t slot, uint8_t loc_x,
                          uint8_t loc_y);
    virtual void RxRACH_ind(uint8_t num_det, uint8_t* seq_det);
    virtual void RxSR_ind(uintptr_t handle, uint8_t num_det, uint8_t* seq_det);
    virtual void RxACK_ind(rxack_ind_t& ind);
    virtual void RxCQI_ind(uintptr_t handle, uint8_t cqi_data, int time_adjustment, int* str_output,
                           int pow_sig_db, int pow_nos_db);
    virtual void RxRBCH_ind(uint8_t* ptr);
    // Device and relay operations: the gateway has no use for them and calls none.
    virtual int Sync_req() { return 0; }
    virtual int TxACK_req(uint16_t subfr, uint8_t slot, uint8_t loc_x, uint8_t loc_y, uint8_t ack);
    virtual int TxRACH_req() { return 0; }
    virtual int TxSR_req() { return 0; }
    virtual int TxCQI_req() { return 0; }
    virtual void Sync_ind() {}
    virtual void RxBCH_ind(uint8_t* ptr) { (void)ptr; }
    virtual void RxCCH_ind(uint8_t* ptr) { (void)ptr; }
    virtual void RSync_ind() {}
    virtual int RLinkConfig_req() { return 0; }
    virtual int RStart_req() { return 0; }
    virtual int RStop_req() { return 0; }

    void Show() {}
    // Not used by the gateway.
    void CommonConfig_req(uint16_t, uint16_t, int, int8_t) {}
    void SetTimeInfo_req(uint16_t, uint16_t) {}
    void SetLinkType_req() {}
    void SetTxFreq_req() {}
    // Text form of the current radio time (the log lines' time field), in the PHY's own buffer:
    // for the PHY thread only.
    static char* GetTime();
    // The same text in the caller's buffer: safe from any thread.
    static char* GetTime(char* buf, size_t size);
    // Position of the last slot indication.
    static void GetTime(int& hf, int& frame, int& subframe, int& slot, int& sel);

    // The MAC that receives the indications (null: none).
    void SetMac(PhyMacInd* mac) { _mac = mac; }
    PhyMacInd* GetMac() const { return _mac; }
    // The time-line counters of the current period and since start (DDC's record; null: none).
    void SetTimeLineStat(mac_tl_stat__phy_t* phy, mac_tl_stat__phy_t* total_phy) {
        _tl_phy = phy;
        _tl_total_phy = total_phy;
    }
    // One pass of the loop body: timer read, statistics, main step (no sleep).
    void LoopStep();
    // Wake-ups given and not yet taken.
    int OwedWakeups() { return _semaphore.Value(); }

    int32_t _hf = 0;
    int32_t _frame = 0;
    int32_t _subframe = 0;
    int32_t _slot = 0;
    int32_t _sel = 0;
    uint8_t is_bch_auto_dump = 0;
    char phyTimeStr[32] = {};
    int32_t phy_loop_time = 0;
    int32_t max_phy_loop_time = 0;
    int32_t phy_run_flag = 0;

private:
    RealPhy();
    ~RealPhy() override;

    static RealPhy* _instance;
    PhyMacInd* _mac = nullptr;
    mac_tl_stat__phy_t* _tl_phy = nullptr;
    mac_tl_stat__phy_t* _tl_total_phy = nullptr;
    int32_t _prev_sample = 0;
};

// Indication primitives: each reaches the MAC through RealPhy::Instance().
void Slot_ind(uint8_t hframe_cur, uint16_t frame_cur, uint8_t subfr_cur, uint8_t slot_cur,
              uint8_t sel_int_cur);
void RxSCH_ind(uintptr_t handle, uint8_t crc_out, uint16_t size_tb, int pow_sig_db, int pow_nos_db);
void RxRACH_ind(uint8_t subfr_rx, uint8_t slot_rx, uint8_t num_det, uint8_t* seq_det);
void RxACK_ind(rxack_ind_t& ind);
void RxSR_ind(uintptr_t handle, uint8_t num_det, uint8_t* seq_det);
void RxCQI_ind(uintptr_t handle, uint8_t cqi_data, int time_adjustment, int* str_output,
               int pow_sig_db, int pow_nos_db);
