// GatewayMac: the gateway's MAC task, the one MAC object of kesagw. It implements the
// configuration and control requests of RRC, the downlink-data notifications of RLC and the
// PHY's indications, and owns the scheduling queues and the uplink resource-block table.
#pragma once

#include <stdint.h>

#include "mac.h"
#include "mac_arq.h"
#include "mac_rb_table.h"
#include "mac_resource_log.h"
#include "mac_sched_queue.h"
#include "mac_shell.h"

class GatewayMac : public Mac {
public:
    // The location of the MAC singleton pointer, creating the GatewayMac on the first call.
    static Mac** Instance();
    // Destroys the MAC and clears the pointer (teardown only).
    static void ReleaseInstance();

    ~GatewayMac() override;

    // The gateway's shell commands, then the base ones and the print block, then the thread
    // "MAC"; the PHY's indications reach this MAC from then on. 0, or -1 when the thread
    // could not be started.
    int Create() override;
    int Delete() override { return 0; }
    int OnCommand(int commandId, int argc, char** argv) override;
    // Registers the gateway's eight shell commands.
    void RegisterCommand();

    void Show() override;
    // The summary (fixed MCS, the queued devices) into out.
    void Show(MacText& out);
    int TimerMacHandler(MwMsgBlock* mblk) override;
    int PhyMacHandler(MwMsgBlock* mblk) override;
    int RlcMacHandler(MwMsgBlock* mblk) override;
    int RrcMacHandler(MwMsgBlock* mblk) override;

    // The PHY's indications.
    void Slot_ind(uint8_t hf, uint16_t frame, uint8_t subframe, uint8_t slot, uint8_t sel) override;
    void RxSCH_ind(uintptr_t handle, uint8_t crc_out, uint16_t size_tb, int pow_sig_db,
                   int pow_nos_db) override;
    void RxRACH_ind(uint8_t num_det, uint8_t* seq_det) override;
    void RxSR_ind(uintptr_t handle, uint8_t num_det, uint8_t* seq_det) override;
    void RxACK_ind(rxack_ind_t& ind) override;
    void RxCQI_ind(uintptr_t handle, uint8_t cqi_data, int time_adjustment, int* str_output,
                   int pow_sig_db, int pow_nos_db) override;
    void RxRBCH_ind(uint8_t* ptr) override;
    void Sync_ind(uint8_t* ptr) override;
    void RxBCH_ind(uint8_t* ptr) override;
    void RxCCH_ind(uint8_t* ptr) override;
    void RSync_ind(uint8_t* ptr) override;

    // RxACK_ind with its result: 0 when the ACK was taken, -1 when rejected (885: the handle
    // names no expected ACK, or one already settled; 892: unknown device; 893: suspended).
    int ProcessRxAck(const rxack_ind_t& ind);

    // The slot steps of the PHY thread, run by Slot_ind in this order.
    void CCH_Process();
    // The random-access steps of the ticks (0,1,1), (1,1,1), (2,0,0) and (3,0,0).
    void RACH_Process();
    void ULSCH_SPS_Process();
    // sel 0: the uplink grants of the next slot, then the reception requests of the current one.
    void ULSCH_Process();
    // sel 1: downlink data of the next slot, handed to the PHY.
    void DLSCH_Process();
    // sel 0: the control channel of the current slot.
    void DLCCH_Process();
    // The two transmit operations of DLSCH_Process for the slot (frame, subframe, slot): 0 when a
    // transmission was placed (its ACK expected at ack_pos, which moves on, and its RBs taken
    // from avaliable_rsc), -1 when not.
    int ReTxDLSCH(int frame, int subframe, int slot, int wait_count, int& ack_pos,
                  uint32_t& avaliable_rsc, MacContext* context, mac_arq_info_t* arq_info);
    int TxDLSCH(int frame, int subframe, int slot, int wait_count, int& ack_pos,
                uint32_t& avaliable_rsc, MacContext* context);

    // Handlers of RRC's requests and RLC's notification; each returns 0, or -1 when the
    // request was refused or dropped.
    int RrcMacSystemConfigReqProc(MwMsgBlock* mblk);
    int RrcMacDedicatedConfigReqProc(MwMsgBlock* mblk);
    int RrcMacReleaseReqProc(MwMsgBlock* mblk);
    int RrcMacSuspendReqProc(MwMsgBlock* mblk);
    int RrcMacResumeReqProc(MwMsgBlock* mblk);
    int RrcMacReestablishRspProc(MwMsgBlock* mblk);
    int RlcMacPduNotiReqProc(MwMsgBlock* mblk);

    // MAC_RRC_SYSTEM_CONFIG_RSP on the request's block (result in the record).
    int TxMacRrcSystemConfigRsp(MwMsgBlock* mblk, uint8_t result = mac_rrc_result_success);
    // MAC_RRC_REESTABLISH_IND, handed to RRC by a direct call; RRC answers through Func before
    // the call returns. 0, or -1.
    int TxMacRrcReestablishInd(uint32_t equip_id, uint16_t rnti, uint8_t link, uint8_t cause,
                               uint8_t is_exist);

    // RxSCH_ind with its result: 0, or -1 for a handle that names no block of a receive chain
    // or a block without parameter area.
    int ProcessRxSch(uintptr_t handle, uint8_t crc, uint16_t size, int sig, int nos);
    // The PDU of a good uplink reception of context (size_rx_byte bytes at pRxD): payloads to
    // RLC, control elements applied; a bad PDU is dropped whole.
    void MacPduDecode(MacContext* context, int size_rx_byte, uint8_t* pRxD, char isSPS);

    // The scheduling queues (direction MAC_SCH_DL or MAC_SCH_UL).
    int AppendScheduling(int sch_index, uint16_t rnti, int32_t size);
    int RemoveScheduling(int sch_index, uint16_t rnti);

    uint8_t device_duplex_mode() const { return link_params.device_duplex_mode; }

    MacRbTable rbTable;
    uint8_t maxScheduledRB = 4;
    uint8_t sr_period = 10;
    uint8_t is_stop_ta = 0;
    int16_t dl_sched_time = 0;
    int16_t ul_sched_time = 0;
    MacSchedQueues sched;  // ul_sr_q and dl_sr_q
    GatewayMacResourceLog resource_log;
    uint8_t isReestReject = 0;

protected:
    void OnContextRelease(uint16_t rnti) override;
    // The resource log's overview, downlink, uplink and control-channel columns; after the
    // data row the frame just shown is cleared.
    int ResourceTimeLine(int line, char* ptr, int max_len) override;

private:
    GatewayMac();

    class ShellPort : public MacShellPort {
    public:
        explicit ShellPort(GatewayMac* mac) : mac_(mac) {}
        void ShowMac(MacText& out) override;
        uint32_t GetEquipment(uint16_t rnti) override;
        int SendReportInd(uint16_t rnti, uint8_t link, uint8_t cause) override;
        void SetPhyTimeline(int argc, char** argv) override;
        void LockPhy() override;
        void UnlockPhy() override;

    private:
        GatewayMac* mac_;
    };

    MacShellEnv ShellEnv() override;
    uint32_t RrcEquipment(uint16_t rnti) const;

    // The tick's own work at the stored position.
    void RunTick();
    // Fails what the missed positions from expected up to the current one left pending.
    void ReplayMissedTicks(int exp_subframe, int exp_slot, int exp_sel, int prev_subframe,
                           int prev_slot);
    // The ACKs still expected in a slot buffer settle as NACKs, then the buffer is emptied.
    void ClearSlot(int subframe, int slot);
    // Every ACK still expected in a slot buffer settles as a NACK (replay: for a missed tick).
    void SettleExpectedAcks(MacTxRxBuff& buff, bool replay);
    // The expected-ACK entry of a downlink transmission scheduled at this tick.
    void ExpectAck(int& ack_pos, const MacSchBuff& sch);
    // The TxSCH requests of the blocks planned for (subframe, slot); frame_parity is that of
    // the slot's frame.
    void SendDLSCH(int frame_parity, int subframe, int slot);
    // The expected-ACK entry handle names, or null when it names none of the slot buffers'.
    MacAckBuff* AckEntryOf(uintptr_t handle);
    // A new on-demand parameter area of a downlink block, or null.
    MacSchBuff* NewDlSchBuff(MwMsgBlock* mblk, int subframe, int slot);
    // The first of the devices behind the relay rnti (NextChild gives the others), or null;
    // read under the context mutex.
    MacContext* ChildrenOf(uint16_t rnti);

    // Random access (gateway_mac_rach.cpp).
    void TxRachResponse();
    // batch 0: sessions 0 .. 2 x carriers - 1 on RBs 0-1; batch 1: the rest on RBs 2-3.
    void TxContentionResolution(int batch);
    // Frees every session of the cycle (and the contexts of connections that never reached M5).
    void EndRachCycle();
    void RxRachSCH(MacSchBuff* s, uint8_t crc, uint8_t* pdu, int length, int sig, int nos);
    void RxMsg3(MacRachSession& ss, uint8_t* pdu, int length, int sig, int nos);
    void Msg3TooShort(MacRachSession& ss, int length);
    // A block with a zeroed buffer of tb_size bytes (plus spare) and a parameter area, or null.
    MwMsgBlock* NewSchBlock(uint16_t msg_id, int32_t tb_size, MacSchBuff** sch);
    // A one-RB reception of a session at (subframe, slot), scrambled with rnti, or null.
    MwMsgBlock* NewRachRxBlock(const MacRachSession& ss, int subframe, int slot, uint16_t rnti);
    void SendRachBlock(MwMsgBlock* mblk);

    // SR and CQI polling (gateway_mac_cch_poll.cpp): the detections of the next slot.
    void PollCqiSr();
    // The frame parity the resource log files the current slot under.
    int ResourceLogFrame() const;
    // The slot of the reports the PHY hands over now. Its receive work runs before the
    // interval's tick: inside the PHY's step, the slot it receives in the interval it serves
    // (however many intervals were missed since the MAC's last tick); between steps, the slot of
    // the interval after the MAC's last tick.
    void ReportSlot(int& subframe, int& slot) const;
    // Whether rnti's report of (subframe, slot) was asked for (cqi_polled_).
    bool CqiPolled(uint16_t rnti, int subframe, int slot) const;
    // RxCQI_ind for a device with a context: its link, power and timing state and the CQI
    // acknowledgement of the next control channel.
    // A CQI report the device missed (untrusted, or its poll refused): the one past
    // max_cqi_cnt in a row tells RRC (Cqi_Over) and the count starts again.
    void CountCqiMiss(MacContext* ctx);
    void TakeCqiReport(MacContext* ctx, int ul_snr, int dl_snr, int ta, int tpc, int* str_output,
                       int sig, int nos);

    // Uplink grants (gateway_mac_ulgrant.cpp).
    void GrantUplink();
    // The device's power headroom lowered by what TPC command tpc raises its power (kept
    // within 0..70; context mutex held).
    static void LowerHeadroom(MacCommonContext& c, int tpc);

    // Uplink reception (gateway_mac_ulsch.cpp, gateway_mac_pdu.cpp).
    void RequestReceptions(int subframe, int slot);
    // A reception that will not be indicated any more ends as a failed attempt.
    void FailReception(MwMsgBlock* m);
    void FailPendingReceptions(MacTxRxBuff& buff);
    MwMsgBlock* ReceiveBlockOf(uintptr_t handle);
    // Puts the segment results into data order and mends the block from the held data of an
    // earlier attempt: true while a data segment is still bad.
    bool CombineSegments(MwMsgBlock* m, MacSchBuff& s, bool failed);
    void RxDataSCH(MacSchBuff& s, uint8_t crc, int32_t length, int sig, int nos);
    void AckReception(const MacSchBuff& s, uint8_t crc);
    int ToRlc(uint8_t lc_type, uint16_t rnti, uint8_t lc_id, uint8_t* pdu, int32_t len);
    // The device has nothing more to send: out of the uplink queue once no process runs.
    void NothingMoreUplink(MacContext* context);

    ShellPort shell_port_;
    // The SR resources handed to RxSR_req per slot: the only handles an SR indication may name.
    static constexpr int kMaxPolledRecords = 11;
    uintptr_t sr_polled_[MAC_NUM_SUBFRAME][MAC_NUM_SLOT][kMaxPolledRecords] = {};
    // The devices whose CQI reports RxCQI_req asked for, per slot polled: a report is taken only
    // for a device polled in the report's own slot, and the release walk takes a released
    // device off, so that no report reaches the next holder of its RNTI.
    uint16_t cqi_polled_[MAC_NUM_SUBFRAME][MAC_NUM_SLOT][kMaxPolledRecords] = {};
};
