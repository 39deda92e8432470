// CAppNidd: the non-IP data delivery (NIDD) sessions of devices. A device asks for a session
// (message 1) and gets an address of the pool with the application server's address and port
// (message 2); app asks a device for the session it holds (message 3) and takes the reported
// address when the pool has it free (message 4). The messages travel as NAS data.
#pragma once

#include <stdint.h>

#include "app_nidd_ip_pool.h"

class App;

class CAppNidd {
public:
    CAppNidd(App* app, uint16_t dev_port, uint32_t as_ip, uint16_t as_port)
        : m_app(app), m_dev_port(dev_port), m_as_ip(as_ip), m_as_port(as_port) {}
    virtual ~CAppNidd() {}

    // The pool from App's TAP address and pool size.
    void init();
    // NAS data of the device with stack id rnti, from peer_ip:peer_port.
    void ReceiveHandler(uint32_t rnti, uint32_t length, const uint8_t* data, uint32_t peer_ip,
                        uint16_t peer_port);
    void snd_get_dev_sess_info_req(uint32_t rnti, uint32_t peer_ip, uint16_t peer_port);

    CNiddIpPool& pool() { return m_pool; }
    uint16_t dev_port() const { return m_dev_port; }
    uint32_t as_ip() const { return m_as_ip; }
    uint16_t as_port() const { return m_as_port; }

private:
    void rcv_sess_create_req(uint32_t rnti, uint32_t length, const uint8_t* data, uint32_t peer_ip,
                             uint16_t peer_port);
    void rcv_get_dev_sess_info_rsp(uint32_t rnti, uint32_t length, const uint8_t* data);

    App* m_app;
    CNiddIpPool m_pool;
    uint16_t m_dev_port;
    uint32_t m_as_ip;  // host order
    uint16_t m_as_port;
};
