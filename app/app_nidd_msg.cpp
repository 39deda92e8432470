/*
 * Converts NIDD messages between bytes and structs, field by field at fixed offsets, so the
 * compiler's struct padding never reaches the wire. The readers check pointer and length before
 * they touch the struct, and accept longer input. The writers clear the whole message first, so
 * the bytes no field fills, such as 1 to 3, go out as zero.
 */
#include "app_nidd_msg.h"

#include <string.h>

#include "ddc_frame.h"

uint32_t nidd_read_sess_create_req(const uint8_t* p, uint32_t len, nidd_sess_create_req_t* m) {
    if (p == nullptr || len < NIDD_SESS_CREATE_REQ_LEN)
        return NIDD_SESS_CREATE_REQ_LEN;
    m->message_id = p[0];
    m->equip_id = ddc_get_u32(p + 4);
    return 0;
}

uint32_t nidd_read_sess_info(const uint8_t* p, uint32_t len, nidd_sess_create_answer_t* s) {
    if (p == nullptr || len < NIDD_SESS_INFO_LEN)
        return NIDD_SESS_INFO_LEN;
    s->message_id = p[0];
    s->equip_id = ddc_get_u32(p + 4);
    s->src_ip = ddc_get_u32(p + 8);
    s->src_port = ddc_get_u16(p + 12);
    // The address starts at 14, directly behind the two-byte port at 12, with no padding between.
    s->dst_ip = ddc_get_u32(p + 14);
    s->dst_port = ddc_get_u16(p + 18);
    return 0;
}

uint32_t nidd_write_sess_info(const nidd_sess_create_answer_t& s, uint8_t* out) {
    memset(out, 0, NIDD_SESS_INFO_LEN);
    out[0] = s.message_id;
    ddc_put_u32(out + 4, s.equip_id);
    ddc_put_u32(out + 8, s.src_ip);
    ddc_put_u16(out + 12, s.src_port);
    ddc_put_u32(out + 14, s.dst_ip);
    ddc_put_u16(out + 18, s.dst_port);
    return NIDD_SESS_INFO_LEN;
}

uint32_t nidd_write_get_dev_sess_info_req(const nidd_get_dev_sess_info_req_t& m, uint8_t* out) {
    memset(out, 0, NIDD_GET_DEV_SESS_INFO_REQ_LEN);
    out[0] = m.message_id;
    return NIDD_GET_DEV_SESS_INFO_REQ_LEN;
}
