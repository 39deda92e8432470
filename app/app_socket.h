// AppSocket: app's end of the UDP link to DDC. Its thread "AppSock" receives on the own port of
// every local address, reassembles and checks the frames (the CRC always), reads each command
// DDC sends and puts it as a message to the App task; the senders of AppVorel send through it.
// Frames are taken only from DDC's address and port of the command line.
#pragma once

#include <stdint.h>

#include <atomic>

#include "app_types.h"
#include "ddc_frame.h"
#include "ddc_refusals.h"
#include "mw_msg_block.h"
#include "mw_socket.h"
#include "mw_task.h"

// DDC's largest frame: the service-registration response listing a full table of devices
// (12 bytes and 8 a device, 8,215 bytes with the frame's 11).
#define APP_SOCKET_RCV_BUFF_SIZE (DDC_FRAME_OVERHEAD + 12 + 8 * APP_MAX_RNTI_REG_INFO)
#define APP_SOCKET_RECV_SIZE 9216

class AppSocket : public MwTask, public MwSocket {
public:
    static AppSocket* Instance();
    static void ReleaseInstance();

    ~AppSocket() override;

    using MwTask::Create;
    // Own port on every local address; DDC at peer_ip:peer_port. Starts the thread "AppSock".
    int Create(int port, const char* peer_ip, int peer_port);
    int Delete() override { return 0; }
    // Binds and receives for ever; a socket that cannot be bound ends the process (exit code 1).
    int Service() override;

    static int32_t recv(MwMsgBlock* block);
    // One datagram from peer_ip (host order):peer_port; at most one frame out of the buffer.
    void recv_proc(const uint8_t* data, uint32_t leng, uint32_t peer_ip, uint16_t peer_port);
    void MessageHandler(const ddc_frame_t& f, uint32_t peer_ip, uint16_t peer_port);

    // buff holds the msg_len payload bytes at offset 8 and 3 free bytes behind them: the frame
    // is completed in place and sent. The bytes sent, or 0.
    int send_frame(uint8_t* buff, uint32_t msg_len, uint8_t cmd, int32_t pnt_level,
                   uint32_t peer_ip, uint16_t peer_port);
    int send(const uint8_t* buff, uint32_t len, int32_t pnt_level, uint32_t peer_ip,
             uint16_t peer_port);
    void show_info();

    bool IsDdc(uint32_t peer_ip, uint16_t peer_port) const {
        return peer_ip == m_upeer_ip && static_cast<int>(peer_port) == m_peer_port;
    }

    int m_my_port;
    char m_str_my_ip[16];
    char m_str_peer_ip[16];
    uint32_t m_upeer_ip;
    int m_peer_port;
    std::atomic<uint8_t> snd_seq;  // the app and shell threads both send
    uint8_t rcv_seq;
    uint8_t next_rcv_seq;
    uint32_t rcv_buff_total_leng;
    uint8_t rcv_buff[APP_SOCKET_RCV_BUFF_SIZE];
    // The datagrams of senders other than DDC, refused (receiving thread only).
    DdcRefusals m_refusals;

protected:
    // A datagram longer than the receive buffer: said as the other refusals of its sender are.
    bool SayDropped(uint32_t ip, uint16_t port) override;
    // Sums up refusals counted without a line once their summary is due, when no refusal
    // follows them.
    void Idle() override;

private:
    AppSocket();
    void SaySummary(uint32_t unsaid);
    // Whether a refusal of the kind what of a datagram of ip:port is said with a line: always
    // for DDC; for another sender the first of each kind, later ones counted, their count said
    // now and then in a summary line written here.
    bool SayRefusal(uint32_t ip, uint16_t port, uint8_t what);
    // A datagram of len bytes from ip:port, who is not DDC: dropped, with a line once per
    // sender and a summary of the rest now and then.
    void Refused(int32_t len, uint32_t ip, uint16_t port);
    // The readers of DDC's commands: each checks its payload and puts the message to App.
    void rcv_vorel_svc_echo(const uint8_t* p, uint32_t len, bool req, uint32_t ip, uint16_t port);
    void rcv_vorel_svc_reg_rsp(const uint8_t* p, uint32_t len, uint32_t ip, uint16_t port);
    void rcv_vorel_device_info_rsp(const uint8_t* p, uint32_t len, uint32_t ip, uint16_t port);
    void rcv_vorel_reg_ind(const uint8_t* p, uint32_t len, uint32_t ip, uint16_t port);
    void rcv_vorel_data_cnf(const uint8_t* p, uint32_t len, uint32_t ip, uint16_t port);
    void rcv_vorel_data_ind(const uint8_t* p, uint32_t len, bool nas, uint32_t ip, uint16_t port);
    void rcv_vorel_dereg_ind(const uint8_t* p, uint32_t len, uint32_t ip, uint16_t port);
    void rcv_vorel_report_ind(const uint8_t* p, uint32_t len);
    void rcv_vorel_get_param_rsp(const uint8_t* p, uint32_t len);
    void rcv_vorel_ca_setup_req(const uint8_t* p, uint32_t len, uint32_t ip, uint16_t port);
    void rcv_vorel_echo_req(const uint8_t* p, uint32_t len, uint32_t ip, uint16_t port);
    // A payload shorter than its command wants is logged: false then.
    bool LengthOk(uint32_t want, uint32_t len, const char* who);
    // The putter of every App message: record (rec_size bytes) in a parameter area of
    // param_size, then data_len bytes of data (and a 0 byte behind them when zero_end).
    void put_app(uint16_t msg_id, const void* rec, uint32_t rec_size, uint32_t param_size,
                 const uint8_t* data, uint32_t data_len, bool zero_end);

    static AppSocket* _instance;
    std::atomic<int> m_service_running{0};
};

extern AppSocket* gAppSocket;
