// The device role's instance, task loop and routing, its settings from the device parameter
// block and its listing.
#include "device_rrc.h"

#include <string.h>

#include <new>

#include "kesa_device_param.h"
#include "mw_alloc.h"
#include "mw_msg_block.h"
#include "rrc_msg.h"
#include "rrc_print.h"
#include "rrc_text.h"
#include "rrc_timer_handle.h"

int is_sync_test = 0;

namespace {

constexpr int DEV_RRC_STACK_SIZE = 0x10000;
constexpr int DEV_RRC_PRIORITY = 70;
// This value is in force from construction until set_sps_period accepts another. It has to be
// non-zero, because the period is used as a divisor.
constexpr uint32_t DEV_RRC_DEFAULT_SPS_PERIOD = 900;

// Service compares a block's source id with this value to tell timer expiries from the blocks it
// hands to ProcessMblk.
constexpr uint16_t SRC_TIMER = 6;

}  // namespace

// ---------------------------------------------------------------------------------------------
// Instance and task.
// ---------------------------------------------------------------------------------------------

Rrc** DeviceRrc::Instance() {
    // When memory fails the slot stays null but its address is still returned, so a caller must
    // test the pointer in the slot and not the returned address. The next call tries again.
    if (_instance == nullptr) {
        DeviceRrc* rrc = new (std::nothrow) DeviceRrc();
        if (rrc != nullptr) {
            i_new(rrc, sizeof(DeviceRrc), "rrc/DeviceRrc", __func__, __LINE__);
            _instance = rrc;
        }
    }
    return &_instance;
}

void DeviceRrc::ReleaseInstance() {
    if (_instance == nullptr)
        return;
    // The booking is undone with the same size that Instance booked, while the pointer is still
    // valid. Clearing the slot afterwards lets a later Instance call make a new role.
    i_delete(_instance, sizeof(DeviceRrc), __func__, __LINE__);
    delete _instance;
    _instance = nullptr;
}

DeviceRrc* device_rrc_instance() {
    // DeviceRrc::Instance would put a new device role into an empty slot, so the lookup goes
    // through the base class instead. device_role then tells whether the object found is a device
    // role.
    Rrc* rrc = *Rrc::Instance();
    return rrc != nullptr ? rrc->device_role() : nullptr;
}

// The four bit-fields get their start values in this list, while the other plain members have
// defaults in the class definition.
DeviceRrc::DeviceRrc()
    : Rrc(MW_STYLE_QUEUE),
      m_rsync_mode(rsync_mode__sync_req),
      m_syncreq_is_rsync(0),
      m_divide_meter_register(0),
      m_rsvd_001(0) {
    // No connection configuration has come yet: every code of the copy is 0.
    memset(static_cast<void*>(&m_rrcConnectionConfiguration), 0,
           sizeof(m_rrcConnectionConfiguration));
    // The timer handles are still null here, so no timer is stopped. The call matters for the SPS
    // period, which must be non-zero before the device parameters are read.
    Reset();
}

DeviceRrc::~DeviceRrc() {
    // The thread ends before anything is freed, because its handlers work on the same contexts,
    // records and timers that the steps below take away.
    if (IsThreadRun())
        DestoryThread();
    ResetTimer();
    // The own context is held by m_ctxt, apart from the listed ones, so it is freed separately and
    // its pointer cleared.
    if (m_ctxt != nullptr) {
        free_ctxt(m_ctxt);
        m_ctxt = nullptr;
    }
    while (RrcContext* c = m_rrcQueue.fifo_get())
        free_ctxt(c);
    // Records are booked differently from contexts: they go back through d_delete and a plain
    // delete, not through free_ctxt.
    while (RrcTcrntiContext* t = m_tcrntiQueue.fifo_get()) {
        d_delete(t, sizeof(*t), 0, __func__, __LINE__);
        delete t;
    }
}

// Contexts, records and radio settings stay as they are. The SPS period falls back to 900, so a
// period taken from the parameter block is lost until read_device_config or set_sps_period runs
// again.
void DeviceRrc::Reset() {
    m_sync_fail_cnt = 0;
    _sps_period = DEV_RRC_DEFAULT_SPS_PERIOD;
    ResetTimer();
}

// Covers the eight timers whose handles the role itself holds. Timers started for a context or a
// temporary C-RNTI record, such as T330 or the wait for M6, are not stopped here.
void DeviceRrc::ResetTimer() {
    if (m_timer_Sync != nullptr)
        stop_sync_timer();
    if (m_timer_SIB != nullptr)
        stop_sib_timer();
    if (m_timer_T300 != nullptr)
        stop_T300(__func__, __LINE__);
    if (m_timer_T301 != nullptr)
        stop_T301(__func__, __LINE__);
    if (m_timer_T302 != nullptr)
        stop_T302(__func__, __LINE__);
    if (m_timer_T310 != nullptr)
        stop_T310();
    if (m_timer_T311 != nullptr)
        stop_T311();
    if (m_timer_Rel != nullptr)
        stop_conn_rel_timer();
}

int DeviceRrc::Create() {
    // The settings are read before the thread starts, so its first message already finds them. A
    // missing parameter block does not make Create fail.
    read_device_config();
    m_devDB.Show();
    RegisterPrintMask();
    RegisterCommand();
    if (CreateThread("dev_rrc", DEV_RRC_STACK_SIZE, DEV_RRC_PRIORITY, -1) == MW_THREAD_FAIL) {
        mw_print(RRC_PRINT_BLK, MW_MASK_ERR, "%s] dev_rrc thread failed\n", __func__);
        return -1;
    }
    return 0;
}

int DeviceRrc::Put(MwMsgBlock* mblk) {
    return Putq(mblk) < 0 ? -1 : 0;
}

// Takes one block per call, and answers -1 both when the queue fails and when it yields no block.
// Timer blocks bypass ProcessMblk, so the release at its end does not cover them.
int DeviceRrc::Service() {
    MwMsgBlock* mblk = nullptr;
    if (Getq(mblk) < 0 || mblk == nullptr)
        return -1;
    if (mblk->GetSourceID() == SRC_TIMER)
        proc_rcv_timer_rrc(mblk);
    else
        ProcessMblk(mblk);
    return 0;
}

void DeviceRrc::ProcessMblk(MwMsgBlock* mblk) {
    if (mblk == nullptr)
        return;
    // The block is released below whether or not a route was found, so a handler reached from here
    // leaves that to this method. The log line reads the source id and so must come before the
    // release.
    if (!route_by_source(mblk))
        mw_print(RRC_PRINT_BLK, MW_MASK_ABN, "%s] src_id=0x%x err\n", __func__,
                 mblk->GetSourceID());
    mblk->Release(__func__, __LINE__);
}

void DeviceRrc::RegisterPrintMask() {
    rrc_register_print_mask();
}

// ---------------------------------------------------------------------------------------------
// Settings.
// ---------------------------------------------------------------------------------------------

void DeviceRrc::read_device_config() {
    // Without the block the values in use stay, at first the class defaults such as cell 100 and
    // 900 frames, and the SPS period is left alone too.
    if (m_ports.device_param == nullptr) {
        mw_print(RRC_PRINT_BLK, MW_MASK_ERR, "%s] no device parameters, settings kept\n", __func__);
        return;
    }
    read_device_config(*m_ports.device_param);
}

// The casts keep the low bits without a range check: a gw_id of 0x12345 is stored as 0x2345, and a
// ch_index of 256 becomes 0.
void DeviceRrc::read_device_config(const Kesa_device_param_t& p) {
    DeviceRrcDB& db = m_devDB;
    db.m_cell_id = static_cast<uint16_t>(p.gw_id);
    db.m_ch_index = static_cast<uint8_t>(p.ch_index);
    db.m_num_ch = static_cast<uint8_t>(p.num_ch);
    db.m_num_fr = static_cast<uint16_t>(p.num_fr);
    db.m_num_sf = static_cast<uint8_t>(p.num_sf);
    db.m_num_sf_relay = static_cast<uint8_t>(p.relay_sf);
    db.m_num_sf_relay_sps = static_cast<uint8_t>(p.relay_sps_sf);
    db.m_rf_band = static_cast<uint16_t>(p.rf_band);
    db.m_size_pre = static_cast<uint8_t>(p.size_pre);
    db.m_auto_sync = static_cast<uint8_t>(p.auto_sync);
    db.m_tier = static_cast<uint8_t>(p.tier);
    db.m_service_mode = static_cast<uint8_t>(p.service_mode);
    db.m_relay_target = static_cast<uint16_t>(p.relay_target);
    db.m_is_relay_master = static_cast<uint8_t>(p.relay_master);
    db.m_gw_first = static_cast<uint8_t>(p.gw_first);
    // The window checks of lent carriers and pending requests count frames of this hyperframe.
    m_RLR.m_num_fr = db.m_num_fr;
    m_rlr_req.m_num_fr = db.m_num_fr;
    // Going through the setter keeps a zero in the block from replacing the period in use; the
    // other settings are taken over even then.
    set_sps_period(p.sps_period, __func__);
}

void DeviceRrc::set_sps_period(uint32_t period, const char* func) {
    // The period is a modulus of the SPS query, the result check and the confirmation's wait.
    if (period == 0) {
        mw_print(RRC_PRINT_BLK, MW_MASK_ERR, "%s] sps_period=0 refused, kept %u\n", func,
                 _sps_period);
        return;
    }
    _sps_period = period;
}

// Lists nine of the settings. Tier, service mode, automatic sync, relay target, relay master and
// gw_first are held but not printed.
void DeviceRrcDB::Show() const {
    mw_printf("%5s %4s %3s %3s %3s %2s %5s %3s %3s\n", "cell", "ban", "ch", "num", "fr", "sf",
              "relay", "sps", "pre");
    mw_printf("0x%03x %4d %3d %3d %3d %2d %5d %3d %3d\n", m_cell_id, m_rf_band, m_ch_index,
              m_num_ch, m_num_fr, m_num_sf, m_num_sf_relay, m_num_sf_relay_sps, m_size_pre);
}

// ---------------------------------------------------------------------------------------------
// Listing.
// ---------------------------------------------------------------------------------------------

namespace {

// Unpacks a start time as bits 20 to 29, bits 16 to 19 and the low 16 bits; the top two bits are
// dropped. For example 0x01230045 prints as 018.3.0069, and a timer not started yet shows
// 000.0.0000.
void show_time(uint32_t t) {
    mw_printf("   %03u.%u.%04u", (t >> 20) & 0x3FFu, (t >> 16) & 0xFu, t & 0xFFFFu);
}

}  // namespace

// An rnti of 0xFFFF lists every context. Any other value narrows only the context listings at the
// end; the role's own state, settings and timers are printed regardless.
void DeviceRrc::Show(uint16_t rnti, uint8_t link, uint8_t detail) {
    // Read once, so that the remainders in one listing share the same divisor. They rely on
    // set_sps_period refusing 0.
    const uint32_t period = _sps_period;
    // Null while nothing is attached; the fields taken from the context then print as IDLE or 0.
    const RrcContext* own = m_ctxt;
    mw_printf("==========================\n");
    mw_printf(" rrc info\n");
    mw_printf("==========================\n");
    mw_printf("mib -------------------\n");
    _mib.Show();
    mw_printf("db  -------------------\n");
    m_devDB.Show();
    mw_printf("-----------------------\n");
    mw_printf("hfn=%d sfn=%d\n", m_hfn.load(), m_frame.load());
    mw_printf("sps_period   =%u\n", period);
    mw_printf("state        =%s\n", own != nullptr ? get_rrc_conn_state(own->m_state) : "IDLE");
    mw_printf("svc_type     =%d\n", own != nullptr ? own->m_svc_type : 0);
    mw_printf("equip_id     =0x%x\n", own != nullptr ? own->m_equipmentId : 0);
    mw_printf("vorel_attach =%d\n", own != nullptr ? own->m_vorel_attach : 0);
    mw_printf("rsync_mode   =%s\n", get_rrc_rsync_mode_type(m_rsync_mode));
    mw_printf("sync_fail_cnt=%d\n", m_sync_fail_cnt);
    mw_printf("lastsync     =%d(m=0)\n", m_syncreq_is_rsync);
    // The number in brackets is the frame's position within the SPS period: with a period of 900,
    // frame 1000 gives 100, and the initial 0.900 gives 0.
    mw_printf("est_cnf      =%d.%03d(%u)\n", m_ddc_est_cnf.hfn, m_ddc_est_cnf.frame,
              m_ddc_est_cnf.frame % period);
    mw_printf("sib_fail_cnt =%d\n", m_sib_fail_cnt);
    mw_printf("select_dev   =0x%x odd=%d\n", m_sync_target.dev_id, m_sync_target.is_odd_frame);
    // These stay -1, the same start value as m_sps_start and m_sps_end, when there is no own
    // context to ask.
    int16_t start = -1;
    int16_t end = -1;
    if (own != nullptr)
        own->GetLinkSPSDuration(start, end);
    mw_printf("sps_range    =%d~%d(%d~%d)\n", m_sps_start, m_sps_end, start, end);
    const int trig = m_sps_trig_sfn;
    // A negative value is printed as it is. The unsigned period would turn -1 into 4294967295
    // before the division, and a period of 900 would then show 795.
    mw_printf("sps_trig_sfn =%d(%d)\n", trig, trig < 0 ? trig : static_cast<int>(trig % period));
    mw_printf("M8_sfn       =%d.%03d(%u)\n", m_recv_M8.hfn, m_recv_M8.frame,
              m_recv_M8.frame % period);
    mw_printf("relay_master =%d\n", own != nullptr ? own->m_relay_master_requested : 0);
    mw_printf("relay_dev_num=%d\n", m_num_of_relay_device);
    mw_printf("divide_meter_regi =%d\n", m_divide_meter_register);

    mw_printf("%5s%5s%5s%5s%5s%5s%5s%5s\n", "t302", "t310", "n310", "n311", "n312", "n320", "TxPwr",
              "RxPwr");
    mw_printf("%5d%5d%5d%5d%5d%5d%5d%5d\n", m_t302, m_t310, m_n310, m_n311, m_n312, m_n320,
              m_relay_tx_pwr, m_relay_rx_pwr);

    // The three arrays and the heading share one column order, Sync, SIB, Rel, then T300 to T311.
    // A timer added to one must take the same place in the others.
    const MwTimerData* handles[] = {m_timer_Sync, m_timer_SIB,  m_timer_Rel,  m_timer_T300,
                                    m_timer_T301, m_timer_T302, m_timer_T310, m_timer_T311};
    const uint32_t timeouts[] = {m_sync_timeout, m_SIB_timeout,  m_Rel_timeout,  m_T300_timeout,
                                 m_T301_timeout, m_T302_timeout, m_T310_timeout, m_T311_timeout};
    const uint32_t starts[] = {m_sync_start_time, m_SIB_start_time,  m_Rel_start_time,
                               m_T300_start_time, m_T301_start_time, m_T302_start_time,
                               m_T310_start_time, m_T311_start_time};
    mw_printf("%10s%10s%10s%10s%10s%10s%10s%10s\n", "Sync", "SIB", "Rel", "T300", "T301", "T302",
              "T310", "T311");
    for (const MwTimerData* h : handles)
        mw_printf("0x%08x", rrc_handle_of(h));
    mw_printf("\n");
    for (uint32_t t : timeouts)
        mw_printf("%10u", t);
    mw_printf("\n");
    for (uint32_t t : starts)
        show_time(t);
    mw_printf("\n");
    mw_printf("T302_to=%10u\n", m_T302_timeout);

    m_RLR.show_rlr();
    m_rlr_req.show();
    showTcrntiCtxt();

    // The own context is matched by C-RNTI alone; the link argument plays no part.
    if (m_ctxt == nullptr)
        mw_printf("m_ctxt=NULL\n");
    else if (rnti == 0xFFFF || rnti == m_ctxt->m_crnti)
        m_ctxt->Show(detail);
    // Several listed contexts can share a C-RNTI on different links, so the link is compared as
    // well. Link 255 matches any link, and with rnti 0xFFFF the link is ignored.
    for (RrcContext* c = m_rrcQueue.first(); c != nullptr; c = MwQueue<RrcContext>::next_of(c)) {
        if (rnti == 0xFFFF || (c->m_crnti == rnti && (link > 254 || link == c->m_link)))
            c->Show(detail);
    }
    mw_printf("==========================\n");
}
