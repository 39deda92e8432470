// DdcApp: the DDC task's application side: the messages the socket task builds from the frames
// of app and service applications (the senders, run in the caller's thread), and the frames DDC
// sends back (the builders, run in the "ddc" thread).
#pragma once

#include <stdint.h>

#include "ddc_app_cb.h"
#include "ddc_refusals.h"
#include "ddc_types.h"
#include "mw_msg_block.h"

class Ddc;
class DdcSvcAppInfo;

// The kinds of the requests refused to senders other than app, said once each per sender.
enum DdcAppRefusal : uint8_t {
    REFUSED_SVC_ID_0 = 1,
    REFUSED_SVC_HELD,     // a registration of a service id held already
    REFUSED_SVC_NOT_REG,  // a registration not made
    REFUSED_SVC_DEREG,    // a deregistration of an application not held
    REFUSED_SVC_NOT_ITS,  // a service id's request from another address than its application's
    REFUSED_SVC_UNKNOWN,  // a service id held by no application
    REFUSED_DEVICE,       // a device not registered
    REFUSED_DATA_LEN,     // data whose length is not the request's
    REFUSED_SVC_EXPIRED,  // a service application dropped: its echoes went unanswered
};

class DdcApp {
public:
    explicit DdcApp(Ddc* ddc) : m_ddcInstance(ddc), get_param_info() {}
    virtual ~DdcApp() {}

    // Routes one application message to its handler and releases it.
    void ReceiveHandler(MwMsgBlock* mblk);
    // Whether the refusal of a request of ip:port, of the kind what, is said with a line: always
    // for app; for another sender the first of each kind, later ones counted, their count said
    // now and then in a summary line written here ("ddc" thread).
    bool SayRefusal(uint32_t ip, uint16_t port, uint8_t what);

    // ---- handlers, in the "ddc" thread; each leaves its block to ReceiveHandler ----
    void rcv_app_ddc_data_req(MwMsgBlock* mblk);
    void rcv_app_ddc_dereg_rsp(MwMsgBlock* mblk);
    void rcv_app_ddc_reg_rsp(MwMsgBlock* mblk);
    void rcv_app_ddc_ca_setup_rsp(MwMsgBlock* mblk);
    void rcv_app_ddc_echo_rsp(MwMsgBlock* mblk);
    void rcv_app_ddc_release_req(MwMsgBlock* mblk);
    void rcv_app_ddc_gw_parameter_req(MwMsgBlock* mblk);
    void rcv_app_ddc_device_info_req(MwMsgBlock* mblk);
    void rcv_app_ddc_svc_data_req(MwMsgBlock* mblk);
    void rcv_app_ddc_svc_reg_req(MwMsgBlock* mblk);
    void rcv_app_ddc_svc_dereg_req(MwMsgBlock* mblk);
    void rcv_app_ddc_svc_echo_rsp(MwMsgBlock* mblk);
    void rcv_app_ddc_svc_echo_req(MwMsgBlock* mblk);

    // ---- senders: an application message into the DDC task's queue; 0, or -1 (logged) ----
    int snd_app_ddc_data_req(uint32_t device_id, uint8_t is_sps, int8_t meter_eb_id,
                             uint8_t seq_index, uint16_t data_leng, const uint8_t* data);
    // peer_ip:peer_port: the sender, checked against the registered service application.
    int snd_app_ddc_svc_data_req(uint32_t device_id, uint8_t svc_id, uint8_t seq_index,
                                 uint16_t data_leng, const uint8_t* data, uint32_t peer_ip,
                                 uint16_t peer_port);
    int snd_app_ddc_reg_rsp(uint32_t device_id);
    int snd_app_ddc_dereg_rsp(uint32_t device_id);
    int snd_app_ddc_release_req(uint32_t device_id);
    int snd_app_ddc_ca_setup_rsp(uint16_t seq_index, uint8_t dev_id_type, uint32_t app_boot_time);
    int snd_app_ddc_echo_rsp(uint16_t seq_index, uint32_t app_boot_time);
    int snd_app_ddc_svc_echo_rsp(uint8_t svc_id, uint16_t seq_index, uint32_t app_boot_time,
                                 uint32_t peer_ip, uint16_t peer_port);
    int snd_app_ddc_svc_echo_req(uint8_t svc_id, uint16_t seq_index, uint32_t app_boot_time,
                                 uint32_t peer_ip, uint16_t peer_port);
    // param_type_list: param_num big-endian u16 ids as they came in the frame.
    int snd_app_ddc_gw_parameter_req(uint32_t device_id, uint8_t param_num,
                                     const uint8_t* param_type_list, uint32_t peer_ip,
                                     uint16_t peer_port);
    int snd_app_ddc_device_info_req(uint8_t svc_id, uint32_t device_id, uint32_t peer_ip,
                                    uint16_t peer_port);
    int snd_app_ddc_svc_reg_req(uint8_t svc_id, uint32_t peer_ip, uint16_t peer_port);
    int snd_app_ddc_svc_dereg_req(uint8_t svc_id, uint32_t peer_ip, uint16_t peer_port);
    // The stack API's requests (their messages are not routed in the gateway).
    int snd_app_ddc_est_req(uint32_t equip_id, uint8_t svc_type, uint8_t num_of_meter,
                            vorel_cb_reg_cnf_t cbRegCnf, vorel_cb_data_cnf_t cbDataCnf,
                            vorel_cb_data_ind_t cbDataInd, vorel_cb_reg_cnf_t cbDeregCnf,
                            vorel_cb_ind_t cbStopInd, vorel_cb_ind_t cbDisconnectInd,
                            vorel_cb_resp_t cbResp);
    int snd_app_ddc_get_param_req(uint8_t type, vorel_cb_get_rsp_t cbGetRsp,
                                  vorel_cb_resp_t cbResp);
    // val: len bytes of the value (len at most DDC_APP_DATA_MAX).
    int snd_app_ddc_set_param_req(uint8_t type, const uint8_t* val, int len,
                                  vorel_cb_resp_t cbResp);

    // ---- callbacks of an in-process application ----
    void cbRegCnf(uint8_t proc_result, uint8_t meter_num);
    void cbDeregCnf(uint8_t proc_result, uint8_t meter_num);
    void cbStopInd();
    void cbDisconnectInd();
    void cbDataCnf(uint8_t svc_id, int8_t eb_id, uint8_t msg_type, uint8_t cnf_result);
    void cbDataInd(uint8_t svc_id, uint8_t* data, uint16_t leng);

    // ---- frame builders: 0 when handed to the socket, -1 when nothing was sent (logged) ----
    // A device is named in naming: the identifier type its receiver was told (a service
    // application's registration answer), or DDC_NAMING_OF_LINK for the master's.
    int sndRegInd(uint16_t rnti, uint8_t svc_type, uint8_t tier_depth, const char* uip,
                  uint32_t port, uint8_t naming = DDC_NAMING_OF_LINK);
    int sndDeregInd(uint16_t rnti, const char* uip, uint32_t port, const char* title,
                    uint8_t naming = DDC_NAMING_OF_LINK);
    // The end of entry e, which leaves the table without DEREG_TRIG.
    int sndDeregIndOf(const ddc_rnti_reg_info_t& e, const char* uip, uint32_t port,
                      const char* title, uint8_t naming = DDC_NAMING_OF_LINK);
    int sndDataInd(uint16_t rnti, const uint8_t* data, uint16_t leng, const char* ip, uint32_t port,
                   uint8_t naming = DDC_NAMING_OF_LINK);
    int sndDataCnf(uint16_t rnti, uint8_t seq_index, int cnf_result, const char* ip, uint32_t port);
    int sndReportInd(uint16_t rnti, uint8_t report_type, uint32_t value, const char* ip,
                     uint32_t port);
    int sndCASetupReq(const char* ip, uint32_t port);
    int sndEchoReq(const char* ip, uint32_t port);
    int sndSvcEchoReq(DdcSvcAppInfo* obj);
    int sndSvcEchoRsp(uint8_t svc_id, uint16_t seq_index, uint32_t uip, uint16_t port);
    int sndSvcRegRsp(uint8_t svc_id, uint8_t result, uint32_t ip, uint16_t port,
                     uint8_t naming = DDC_NAMING_OF_LINK);
    int sndDeviceInfoRsp(uint8_t svc_id, uint16_t rnti, uint32_t uip, uint16_t port,
                         uint8_t naming = DDC_NAMING_OF_LINK);
    int sndGetParamRsp(uint32_t device_id, uint8_t result, uint8_t param_num,
                       const uint16_t* param_type_list, const uint8_t* param_result_list,
                       const uint32_t* param_value_list, uint32_t ip, uint16_t port);

    Ddc* m_ddcInstance;
    vorel_parameter_info_t get_param_info;  // nothing fills it in the gateway
    // The requests of senders other than app refused ("ddc" thread).
    DdcRefusals m_refusals;
};
