/*
 * Builds the application's one task object, starts its thread and hands the messages of its queue
 * to the helper objects. Construction reads the NIDD settings and creates the socket-message,
 * timer, TAP and NIDD helpers, which reach the shared state through the App pointer they are
 * given. Create then stores the service id, registers print masks and shell commands, starts the
 * thread and, in service mode, the registration delay. After that Service takes one message at a
 * time and picks the helper by source id. ReleaseInstance undoes this: thread first, then queue,
 * then object.
 */
#include "app.h"

#include <stdio.h>
#include <string.h>
#include <sys/time.h>
#include <time.h>

#include "app_nidd.h"
#include "app_print.h"
#include "app_socket.h"
#include "app_text.h"
#include "app_timer.h"
#include "app_tuntap.h"
#include "app_vorel.h"
#include "mw_alloc.h"
#include "mw_conf_line.h"
#include "mw_shell.h"

App* App::_instance = nullptr;
// The same object as _instance, for code outside the class. It is set after the constructor has
// returned, so it is still null while App is being built.
App* gApp = nullptr;

// Packs the second into the upper half and the milliseconds into the lower: 56.789 s gives 56 <<
// 16 | 789 = 0x00380315. The minute is not kept, so values start again from 0 each minute and two
// of them can only be compared within the same minute.
uint32_t get_phy_time() {
    timeval tv;
    gettimeofday(&tv, nullptr);
    tm t;
    const time_t s = tv.tv_sec;
    localtime_r(&s, &t);
    return (static_cast<uint32_t>(t.tm_sec) << 16) | static_cast<uint32_t>(tv.tv_usec / 1000);
}

// The name count comes from the array size, 18 here, so a name added to the list is counted
// without a second edit. When the mask setup returns non-zero, the block is enabled directly with
// the same default mask.
void app_register_print_block() {
    static const char* const names[] = {"TXD", "RXD", "EST", "REG", "DRG", "API",
                                        "TXS", "RXS", "ECH", "CAS", "RPT", "PRM",
                                        "DCF", "PER", "SKT", "TUN", "NID", "NIM"};
    MwPrintMask::SetBlkMask(MW_BLK_APP_OWN, 1);
    if (MwPrintMask::InitUserMaskStr(MW_BLK_APP_OWN, "APP", APP_PRINT_MASK,
                                     static_cast<int>(sizeof(names) / sizeof(names[0])),
                                     names) != 0)
        MwPrintMask::EnableBlk(MW_BLK_APP_OWN, APP_PRINT_MASK, "APP");
    MwPrintMask::SetDumpSize(MW_BLK_APP_OWN, APP_DUMP_SIZE);
}

App::App()
    : MwTask(MW_STYLE_QUEUE),
      m_vorelInterface(nullptr),
      m_timerInterface(nullptr),
      m_tuntapInterface(nullptr),
      m_niddInterface(nullptr),
      _svc_id(0),
      is_return_trig(0),
      T_DATA_timer(nullptr),
      T_DATA_start_time(0),
      T_DATA_try_count(0),
      T_DATA_timeout(5000),
      T_DATA_repeat(1),
      test_return(),
      app_boot_time(static_cast<uint32_t>(time(nullptr))),
      vorel_boot_time(0),
      device_identifier_type(app_vorel_device_identifier__vorel_id),
      T_RETURN_DATA(),
      T_SVC_REG_REQ_timer(nullptr),
      T_SVC_REG_REQ_start_time(0),
      T_wait_SVC_REG_RSP_timer(nullptr),
      T_wait_SVC_REG_RSP_start_time(0),
      T_SVC_ECHO_timer(nullptr),
      T_SVC_ECHO_start_time(0),
      req_seq_index(0xFFFF),
      rsp_seq_index(0xFFFF),
      echo_req_cnt(0),
      echo_rsp_cnt(0),
      T_get_param(nullptr),
      t_get_param_type(1),
      T_device_release(nullptr),
      rnti_reg_info_index(0),
      device_info_ask_index(0),
      rnti_reg_info(),
      m_log_print_equip_id(0),
      dummy_data_rcv_count(0),
      dummy_data_snd_count(0),
      dummy_data_cnf_count(0),
      m_my_str_tun_ip(),
      m_my_u_tun_ip(0),
      m_netmask_bit(0),
      m_num_of_ip_pool(0),
      m_nidd_conf() {
    m_vorelInterface = new AppVorel(this);
    m_timerInterface = new AppTimer(this);
    m_tuntapInterface = new AppTuntap(this);
    mw_printf("app_boot_time=%d\n", app_boot_time);
    // The table is put in its start state before the settings are read and before Create starts
    // the thread that works on it.
    init_rnti_reg_info(__func__, __LINE__);
    readNiddConfig();
    // Must follow readNiddConfig: the port and the server address are passed by value here, and
    // init() builds the pool from the TAP address and pool size that readNiddConfig stored in App.
    m_niddInterface =
        new CAppNidd(this, m_nidd_conf.dev_port, m_nidd_conf.as_ip, m_nidd_conf.as_port);
    m_niddInterface->init();
}

// Defaults go in first, so a missing file still leaves a device port and a server address. In that
// case the early return also leaves the TAP address, prefix length and pool size at the zeros of
// the constructor.
void App::readNiddConfig() {
    app_nidd_conf_defaults(&m_nidd_conf);
    FILE* f = mw_conf_open(APP_NIDD_CONF_PATH);
    if (f == nullptr) {
        mw_printf(APP_RED "%s] ERR] file open error=%s\n" APP_COLOR_END, __func__,
                  APP_NIDD_CONF_PATH);
        return;
    }
    // The count of refused values is kept for main, which ends the program when it is above 0.
    m_nidd_refused = app_read_nidd_conf(f, &m_nidd_conf);
    fclose(f);
    // Copied only after the reader has checked the numbers against each other: a bad prefix length
    // has by then cleared the address, and a bad pool size has become 0.
    snprintf(m_my_str_tun_ip, sizeof(m_my_str_tun_ip), "%s", m_nidd_conf.tun_ip);
    m_my_u_tun_ip = m_nidd_conf.u_tun_ip;
    m_netmask_bit = m_nidd_conf.netmask_bit;
    m_num_of_ip_pool = m_nidd_conf.num_of_ip_pool;
}

App::~App() {
    // The table is reset while the helper objects still exist; they are deleted only afterwards.
    init_rnti_reg_info(__func__, __LINE__);
    delete m_vorelInterface;
    delete m_timerInterface;
    delete m_tuntapInterface;
    delete m_niddInterface;
}

// Creates the object on the first call and returns the same one later. main makes that first call
// before it creates the shell thread, the socket and the app thread.
App* App::Instance() {
    if (_instance == nullptr) {
        _instance = new App();
        i_new(_instance, sizeof(App), __FILE__, __func__, __LINE__);
        gApp = _instance;
    }
    return _instance;
}

// Does nothing without an instance, so a second call is harmless. Both pointers are nulled at the
// end, and a later Instance() would build a new object.
void App::ReleaseInstance() {
    if (_instance == nullptr)
        return;
    // The thread has to stop before the queue is drained and the object deleted, since Service
    // uses both.
    if (_instance->IsThreadRun())
        _instance->DestoryThread();
    // Messages still queued have no reader any more; each is released here, until Getq reports an
    // empty queue with a negative value.
    MwMsgBlock* mb = nullptr;
    while (_instance->Getq(mb) >= 0)
        mb->Release();
    i_delete(_instance, sizeof(App), __func__, __LINE__);
    delete _instance;
    _instance = nullptr;
    gApp = nullptr;
}

int App::Create(uint8_t svc_id) {
    // Stored first because is_master_app_mode() below decides by it: id 0 is the master, any other
    // id a service application.
    _svc_id = svc_id;
    app_register_print_block();
    RegisterShellCommands();
    if (CreateThread("app", 0x10000, 46, -1) == MW_THREAD_FAIL)
        app_print(MW_MASK_ERR, APP_RED "%s] thread app not started\n" APP_COLOR_END, __func__);
    m_log_print_equip_id = svc_id;
    // Only a service application registers, and only when the socket object exists, as the peer
    // address and port come from it.
    if (!is_master_app_mode() && gAppSocket != nullptr)
        start_SVC_REG_REQ(T_SVC_REG_REQ_START_TIMEOUT, gAppSocket->m_upeer_ip,
                          static_cast<uint16_t>(gAppSocket->m_peer_port));
    return 0;
}

void App::TestPrint() {
    mw_printf("%s:%s:%d\n", __FILE__, __func__, __LINE__);
}

// Handles at most one message per call. A known source has its block passed on to the helper's
// ReceiveHandler; a block from an unknown source goes to no helper, so it is reported and released
// here.
int App::Service() {
    MwMsgBlock* mb = nullptr;
    if (Getq(mb) < 0 || mb == nullptr)
        return -1;
    switch (mb->GetSourceID()) {
        case APP_SRC_SOCKET:
            m_vorelInterface->ReceiveHandler(mb);
            break;
        case APP_SRC_TIMER:
            m_timerInterface->ReceiveHandler(mb);
            break;
        case APP_SRC_TUNTAP:
            m_tuntapInterface->ReceiveHandler(mb);
            break;
        default:
            app_print(MW_MASK_ABN, "%s:%s] src=0x%x\n", "app.cpp", "Service", mb->GetSourceID());
            mb->Release(__func__, __LINE__);
            break;
    }
    return 0;
}

namespace {

// Splits the stamp as thousandths: 12345 prints as 12.345. A null handle means the timer is not
// set.
void print_timer(const char* name, const MwTimerData* h, uint32_t timeout, uint32_t stamp) {
    mw_printf("%-26s=%p timeout=%d start=%d.%03d\n", name, static_cast<const void*>(h), timeout,
              stamp / 1000, stamp % 1000);
}

}  // namespace

void App::show_info() {
    mw_printf("=================================================================\n");
    mw_printf(" app info\n");
    mw_printf("m_vorelInterface=%p m_timerInterface=%p\n", static_cast<void*>(m_vorelInterface),
              static_cast<void*>(m_timerInterface));
    mw_printf("svc_id=0x%x\n", _svc_id);
    mw_printf("rnti=%d data_req_seq_idx=%d rcv_echo_cnt=%d rcv_seq_index=%d\n", 0, 0, 0, 0);
    print_timer("T_DATA_timer", T_DATA_timer, T_DATA_timeout, T_DATA_start_time);
    mw_printf("T_DATA_try_count=%d\n", T_DATA_try_count);
    // Only slots with a timer are printed, out of up to 64. The timeout shows as 0 because a slot
    // stores no timeout of its own.
    for (const app_return_data_t& r : T_RETURN_DATA) {
        if (r.timer != nullptr)
            print_timer("T_RETURN_DATA_timer", r.timer, 0, r.start_time);
    }
    print_timer("T_SVC_REG_REQ_timer", T_SVC_REG_REQ_timer, T_SVC_REG_REQ_START_TIMEOUT,
                T_SVC_REG_REQ_start_time);
    print_timer("T_wait_SVC_REG_RSP_timer", T_wait_SVC_REG_RSP_timer, T_WAIT_SVC_REG_RSP_TIMEOUT,
                T_wait_SVC_REG_RSP_start_time);
    print_timer("T_SVC_ECHO_timer", T_SVC_ECHO_timer, T_SVC_ECHO_TIMEOUT, T_SVC_ECHO_start_time);
    mw_printf("T_get_param=%p type=%d\n", static_cast<void*>(T_get_param), t_get_param_type);
    mw_printf("T_device_release=%p\n", static_cast<void*>(T_device_release));
    mw_printf("echo req=%d/%d rsp=%d/%d\n", req_seq_index, echo_req_cnt, rsp_seq_index,
              echo_rsp_cnt);
    mw_printf("app_boot_time=0x%08x\n", app_boot_time);
    mw_printf("vorel_boot_time=0x%08x\n", vorel_boot_time);
    mw_printf("device_identifier_type=%d(0:vorel_id)\n", device_identifier_type);
    mw_printf("log_print_equip_id =0x%08x\n", m_log_print_equip_id);
    mw_printf("rnti_info=\n");
    mw_printf(
        "\t  idx   equip_id  rnti      state tier    ind    req    cnf icmp(r/t) "
        "udp(rx/tx)       device-ip  port           AS-ip  port\n");
    // Free entries are skipped, but the printed index stays the position in the table.
    for (int i = 0; i < APP_MAX_RNTI_REG_INFO; i++) {
        const app_rnti_reg_info_t& e = rnti_reg_info[i];
        if (e.state == REG_STATE__NONE)
            continue;
        // Room for the longest dotted IPv4 text, 15 characters and the terminator. The device and
        // server addresses share it, which is why they are printed by separate calls.
        char dev[16];
        mw_printf("\t [%3d] 0x%08x 0x%03x %10s %4d %6d %6d %6d %4d/%4d %5d/%5d", i, e.equip_id,
                  e.rnti, get_app_rnti_info_state(e.state), e.tier_depth, e.data_ind_cnt,
                  e.data_req_cnt, e.data_cnf_cnt, e.icmp_req_cnt, e.icmp_reply_cnt, e.udp_rcv_cnt,
                  e.udp_snd_cnt);
        mw_printf(" %15s %5d", app_ip_text(e.ip_addr, dev), e.port);
        // The server address belongs to a NIDD session, so it is shown only for an entry that has
        // a port; the others print address 0 and port 0.
        const bool as = e.port != 0 && m_niddInterface != nullptr;
        mw_printf(" %15s %5d\n", app_ip_text(as ? m_niddInterface->as_ip() : 0, dev),
                  as ? m_niddInterface->as_port() : 0);
    }
    mw_printf("=================================================================\n");
    mw_printf(" app tun info\n");
    mw_printf("tun_ip   =%s(0x%08x)\n", m_my_str_tun_ip, m_my_u_tun_ip);
    mw_printf("netmask  =%d\n", m_netmask_bit);
    mw_printf("num_of_ip_pool =%d\n", m_num_of_ip_pool);
    if (gAppSocket != nullptr)
        gAppSocket->show_info();
    mw_printf("=================================================================\n");
}
