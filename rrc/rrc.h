// The RRC task's base, shared by the gateway role and the device role: the single instance slot
// through which every other layer reaches the RRC, the latest radio time, the SPS period and the
// master information block.
#pragma once

#include <stdint.h>

#include "mw_stat_counter.h"
#include "mw_task.h"
#include "rrc_messages.h"
#include "rrc_ports.h"
#include "rrc_time_line_stat.h"

class DeviceRrc;
class RadioBearer;
class RrcContext;

class Rrc : public MwTask {
public:
    // The instance slot; creates nothing (null until a role fills it).
    static Rrc** Instance();
    // The role's query: the device role of a device or relay node, null for the gateway's.
    virtual DeviceRrc* device_role() { return nullptr; }

    explicit Rrc(MW_STYLE style);
    ~Rrc() override;

    virtual void InitConfig() {}
    virtual void ProcessMblk(MwMsgBlock* mblk) { (void)mblk; }
    virtual void proc_rcv_timer_rrc(MwMsgBlock* mblk) { (void)mblk; }
    virtual void DdcMessageProcess(MwMsgBlock* mblk) { (void)mblk; }
    virtual void proc_rcv_pdcp_rrc(MwMsgBlock* mblk) { (void)mblk; }
    virtual void proc_rcv_rlc_rrc(MwMsgBlock* mblk) { (void)mblk; }
    virtual void proc_rcv_mac_rrc(MwMsgBlock* mblk) { (void)mblk; }
    virtual void proc_rcv_ddc_rrc(MwMsgBlock* mblk) { (void)mblk; }
    // The device context of rnti; the base keeps none.
    virtual RrcContext* GetRrcContext(uint16_t rnti, int print, const char* file, int line);
    virtual RrcContext* GetRrcContext(uint16_t rnti, uint8_t link, int print, const char* file,
                                      int line);

    // The removal the gateway inherits where a failure leaves the context to a later step: it
    // logs who asked and leaves the context in place.
    virtual void RemoveRrcContext(uint16_t rnti, uint8_t link, uint8_t is_print, const char* func,
                                  int line);
    // The last step of a link's configuration chain: the role's MAC dedicated configuration; 0,
    // or -1 when it cannot be asked for. The base asks for none.
    virtual int proc_rrc_mac_dedicated_config_req(uint16_t rnti, uint8_t link) {
        (void)rnti;
        (void)link;
        return -1;
    }
    // True (logged with func) when the context is being released and takes no further step of
    // a chain.
    virtual bool is_releasing_step(const RrcContext* ctxt, const char* func) {
        (void)ctxt;
        (void)func;
        return false;
    }
    // The configuration chain's answers of RLC and PDCP (a failure removes the context as the
    // role removes it; a releasing context takes no step), and PDCP's answer to a meter's
    // addition.
    void rcv_rlc_rrc_config_rsp(MwMsgBlock* mblk);
    void rcv_pdcp_rrc_config_rsp(MwMsgBlock* mblk);
    void rcv_pdcp_rrc_meter_add_rsp(MwMsgBlock* mblk);
    // The suspension, resumption and release steps of a device link: PDCP's suspension answer
    // asks RLC, RLC's the MAC; RLC's resumption answer asks the MAC to resume; RLC's release
    // answer asks the MAC to release, a failure logged and gone on from; RLC's answer to a
    // channel's release only logs, a failure removing the context.
    void rcv_pdcp_rrc_suspend_rsp(MwMsgBlock* mblk);
    void rcv_rlc_rrc_suspend_rsp(MwMsgBlock* mblk);
    void rcv_rlc_rrc_resume_rsp(MwMsgBlock* mblk);
    void rcv_rlc_rrc_rnti_release_rsp(MwMsgBlock* mblk);
    void rcv_rlc_rrc_release_rsp(MwMsgBlock* mblk);

    static RrcContext* get_delegate_ctxt(RrcContext* ctxt, uint8_t is_print, const char* func,
                                         int line);
    static uint16_t get_delegate_rnti(RrcContext* ctxt);
    RrcContext* get_delegate_ctxt(uint16_t rnti, uint8_t link, uint8_t is_print, const char* func,
                                  int line);

    // The neighbours' queues; a message for one not wired is logged and released.
    const RrcPorts& ports() const { return m_ports; }
    void SetPorts(const RrcPorts& ports) { m_ports = ports; }
    // The RRC's counters of the time line: DDC's record once start-up wires it, else the RRC's
    // own.
    rrc_time_line_stat_t* time_line() {
        return m_ports.time_line != nullptr ? m_ports.time_line : &m_own_time_line;
    }

    // ---- requests to the MAC, RLC and PDCP of both roles (records of their headers); each
    // returns 0 when its block was handed on, -1 when nothing was sent ----
    // cqi, ul_sr and dl_sr may be absent (null): that resource is not enabled.
    int snd_rrc_mac_dedicated_config_req(RrcContext* ctxt, const CqiConfig* cqi,
                                         const SchedulingRequestConfig* ul_sr,
                                         const SchedulingRequestConfig* dl_sr, uint8_t harq,
                                         uint8_t max_cqi, uint8_t max_sr, uint8_t tpc, uint8_t n310,
                                         uint8_t n311);
    int snd_rrc_mac_release_req(uint16_t rnti, uint8_t link);
    int snd_rrc_mac_suspend_req(uint16_t rnti, uint8_t link);
    int snd_rrc_mac_resume_req(uint16_t rnti, uint8_t link);
    int snd_rrc_rlc_config_req(uint16_t rnti, uint8_t link, uint8_t lcid, RrcContext* ctxt);
    int snd_rrc_rlc_meter_add_req(uint16_t rnti, uint8_t link, uint8_t lcid, uint8_t ebid);
    int snd_rrc_rlc_meter_delete_req(uint16_t rnti, uint8_t link, uint8_t lcid);
    int snd_rrc_rlc_suspend_req(uint16_t rnti, uint8_t link);
    int snd_rrc_rlc_reestablish_req(uint16_t rnti, uint8_t link);
    int snd_rrc_rlc_resume_req(uint16_t rnti, uint8_t link);
    int snd_rrc_rlc_reestablish_cplt(uint16_t rnti, uint8_t link);
    int snd_rrc_rlc_rnti_release_req(uint16_t rnti, uint8_t link);
    int snd_rrc_pdcp_config_req(uint16_t rnti, uint8_t link, uint8_t lcid, RrcContext* ctxt);
    int snd_rrc_pdcp_meter_info_req(uint16_t rnti, uint8_t link);
    int snd_rrc_pdcp_meter_add_req(RrcContext* ctxt, uint8_t lcid);
    int snd_rrc_pdcp_meter_delete_req(uint16_t rnti, uint8_t link, uint8_t lcid);
    int snd_rrc_pdcp_suspend_req(uint16_t rnti, uint8_t link);
    int snd_rrc_pdcp_reestablish_req(uint16_t rnti, uint8_t link);
    int snd_rrc_pdcp_resume_req(uint16_t rnti, uint8_t link);
    int snd_rrc_pdcp_rnti_release_req(uint16_t rnti, uint8_t link);

    // The hyperframe and frame of the last frame indication: written on the RRC's thread and
    // read by DDC's time line on its own.
    MwStatCounter<int> m_hfn = 0;
    MwStatCounter<int> m_frame = 0;
    int m_sf = 0;
    uint32_t _sps_period = 900;  // frames
    RrcMasterInformationBlock _mib;
    RrcMasterInformationBlock sib;  // device role only

protected:
    // One step of a link chain: the answer's line, its failure line (handler, C-RNTI, link
    // text) at fail_mask, whether a failure goes on to next or removes the context, and
    // whether a device being released stops there (every step but the release's own).
    struct LinkChainStep {
        const char* handler;
        const char* name;
        int32_t fail_mask;
        const char* fail_line;
        bool fail_goes_on;
        bool stops_when_releasing;
        int (Rrc::*next)(uint16_t rnti, uint8_t link);
    };
    void link_chain_step(MwMsgBlock* mblk, const LinkChainStep& step);
    // The context a PDCP answer {rnti, link, result} of the configuration chain steps on: a
    // failure (logged with func) removes the context as the role removes it, a context being
    // released takes no step; null then, and when there is no context.
    RrcContext* config_step_context(uint16_t rnti, uint8_t link, uint32_t result, const char* func);
    // Hands mblk to the dispatcher of its source (MAC, RLC, PDCP or DDC): false for any other
    // source, which the caller logs. The block stays the caller's.
    bool route_by_source(MwMsgBlock* mblk);
    // The context's bearer of lc_id through the bounded look-up; null (logged with func) when
    // lc_id names no bearer channel or the bearer is not there.
    static RadioBearer* bearer_of(RrcContext* ctxt, uint32_t lc_id, const char* func);
    // Whether block 4 prints any of mask.
    static bool printing(int32_t mask);
    // Hands a request to task, or logs it as not sent. Every request to a neighbour goes out
    // here: the role notes what it asked before it is handed on (and takes the note back when
    // it was not).
    int send_to(MwTask* task, MwMsgBlock* mblk, const char* func);
    // send_to for a request T naming one device link, logged with line (given the C-RNTI and
    // the link's text, which it may leave out): 0, or -1 when nothing was sent.
    template <typename T>
    int send_link(MwTask* task, uint16_t id, uint16_t rnti, uint8_t link, int32_t mask,
                  const char* line, const char* func);
    // The role's note of a request about to go out: true when it noted one on *rnti.
    virtual bool note_request(const MwMsgBlock* mblk, uint16_t* rnti) {
        (void)mblk;
        (void)rnti;
        return false;
    }
    // The request last noted on rnti did not go out.
    virtual void unnote_request(uint16_t rnti) { (void)rnti; }
    // The radio sample time that timer start times record.
    uint32_t sample_time() const;

    static Rrc* _instance;
    RrcPorts m_ports;
    rrc_time_line_stat_t m_own_time_line = {};
};

// 0 for a non-null pointer; a null one prints "<function>] new null" in red and gives -1.
int __chk_new_null(const void* pointer, const char* function);

// The context checks: 0 when the check passes, else -1 after a red line in the RRC block.
int __chk_rrc_ctxt_null(const RrcContext* ctxt, uint16_t rnti);
int __chk_rrc_ctxt_null_f(const RrcContext* ctxt, uint16_t rnti, const char* function);
// A null context fails like the null check.
int __chk_rrc_ctxt_connected_f(const RrcContext* ctxt, const char* function);

// Runs the command lines of the file at path through the shell, one whole line each; lines
// holding '#' are comments. A file that cannot be opened is reported.
void rrc_run_shell_command_file(const char* path);
