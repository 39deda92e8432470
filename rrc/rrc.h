// The RRC task's base, shared by the gateway role and the device role: the single instance slot
// through which every other layer reaches the RRC, the latest radio time, the SPS period and the
// master information block.
#pragma once

#include <stdint.h>

#include "mw_task.h"
#include "rrc_messages.h"

class Rrc : public MwTask {
public:
    // The instance slot; creates nothing (null until a role fills it).
    static Rrc** Instance();

    explicit Rrc(MW_STYLE style);
    ~Rrc() override;

    virtual void InitConfig() {}
    virtual void ProcessMblk(MwMsgBlock* mblk) { (void)mblk; }
    virtual void proc_rcv_timer_rrc(MwMsgBlock* mblk) { (void)mblk; }
    virtual void DdcMessageProcess(MwMsgBlock* mblk) { (void)mblk; }
    virtual void proc_rcv_pdcp_rrc(MwMsgBlock* mblk) { (void)mblk; }
    virtual void proc_rcv_rlc_rrc(MwMsgBlock* mblk) { (void)mblk; }
    virtual void proc_rcv_mac_rrc(MwMsgBlock* mblk) { (void)mblk; }

    int m_hfn = 0;
    int m_frame = 0;
    int m_sf = 0;
    uint32_t _sps_period = 900;  // frames
    RrcMasterInformationBlock _mib;
    RrcMasterInformationBlock sib;  // device role only

protected:
    static Rrc* _instance;
};

// 0 for a non-null pointer; a null one prints "<function>] new null" in red and gives -1.
int __chk_new_null(const void* pointer, const char* function);
