// Mac: the MAC task. Its thread serves the message queue (configuration and control from RRC,
// downlink-data notifications from RLC) under the PHY mutex; the PHY thread calls the
// indication operations. Mac holds the cell configuration, the random-access sessions, the
// device contexts and the slot buffers; GatewayMac adds the gateway's scheduling state.
#pragma once

#include <stdint.h>

#include "mac_config.h"
#include "mac_context_pool.h"
#include "mac_link_params.h"
#include "mac_msg.h"
#include "mac_ports.h"
#include "mac_shell.h"
#include "mac_types.h"
#include "mw_msg_block.h"
#include "mw_mutex.h"
#include "mw_task.h"
#include "phy_mac_ind.h"
#include "ra_session_pool.h"
#include "slot_buffers.h"

class Mac : public MwTask, public PhyMacInd {
public:
    // The location of the MAC singleton pointer; never creates.
    static Mac** Instance();

    ~Mac() override;

    // The print-mask block and the base shell commands. 0.
    int Create() override;
    int Delete() override { return 0; }
    // One wake-up: the next queued block, handled under the PHY mutex. -1 when the queue is empty.
    int Service() override;
    // The base shell commands.
    int OnCommand(int commandId, int argc, char** argv) override;
    // "ch_rpt" and "mac_clear". 0.
    int OnCommand_ChannelReport(int argc, char** argv);
    int OnCommand_MacClear(int argc, char** argv);

    virtual void Show() = 0;
    virtual int TimerMacHandler(MwMsgBlock* mblk) = 0;
    virtual int PhyMacHandler(MwMsgBlock* mblk) = 0;
    virtual int RlcMacHandler(MwMsgBlock* mblk) = 0;
    virtual int RrcMacHandler(MwMsgBlock* mblk) = 0;
    // Device-role indications; the gateway's PHY never delivers them.
    virtual void Sync_ind(uint8_t* ptr) = 0;
    virtual void RxBCH_ind(uint8_t* ptr) = 0;
    virtual void RxCCH_ind(uint8_t* ptr) = 0;
    virtual void RSync_ind(uint8_t* ptr) = 0;

    // Routes a block by the source of its message id. 0.
    int ProcessMblk(MwMsgBlock* mblk);
    // ProcessMblk in the caller's thread; the caller holds the PHY mutex. 0.
    int Func(MwMsgBlock* mblk);

    // Device contexts. The lookups take no lock.
    MacContext* GetContext(uint16_t rnti);
    MacContext* GetContext();
    // A new context of context_type (MAC_CONTEXT_TYPE) under the context mutex, or null.
    MacContext* AssignContext(uint8_t context_type, uint16_t rnti, uint16_t delegate_rnti);
    // 0 when released or rnti is 0, -1 when the RNTI has no context. The device leaves every
    // scheduling queue first; a relay's devices leave them too and are reported out of sync.
    int ReleaseContext(uint16_t rnti);
    int ReleaseContext(MacContext* context);
    // Device role: gives the context of temp_crnti the RNTI rnti. The context, or null.
    MacContext* UpdateNewRNTI(uint16_t temp_crnti, uint16_t rnti);

    // Answers and indications to RRC and RLC: 0, or -1 when no block or parameter area could
    // be had or the receiver is not there (recorded in MwDebug).
    int TxMacRrcDedicatedConfigRsp(MwMsgBlock* msgBlock, uint16_t rnti, uint8_t link,
                                   uint8_t result);
    int TxMacRrcReleaseRsp(MwMsgBlock* mblk, uint16_t rnti, uint8_t link, uint8_t result);
    int TxMacRrcSuspendRsp(uint16_t rnti, uint8_t link, uint8_t result);
    int TxMacRrcResumeRsp(uint16_t rnti, uint8_t link, uint8_t result);
    int TxMacRrcReportInd(uint16_t rnti, uint8_t link, uint8_t cause);
    int TxMacRrcFrameInd(uint16_t hf, uint16_t frame, uint16_t subframe);
    int TxMacRlcArqResult(uint16_t rnti, uint8_t link, uint8_t result);
    // No caller in the gateway.
    int TxMacRrcCommonConfigRsp(MwMsgBlock* mblk, uint16_t rnti, uint8_t link, uint8_t result);
    int TxMacRrcLinkConfigRsp(MwMsgBlock* mblk, uint16_t rnti, uint8_t link, uint8_t result);

    // The direct queries of RRC and DDC.
    // Takes only the context mutex, never the PHY mutex (RRC code on the PHY thread may ask):
    // the fields it reads (SNRs, MCSs, TPC, signal power, MAC state) are written holding the
    // context mutex as well as the PHY mutex (PHY mutex first). The slot scheduling writes
    // none of them.
    void GetRrcMacChannelReport(rrc_mac_channel_report_req_t* req,
                                mac_rrc_channel_report_rsp_t* rsp);
    // Takes the PHY mutex.
    void GetMacStatus(ddc_mac_status_req_t* req, mac_ddc_status_rsp_t* rsp);
    int32_t GetTBSizeByte(int size_car, int size_rb, int mcs);
    int32_t GetTBSizeByte(int size_car, int size_rb, int m, int c);
    static int32_t GetSpsTBSize(int size_rb, int mcs);
    static int GetMCS(int snr);
    static int32_t GetRelayDLCCH_TBSizeByte();
    // The MAC's columns of time-line row line (0 to 3 titles, 4 data) within max_len bytes at
    // ptr, as DDC's option word selects them: the characters placed (DDC's thread; takes the
    // PHY mutex, and the context mutex for the device columns).
    int GetTimeLine(int line, char* ptr, int max_len);

    const MacPorts& ports() const { return m_ports; }
    void SetPorts(const MacPorts& ports) {
        m_ports = ports;
        if (contextPool)
            contextPool->SetHeld(ports.rrc_holds);
    }
    MacContextPool* GetContextPool() const { return contextPool; }

    int32_t _hf = 0;
    int32_t _frame = 0;
    int32_t _subframe = 0;
    int32_t _slot = 0;
    int32_t _sel = 0;
    MacConfig m_config;
    MacRachSessionPool m_rach;
    // Held only while a context is created, linked to its relay or released, or looked up from
    // a thread that holds no PHY mutex; the PHY thread takes it, so it inherits priority.
    MwMutex context_mutex{MW_MUTEX_PRIO_INHERIT};
    MacContextPool* contextPool = nullptr;
    MacTxRxBuff macTxRxBuff[MAC_NUM_SUBFRAME][MAC_NUM_SLOT];
    // The link-adaptation offsets and limits, fixed-MCS defaults, duplex mode and cell id the
    // contexts read.
    MacLinkParams link_params;
    uint32_t time_slot_error_count = 0;
    int32_t mac_pdu_error_rate = 0;

protected:
    Mac();
    // What the shell commands reach: the contexts, the settings and the error rate here; the
    // gateway adds its queues and its hooks.
    virtual MacShellEnv ShellEnv();
    // Takes the device (and, for a relay, the devices behind it) out of every scheduling queue
    // before its context goes; called with context_mutex held.
    virtual void OnContextRelease(uint16_t rnti) { (void)rnti; }
    // The scheduler's time-line columns of row line within max_len bytes: the characters
    // placed (PHY mutex held).
    virtual int ResourceTimeLine(int line, char* ptr, int max_len) {
        (void)line;
        (void)ptr;
        (void)max_len;
        return 0;
    }
    // Records a failed send or a missing record in MwDebug; returns -1.
    static int Fail(const char* where, int line);
    // A new heap block with a parameter area of size bytes and id msg_id, or null (recorded).
    static MwMsgBlock* NewBlock(uint16_t msg_id, int32_t size, void** param, const char* where);
    // Gives mblk a fresh parameter area of size bytes (the request's record is replaced).
    static void* ReplaceParam(MwMsgBlock* mblk, int32_t size);
    // Hands a block to task; on refusal (or no task) releases it and records a failure.
    static int Send(MwTask* task, MwMsgBlock* mblk, const char* where);
    // The parameter record T of a received block, or null when the block has none that large.
    template <typename T>
    static const T* RecordOf(MwMsgBlock* mblk) {
        if (!mblk || !mblk->GetParam() || mblk->GetParamSize() < static_cast<int32_t>(sizeof(T)))
            return nullptr;
        return static_cast<const T*>(mblk->GetParam());
    }
    // The rnti/link/result record T of an answer on the request's block, with id msg_id; null
    // (block released, failure recorded) when there is no block or no room.
    template <typename T>
    static T* FillAnswer(MwMsgBlock* mblk, uint16_t msg_id, uint16_t rnti, uint8_t link,
                         uint8_t result, const char* where);
    // A new block carrying the rnti/link/result record T, or null (recorded).
    template <typename T>
    static MwMsgBlock* NewAnswer(uint16_t msg_id, uint16_t rnti, uint8_t link, uint8_t result,
                                 const char* where);

    static Mac* _instance;
    MacPorts m_ports;
};
