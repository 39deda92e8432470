/*
 * Fills and prints the record of one service application, matching the title's column widths to
 * the values', and turns host-order addresses into dotted text.
 */
#include "ddc_svc_app_info.h"

#include <stdio.h>

#include "ddc_types.h"
#include "mw_print.h"

DdcSvcAppInfo::DdcSvcAppInfo(uint8_t svc_id, uint32_t ip, uint16_t port)
    : QueueElem(),
      _u_peer_ip(ip),
      _peer_port(port),
      _svc_id(svc_id),
      rsvd(0),
      TECHO_timer(nullptr),
      TECHO_start_time(0),
      req_seq_index(0xFFFF),
      rsp_seq_index(0xFFFF),
      echo_req_cnt(0),
      echo_rsp_cnt(0),
      device_identifier_type(app_vorel_device_identifier__equip_id) {
    prev = nullptr;
    next = nullptr;
    base = nullptr;
    key = 0;
}

void DdcSvcAppInfo::show_title() {
    mw_printf("\t %4s %15s %5s\n", "svc", "ip", "port");
}

void DdcSvcAppInfo::show() const {
    char ip[16];
    mw_printf("\t 0x%02x %15s %5d\n", _svc_id, ddc_ip_text(_u_peer_ip, ip), _peer_port);
}

const char* ddc_ip_text(uint32_t ip, char* buf) {
    snprintf(buf, 16, "%u.%u.%u.%u", (ip >> 24) & 0xFF, (ip >> 16) & 0xFF, (ip >> 8) & 0xFF,
             ip & 0xFF);
    return buf;
}
