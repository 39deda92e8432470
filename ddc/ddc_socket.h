// DdcSocket: DDC's end of the UDP link to app and the service applications. Its thread
// "DdcSock" receives on port 50000 of every local address, reassembles and checks the frames and
// hands each command to the application side, which posts it to the DDC task; the frame builders
// of DdcApp send through it.
#pragma once

#include <stdint.h>

#include <atomic>

#include "ddc_datagram_answers.h"
#include "ddc_frame.h"
#include "ddc_refusals.h"
#include "mw_msg_block.h"
#include "mw_socket.h"
#include "mw_task.h"

#define DDC_SOCKET_RCV_BUFF_SIZE 8192
#define DDC_SOCKET_RECV_SIZE 3072
// The kernel receive buffer asked for: app's release of a full table (1,024 small frames at
// once) fits unread many times over; the system's default holds a few hundred.
#define DDC_SOCKET_KERNEL_RCVBUF (2 * 1024 * 1024)

class DdcSocket : public MwTask, public MwSocket {
public:
    // The singleton, created (and published in gDdcSocket) on first use.
    static DdcSocket* Instance();
    // Closes the socket, stops the thread, destroys the task and clears gDdcSocket.
    static void ReleaseInstance();

    ~DdcSocket() override;

    using MwTask::Create;
    // Binds port on every local address in the thread "DdcSock"; peer_ip:peer_port is app, the
    // only sender whose master-application commands are taken. Starts T_CA_SETUP.
    int Create(int port, const char* peer_ip, uint32_t peer_port);
    // Names app, the master application, without binding: Create does it first.
    void SetPeer(const char* peer_ip, uint32_t peer_port);
    int Delete() override { return 0; }
    int Service() override;

    // The receive callback of the socket: one datagram with its sender in the parameter area.
    static int32_t recv(MwMsgBlock* msgBlock);
    // One datagram from peer_ip (host order):peer_port into the reassembly buffer, and at most
    // one frame out of it.
    void recv_proc(const uint8_t* data, uint32_t leng, uint32_t peer_ip, uint16_t peer_port);
    // One complete, checked frame.
    void MessageHandler(const ddc_frame_t& frame, uint32_t peer_ip, uint16_t peer_port);

    // Writes the header in front of and the CRC and ETX behind the msg_len payload bytes the
    // builder put 8 bytes behind the read pointer, and sends; the block is released.
    int send_frame(MwMsgBlock* msgBlock, uint32_t msg_len, uint8_t cmd, uint32_t peer_ip,
                   uint32_t peer_port, int32_t PNT_LEVEL);
    int send_frame(MwMsgBlock* msgBlock, uint32_t msg_len, uint8_t cmd, const char* peer_ip,
                   uint32_t peer_port, int32_t PNT_LEVEL);
    // Sends the block's bytes to peer_ip:peer_port; the block is released in every case.
    int send(MwMsgBlock* msgBlock, const char* peer_ip, uint32_t peer_port, int32_t PNT_LEVEL);

    // Whether peer_ip:peer_port is the configured master application.
    bool IsMasterApp(uint32_t peer_ip, uint16_t peer_port) const;

    int m_my_port;
    char m_my_ip[16];
    int m_peer_port;
    char m_peer_ip[16];
    std::atomic<uint8_t> snd_seq;  // builders of the ddc and shell threads share it
    uint8_t rcv_seq;
    uint8_t next_rcv_seq;
    // app's bytes held: no other sender's datagram goes on with them or drops them.
    uint32_t rcv_buff_total_leng;
    uint8_t rcv_buff[DDC_SOCKET_RCV_BUFF_SIZE];
    // The bytes held of the other senders (the service applications and strangers), of one
    // sender at a time: another such sender's datagram drops them.
    uint32_t other_buff_total_leng;
    uint8_t other_buff[DDC_SOCKET_RCV_BUFF_SIZE];
    uint32_t other_buff_ip;
    uint16_t other_buff_port;
    // The datagrams of senders other than app refused or not decoded (DdcSock only).
    DdcRefusals m_refusals;
    // The commands of the datagram being taken that were answered at its source.
    DdcDatagramAnswers m_answers;

    // Whether the refusal (or a frame not decoded) of a datagram of ip:port, of the kind what,
    // is said with a line: always for app; for another sender the first of each kind, later
    // ones counted, their count said now and then in a summary line written here.
    bool SayRefusal(uint32_t ip, uint16_t port, uint8_t what);
    // Sums up refusals counted without a line once their summary is due, when no refusal
    // follows them; run by the receive loop after every datagram and every idle second.
    void Idle() override;

protected:
    // A datagram longer than the receive buffer: said as the other refusals of its sender are.
    bool SayDropped(uint32_t ip, uint16_t port) override;

private:
    DdcSocket();
    void SaySummary(uint32_t unsaid);
    // The frame's command handlers: each reads its payload, checks its length and hands the
    // values on to the application side.
    void rcv_app_ddc_reg_rsp(const uint8_t* p, uint32_t len, bool dereg);
    void rcv_app_ddc_data_req(const uint8_t* p, uint32_t len, bool svc, uint32_t ip, uint16_t port);
    void rcv_app_ddc_get_param_req(const uint8_t* p, uint32_t len, uint32_t ip, uint16_t port);
    void rcv_app_ddc_release_req(const uint8_t* p, uint32_t len);
    void rcv_app_ddc_echo_rsp(const uint8_t* p, uint32_t len, bool ca_setup, uint32_t ip,
                              uint16_t port);
    void rcv_svc_echo(const uint8_t* p, uint32_t len, bool request, uint32_t ip, uint16_t port);
    void rcv_app_ddc_svc_reg_req(const uint8_t* p, uint32_t len, bool dereg, uint32_t ip,
                                 uint16_t port);
    void rcv_app_ddc_device_info_req(const uint8_t* p, uint32_t len, uint32_t ip, uint16_t port);
    // Logs a payload shorter than its command wants: false then.
    bool LengthOk(uint32_t want, uint32_t len, const char* who);
    void EmptyBuffer() { rcv_buff_total_leng = 0; }

    // The sender and command of the frame being handled (DdcSock only).
    uint32_t m_from_ip = 0;
    uint16_t m_from_port = 0;
    uint8_t m_from_cmd = 0;

    static DdcSocket* _instance;
    uint32_t m_peer_u_ip;
    // 1 from Create until Service has left its receive loop.
    std::atomic<int> m_service_running{0};  // app's address, host order
};

extern DdcSocket* gDdcSocket;
