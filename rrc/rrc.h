// The RRC task's base, shared by the gateway role and the device role: the single instance slot
// through which every other layer reaches the RRC, the latest radio time, the SPS period and the
// master information block.
#pragma once

#include <stdint.h>

#include "mw_stat_counter.h"
#include "mw_task.h"
#include "rrc_messages.h"

class RrcContext;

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
    // The device context of rnti; the base keeps none.
    virtual RrcContext* GetRrcContext(uint16_t rnti, int print, const char* file, int line);
    virtual RrcContext* GetRrcContext(uint16_t rnti, uint8_t link, int print, const char* file,
                                      int line);

    // The top-most relay ancestor of ctxt (ctxt itself without a parent), and its C-RNTI.
    // The removal the gateway inherits where a failure leaves the context to a later step: it
    // logs who asked and leaves the context in place.
    void RemoveRrcContext(uint16_t rnti, uint8_t link, uint8_t is_print, const char* func,
                          int line);

    static RrcContext* get_delegate_ctxt(RrcContext* ctxt, uint8_t is_print, const char* func,
                                         int line);
    static uint16_t get_delegate_rnti(RrcContext* ctxt);
    RrcContext* get_delegate_ctxt(uint16_t rnti, uint8_t link, uint8_t is_print, const char* func,
                                  int line);

    // The hyperframe and frame of the last frame indication: written on the RRC's thread and
    // read by DDC's time line on its own.
    MwStatCounter<int> m_hfn = 0;
    MwStatCounter<int> m_frame = 0;
    int m_sf = 0;
    uint32_t _sps_period = 900;  // frames
    RrcMasterInformationBlock _mib;
    RrcMasterInformationBlock sib;  // device role only

protected:
    static Rrc* _instance;
};

// 0 for a non-null pointer; a null one prints "<function>] new null" in red and gives -1.
int __chk_new_null(const void* pointer, const char* function);

// The context checks: 0 when the check passes, else -1 after a red line in the RRC block.
int __chk_rrc_ctxt_null(const RrcContext* ctxt, uint16_t rnti);
int __chk_rrc_ctxt_null_f(const RrcContext* ctxt, uint16_t rnti, const char* function);
// A null context fails like the null check.
int __chk_rrc_ctxt_connected_f(const RrcContext* ctxt, const char* function);
