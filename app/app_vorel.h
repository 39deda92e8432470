// AppVorel: app's side of the link's procedures: it acts on DDC's messages (0xDC01 to 0xDC0B)
// and builds the payload of every request app sends to DDC.
#pragma once

#include <stdint.h>

#include "app_types.h"
#include "mw_msg_block.h"

class App;

class AppVorel {
public:
    explicit AppVorel(App* app) : m_app(app) {}
    virtual ~AppVorel() {}

    // One message of the socket task; the block is released.
    void ReceiveHandler(MwMsgBlock* mb);

    // ---- senders ----
    void snd_vorel_ca_setup_rsp(uint16_t seq_index, uint8_t dev_id_type, uint32_t peer_ip,
                                uint16_t peer_port);
    void snd_vorel_echo_rsp(uint16_t seq_index, uint32_t peer_ip, uint16_t peer_port,
                            int32_t pnt_level);
    void snd_vorel_reg_rsp(uint32_t device_id, uint32_t peer_ip, uint16_t peer_port,
                           uint8_t result = app_vorel_result__success);
    void snd_vorel_dereg_rsp(uint32_t device_id, uint32_t peer_ip, uint16_t peer_port);
    void snd_vorel_device_info_req(uint32_t device_id, uint32_t peer_ip, uint16_t peer_port);
    // Asks again for the device information of every entry that has no stack id yet.
    void ask_missing_device_info(uint32_t peer_ip, uint16_t peer_port);
    void snd_vorel_svc_reg_req(uint8_t svc_id, uint32_t peer_ip, uint16_t peer_port);
    void snd_vorel_svc_echo_rsp(uint8_t svc_id, uint16_t seq_index, uint32_t peer_ip,
                                uint16_t peer_port);
    void sndSvcEchoReq();
    void SndDataRequest(uint32_t rnti, const uint8_t* data, uint32_t data_leng, uint32_t peer_ip,
                        uint16_t peer_port);
    void SndNASDataRequest(uint32_t rnti, const uint8_t* data, uint32_t data_leng, uint32_t peer_ip,
                           uint16_t peer_port);
    void SndSvcDataRequest(uint32_t rnti, const uint8_t* data, uint32_t data_leng, uint32_t peer_ip,
                           uint16_t peer_port);
    void SndSvcDeregRequest(uint32_t peer_ip, uint16_t peer_port);
    void SndReleaseRequest(uint32_t rnti);
    void SndGetParamRequest(uint32_t rnti, uint8_t param_num, int32_t pnt_level);
    void SndDeregisterRequest() {}

    // DDC's current address and port.
    uint32_t ddc_ip() const;
    uint16_t ddc_port() const;

    // ---- device payloads of a data indication ----
    void rcv_data_ind__log_data(uint32_t rnti, uint32_t length, const uint8_t* data);
    void rcv_data_ind__dummy_data(uint32_t rnti, uint32_t length, uint8_t* data, uint32_t peer_ip,
                                  uint16_t peer_port);

private:
    void rcv_ca_setup_req(MwMsgBlock* mb);
    void rcv_echo_req(MwMsgBlock* mb);
    void rcv_reg_ind(MwMsgBlock* mb);
    void rcv_dereg_ind(MwMsgBlock* mb);
    void rcv_device_info_rsp(MwMsgBlock* mb);
    void rcv_data_ind(MwMsgBlock* mb);
    void rcv_nas_data_ind(MwMsgBlock* mb);
    void rcv_data_cnf(MwMsgBlock* mb);
    void rcv_svc_reg_rsp(MwMsgBlock* mb);
    void rcv_svc_echo_req(MwMsgBlock* mb);
    void rcv_svc_echo_rsp(MwMsgBlock* mb);
    // Frames head (head_len bytes) and data (data_len bytes) as one payload and sends it.
    int send_payload(uint8_t cmd, const uint8_t* head, uint32_t head_len, const uint8_t* data,
                     uint32_t data_len, int32_t pnt_level, uint32_t peer_ip, uint16_t peer_port);
    // The entry of a wire device id; none: a "not exist" line naming func.
    app_rnti_reg_info_t* find_device(uint32_t device_id, const char* func);
    // The data requests' common part: 0 when the entry of rnti is missing.
    int snd_data(uint8_t cmd, uint32_t rnti, const uint8_t* data, uint32_t data_leng,
                 uint32_t peer_ip, uint16_t peer_port, const char* who);

    App* m_app;
};
