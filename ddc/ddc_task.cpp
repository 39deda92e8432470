/*
 * Builds, runs and tears down the one Ddc task and carries its downlink data path. Create starts
 * the thread, reads the configuration if start-up has not, and then opens the two UDP links. From
 * then on Service takes one block at a time from the queue, and ProcessMblk hands it to the PDCP,
 * RRC, timer or application interface by its source number. Downlink data goes through
 * SendData_gw, which checks it against the registration table, puts the DDC header in front and
 * passes it to PDCP. The table entry keeps the sequence state from one send to the next.
 */
#include "ddc_task.h"

#include <arpa/inet.h>
#include <string.h>
#include <time.h>

#include "ddc_app.h"
#include "ddc_booked.h"
#include "ddc_data_header.h"
#include "ddc_log.h"
#include "ddc_pdcp.h"
#include "ddc_print.h"
#include "ddc_rrc.h"
#include "ddc_socket.h"
#include "ddc_timer.h"
#include "mw_data_block.h"

Ddc* Ddc::_instance = nullptr;
Ddc* gDdc = nullptr;

// Ids start at all ones, meaning none assigned yet. The pair expect 0 and prev 255 is one apart in
// 8-bit counting, so the first index awaited is 0 and 255 counts as the one before it.
Ddc::Ddc()
    : MwTask(MW_STYLE_QUEUE),
      m_pdcpInterface(nullptr),
      m_rrcInterface(nullptr),
      m_timerInterface(nullptr),
      m_appInterface(nullptr),
      _equip_id(0xFFFFFFFFu),
      _rnti(0xFFFF),
      state(ST_DDC_IDLE),
      _svc_type(255),
      _num_of_meter(0),
      _try_num_of_meter(0),
      expect_data_seq_index(0),
      prev_data_seq_index(255),
      rach_mode(0),
      rsvd_rach_interval(0),
      preamble_trans_max(0),
      rach_wait_fr_count(0),
      tier_depth(0),
      _num_of_total_meter(0),
      drb_eb_sn(),
      last_action(LAST_ACT__EST_CNF),
      t3410_try_count(0),
      T3410_timeout(0),
      cbEstCnf_timeout(0),
      m_t3410_reason(t3410_reason__mib_ind),
      on_demand_eb_tx_cnt(),
      on_demand_eb_rx_cnt(),
      reg_meter_eb_rx_cnt(),
      reg_meter_eb_but_on_demand_rx_cnt(),
      data_ind_cnt(0),
      data_req__meter_cnt(0),
      data_cnf__meter_cnt(0),
      data_cnf__err_meter_cnt(0),
      data_req__meter_ond_cnt(0),
      data_cnf__meter_ond_cnt(0),
      data_cnf__err_meter_ond_cnt(0),
      data_req__svc_ond_cnt(0),
      data_cnf__svc_ond_cnt(0),
      data_cnf__svc_ond_err_cnt(0),
      rnti_reg_info_index(0),
      rnti_reg_info(),
      svc_obj_mutex(nullptr),
      is_gw_app_connected(0),
      m_use_app_crc(1),
      T3450_timer(nullptr),
      T3451_timer(nullptr),
      T_CA_SETUP_timer(nullptr),
      TECHO_timer(nullptr),
      T3450_start_time(0),
      T3451_start_time(0),
      T_CA_SETUP_start_time(0),
      TECHO_start_time(0),
      T3410_timer(nullptr),
      T3411_timer(nullptr),
      T3402_timer(nullptr),
      cbEstCnf_timer(nullptr),
      T3410_start_time(0),
      T3411_start_time(0),
      T3402_start_time(0),
      cbEstCnf_start_time(0),
      ca_setup_req__seq_index(0xFFFF),
      ca_setup_rsp__seq_index(0xFFFF),
      req_seq_index(0xFFFF),
      rsp_seq_index(0xFFFF),
      echo_req_cnt(0),
      echo_rsp_cnt(0),
      vorel_boot_time(static_cast<uint32_t>(time(nullptr))),
      app_boot_time(0),
      // Until the first CA set-up answer devices are named as app names them: by equipment id,
      // which is all app answers. A service application that registers before the master gets
      // its table, and every later frame, in the naming that then holds.
      device_identifier_type(app_vorel_device_identifier__equip_id),
      app_peer_ip("127.0.0.1"),
      app_peer_port(50001),
      log_peer_ip("127.0.0.1"),
      log_peer_port(DDC_LOG_PEER_PORT),
      _cbRegCnf(nullptr),
      _cbDataCnf(nullptr),
      _cbDataInd(nullptr),
      _cbDeregCnf(nullptr),
      _cbStopInd(nullptr),
      _cbDisconnectInd(nullptr),
      _cbParamRsp(nullptr),
      m_timer_expired(0) {
    // The interfaces get the task through this, because _instance and gDdc are set only after the
    // constructor returns; a call of Instance() from here would build a second task.
    m_pdcpInterface = ddc_booked_new<DdcPdcp>(__func__, __LINE__, this);
    m_rrcInterface = ddc_booked_new<DdcRrc>(__func__, __LINE__, this);
    m_timerInterface = ddc_booked_new<DdcTimer>(__func__, __LINE__, this);
    m_appInterface = ddc_booked_new<DdcApp>(__func__, __LINE__, this);
    svc_obj_mutex = ddc_booked_new<MwMutex>(__func__, __LINE__);
    q_base_init(&svc_obj_q);
    init_ebid_info();
    allocSeqInfo(0);
    Reset();
}

// Timers are stopped first, while their handles and the records that hold them still exist. The
// queues are emptied next, and the interfaces go last, in the reverse order of their creation.
Ddc::~Ddc() {
    ResetTimer();
    if (TECHO_timer != nullptr)
        StopTimer(TECHO_timer);
    if (svc_obj_mutex != nullptr) {
        svc_obj_mutex->Lock();
        // fifo_get takes each record off the queue before it is deleted, so the queue never links
        // to a freed one.
        while (DdcSvcAppInfo* s = svc_app_info.fifo_get()) {
            if (s->TECHO_timer != nullptr)
                StopTimer(s->TECHO_timer);
            ddc_booked_delete(s, __func__, __LINE__);
        }
        svc_obj_mutex->UnLock();
    }
    // One-shot timers still running (an expired one's handle is no longer theirs).
    MwTimerData** one_shots[] = {&T3450_timer, &T3451_timer, &T_CA_SETUP_timer};
    // Same order as one_shots: the loop pairs handle i with bit i, so a timer added to one list
    // needs its bit at the same place in the other.
    const uint32_t bits[] = {DDC_TMR_T3450, DDC_TMR_T3451, DDC_TMR_T_CA_SETUP};
    for (int i = 0; i < 3; i++) {
        if (*one_shots[i] != nullptr && (m_timer_expired & bits[i]) == 0)
            StopTimer(*one_shots[i]);
    }
    ddc_seq_info_clear(m_seqInfoQueue);
    while (DdcEquipInfo* e = m_equipQueue.fifo_get())
        ddc_booked_delete(e, __func__, __LINE__);
    // Freed only now, since the drain of the service applications above locks it.
    ddc_booked_delete(svc_obj_mutex, __func__, __LINE__);
    ddc_booked_delete(m_appInterface, __func__, __LINE__);
    ddc_booked_delete(m_timerInterface, __func__, __LINE__);
    ddc_booked_delete(m_rrcInterface, __func__, __LINE__);
    ddc_booked_delete(m_pdcpInterface, __func__, __LINE__);
}

Ddc* Ddc::Instance() {
    if (_instance == nullptr) {
        _instance = new Ddc();
        i_new(_instance, sizeof(Ddc), __FILE__, __func__, __LINE__);
        gDdc = _instance;
    }
    return _instance;
}

// The task's own thread is ended before the object is deleted, as Service works on its members.
// Calling this with no instance does nothing beyond releasing the socket.
void Ddc::ReleaseInstance() {
    // The socket task posts into this task's queue: it goes first.
    DdcSocket::ReleaseInstance();
    if (_instance == nullptr)
        return;
    if (_instance->IsThreadRun())
        _instance->DestoryThread();
    i_delete(_instance, sizeof(Ddc), __func__, __LINE__);
    delete _instance;
    _instance = nullptr;
    gDdc = nullptr;
}

void Ddc::RegisterPrintMask() {
    // The position in this list fixes the mask bit: ULD gets 0x80000000, DLD 0x40000000, and PRM,
    // the 19th, 0x2000. A name put in the middle would shift the bits of all that follow it.
    static const char* const names[] = {"ULD", "DLD", "EST", "REG", "DRG", "API", "TXS",
                                        "RXS", "ECH", "CAS", "M6I", "STP", "SEQ", "SPS",
                                        "MTR", "DCF", "LOG", "SKT", "PRM"};
    MwPrintMask::SetBlkMask(MW_BLK_DDC, 1);
    MwPrintMask::EnableBlk(MW_BLK_DDC, DDC_PRINT_MASK, "DDC");
    MwPrintMask::SetDumpSize(MW_BLK_DDC, 64);
    uint32_t bit = 0x80000000u;
    for (const char* name : names) {
        MwPrintMask::AddUserMask(MW_BLK_DDC, static_cast<int32_t>(bit), name);
        bit >>= 1;
    }
}

// A thread that fails to start is only printed, and the results of the two link calls are not
// passed on; CheckLinksOpen is the way to learn whether the ports opened.
int Ddc::Create() {
    RegisterPrintMask();
    RegisterCommand();
    if (CreateThread("ddc", 0x10000, 45, -1) == MW_THREAD_FAIL)
        ddc_print(MW_MASK_ERR, "%s] thread ddc not started\n", __func__);
    // Must come before the links are created, which take their peer addresses and ports from the
    // configured values.
    if (!m_config_read)
        ReadDdcConfig();
    CreateSocket();
    CreateLog();
    return 0;
}

// The UDP link to app: port 50000 on every local address, app at its configured address.
int Ddc::CreateSocket() {
    return DdcSocket::Instance()->Create(DDC_APP_PORT, app_peer_ip, app_peer_port);
}

// The UDP log link: port 20000, one viewer at the configured address and port.
int Ddc::CreateLog() {
    DdcLog* log = DdcLog::Instance();
    if (log == nullptr)
        return -1;
    // The viewer's address and port are set before Create opens the link, so it starts with the
    // configured peer.
    log->SetPeerIp(log_peer_ip);
    log->SetPeerPort(static_cast<int>(log_peer_port));
    return log->Create(DDC_LOG_PORT);
}

// A failure of the first link does not end the check, so one call names both ports if both are
// closed. Each wait is given the full timeout_ms, one after the other.
int Ddc::CheckLinksOpen(int timeout_ms) {
    int rc = 0;
    if (DdcSocket::Instance()->WaitOpened(timeout_ms) != 1) {
        ddc_print(MW_MASK_ERR,
                  DDC_RED "%s] UDP port %d (the link to app) cannot be opened\n" DDC_COLOR_END,
                  __func__, DDC_APP_PORT);
        rc = -1;
    }
    DdcLog* log = DdcLog::Instance();
    if (log == nullptr || log->WaitOpened(timeout_ms) != 1) {
        ddc_print(MW_MASK_ERR,
                  DDC_RED "%s] UDP port %d (the log link) cannot be opened\n" DDC_COLOR_END,
                  __func__, DDC_LOG_PORT);
        rc = -1;
    }
    return rc;
}

// Handles at most one block per call; -1 means that the queue gave none.
int Ddc::Service() {
    MwMsgBlock* mblk = nullptr;
    if (Getq(mblk) < 0 || mblk == nullptr)
        return -1;
    ProcessMblk(mblk);
    return 0;
}

// Ownership of the block passes to the chosen handler, so nothing here may touch it after that
// call.
void Ddc::ProcessMblk(MwMsgBlock* mblk) {
    if (mblk == nullptr)
        return;
    switch (mblk->GetSourceID()) {
        case 3:
            m_pdcpInterface->ReceiveHandler(mblk);
            break;
        case 4:
            m_rrcInterface->ReceiveHandler(mblk);
            break;
        case 6:
            // Runs before the handler, while the block can still be read, so that a handler which
            // tests or stops a one-shot timer already sees it marked as expired.
            NoteTimerExpiry(mblk);
            m_timerInterface->ReceiveHandler(mblk);
            break;
        case 7:
            m_appInterface->ReceiveHandler(mblk);
            break;
        default:
            ddc_print(MW_MASK_ABN, "%s] src=0x%x\n", "Service", mblk->GetSourceID());
            // No handler takes a block from an unknown source, so it is released here or it would
            // leak.
            mblk->Release(__func__, __LINE__);
            break;
    }
}

// Returns the device-side session to idle and drops the in-process callbacks. The registration
// table and the service applications are not cleared here.
void Ddc::Reset() {
    state = ST_DDC_IDLE;
    _equip_id = 0xFFFFFFFFu;
    _rnti = 0xFFFF;
    _svc_type = 255;
    _num_of_meter = 0;
    _try_num_of_meter = 0;
    _num_of_total_meter = 0;
    rach_mode = 0;
    rsvd_rach_interval = 0;
    preamble_trans_max = 0;
    rach_wait_fr_count = 0;
    _cbRegCnf = nullptr;
    _cbDataCnf = nullptr;
    _cbDataInd = nullptr;
    _cbDeregCnf = nullptr;
    _cbStopInd = nullptr;
    _cbDisconnectInd = nullptr;
    _cbParamRsp = nullptr;
    ResetTimer();
}

// Clears only the per-bearer arrays; the data_req and data_cnf totals keep counting.
void Ddc::InitStat() {
    memset(on_demand_eb_tx_cnt, 0, sizeof(on_demand_eb_tx_cnt));
    memset(on_demand_eb_rx_cnt, 0, sizeof(on_demand_eb_rx_cnt));
    memset(reg_meter_eb_rx_cnt, 0, sizeof(reg_meter_eb_rx_cnt));
    memset(reg_meter_eb_but_on_demand_rx_cnt, 0, sizeof(reg_meter_eb_but_on_demand_rx_cnt));
}

void Ddc::init_ebid_info() {
    _num_of_meter = 0;
    memset(drb_eb_sn, 0, sizeof(drb_eb_sn));
    // memset works by bytes: -1 and the 1 below reach each entry as such only because these arrays
    // are int8_t. In a 16-bit array the 1 would become 0x0101.
    memset(reg_meter_eb_id, -1, sizeof(reg_meter_eb_id));
    memset(reg_meter_sps_sn, 0, sizeof(reg_meter_sps_sn));
    memset(toup_meter_eb_id, -1, sizeof(toup_meter_eb_id));
    memset(toup_meter_result, 1, sizeof(toup_meter_result));
    memset(from_meter_id, -1, sizeof(from_meter_id));
}

// Moves the read pointer back over the header, so the block needs 2 free bytes in front of its
// data. The caller must move the pointer forward again, as SendData_gw does.
int Ddc::make_pdu(MwMsgBlock* msgBlk, int8_t eb_id, uint8_t eb_sn, uint8_t svc_id) {
    msgBlk->rd_push(DDC_DATA_HEADER_LEN);
    ddc_write_data_header(msgBlk->rd_ptr(),
                          ddc_data_header_t{static_cast<uint8_t>(eb_id), eb_sn, svc_id});
    return DDC_DATA_HEADER_LEN;
}

uint8_t Ddc::SendData(uint16_t rnti, uint8_t, int8_t, uint8_t svc_id, uint8_t seq_index,
                      uint8_t data_offset, uint16_t data_leng, MwMsgBlock* msgBlk, void*) {
    return SendData_gw(rnti, svc_id, seq_index, data_offset, data_leng, msgBlk);
}

// All checks come before the block is touched, so a refused call leaves both block and table entry
// as they were. The entry's sequence state moves on only after PDCP has accepted the data.
uint8_t Ddc::SendData_gw(uint16_t rnti, uint8_t svc_id, uint8_t seq_index, uint8_t data_offset,
                         uint16_t data_leng, MwMsgBlock* msgBlk) {
    int16_t idx = IsRegRntiRegInfo(rnti);
    if (idx < 0) {
        ddc_print(MW_MASK_ABN, "%s] r=0x%x is not registered\n", __func__, rnti);
        return VOREL_E_NOTCONNECTED;
    }
    // The headroom the caller names must also be there in the block.
    int32_t headroom = -1;
    // Counts the bytes between the buffer's start and the read pointer. A missing block or buffer
    // leaves -1, which the next test refuses, so the code after it can use msgBlk without a null
    // check.
    if (msgBlk != nullptr && msgBlk->GetDataBlock() != nullptr && msgBlk->rd_ptr() != nullptr)
        headroom = static_cast<int32_t>(msgBlk->rd_ptr() - msgBlk->GetDataBlock()->GetBuff());
    if (data_offset < 2 || headroom < 2) {
        ddc_print(MW_MASK_ABN, "%s] data_offset=%d headroom=%d\n", __func__, data_offset, headroom);
        return VOREL_E_UNKNOWNPARAMTYPE;
    }
    if (static_cast<int32_t>(data_leng) > msgBlk->Length()) {
        ddc_print(MW_MASK_ABN, "%s] data_leng=%d block holds %d\n", __func__, data_leng,
                  msgBlk->Length());
        return VOREL_E_DATALENOVER;
    }
    ddc_rnti_reg_info_t& e = rnti_reg_info[idx];
    // A wrong index is only logged and the data still goes out. With 5 expected and 7 given, the
    // send goes on and the entry then expects 8, so it follows the caller's numbering again.
    if (seq_index != e.expect_data_seq_index) {
        if (seq_index == e.prev_data_seq_index)
            ddc_print(MW_MASK_ABN, "%s] duplicated idx=%d\n", __func__, seq_index);
        else
            ddc_print(MW_MASK_ABN, "%s] rnti_index=%d expect idx=%d rcv idx=%d\n", __func__, idx,
                      e.expect_data_seq_index, seq_index);
    }
    const uint8_t eb_sn = e.drb_eb_sn[0];
    make_pdu(msgBlk, 1, eb_sn, svc_id);
    const uint16_t len = static_cast<uint16_t>(data_leng + 2);
    // The low byte of this argument carries the sequence index: 7 gives 0x507.
    int sent = m_pdcpInterface->snd_ddc_pdcp_data_req(
        rnti, 0, 1, eb_sn, static_cast<uint16_t>(0x500 + seq_index), msgBlk->rd_ptr(), len, svc_id);
    // Done before the result is tested, so a failed send gives the block back unchanged too.
    msgBlk->rd_ptr(2);  // the caller's block as it was given
    if (sent != 0) {
        ddc_print(MW_MASK_ERR, DDC_RED "%s] r=0x%x seq=%d not sent\n" DDC_COLOR_END, __func__, rnti,
                  seq_index);
        return VOREL_E_BUFISFULL;
    }
    // Reached only on success: after a failure the same seq_index can be sent again under the same
    // eb_sn.
    on_demand_eb_tx_cnt[0]++;
    // A 2-bit number that runs 0, 1, 2, 3 and back to 0.
    e.drb_eb_sn[0] = static_cast<uint8_t>((eb_sn + 1) & 3);
    e.prev_data_seq_index = seq_index;
    // The cast lets the index wrap, so 255 is followed by 0.
    e.expect_data_seq_index = static_cast<uint8_t>(seq_index + 1);
    return VOREL_E_SUCCESS;
}

// Writes only the header; pdu must have room for a whole app_dummy_data_msg_t, and the sdu_leng
// payload bytes are not written here. The 16-bit fields go out in network byte order.
void Ddc::make_app_dummy_data_msg_header(uint8_t* pdu, uint8_t seq_idx, int8_t meter_eb_id,
                                         uint8_t is_return, uint8_t context_id, uint16_t sdu_leng,
                                         uint16_t return_wait_ms, uint16_t send_count,
                                         uint16_t send_max) {
    app_dummy_data_msg_t m;
    m.hdr.msg_id = app_msg_id__DUMMY_DATA;
    m.hdr.seq = seq_idx;
    // Counts this whole structure plus the payload, whereas sdu_leng below counts the payload
    // alone.
    m.hdr.len = htons(static_cast<uint16_t>(sdu_leng + sizeof(app_dummy_data_msg_t)));
    m.meter_eb_id = meter_eb_id;
    m.is_return = is_return;
    m.dev = 0;
    m.context_id = context_id;
    m.sdu_leng = htons(sdu_leng);
    m.return_wait_ms = htons(return_wait_ms);
    m.send_count = htons(send_count);
    m.send_max = htons(send_max);
    // Built in a local and copied as bytes, so pdu may have any alignment.
    memcpy(pdu, &m, sizeof(m));
}
