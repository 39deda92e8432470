/*
 * Converts test payloads between app_dummy_data_t and their bytes, builds new ones, and takes the
 * text out of shell-line payloads. Two-byte header fields go high byte first through get_u16 and
 * put_u16, so the decoder and the writer must keep the same offsets. For a payload that arrived,
 * app_read_dummy_header checks the length before decoding and the claimed lengths after it.
 */
#include "vorel_app_payload.h"

#include <string.h>

#include "ddc_task.h"

namespace {

uint16_t get_u16(const uint8_t* p) {
    return static_cast<uint16_t>((p[0] << 8) | p[1]);
}

void put_u16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v >> 8);
    p[1] = static_cast<uint8_t>(v);
}

}  // namespace

void app_decode_dummy_header(const uint8_t* data, app_dummy_data_t* h) {
    h->msg_id = data[0];
    h->seq = data[1];
    h->len = get_u16(data + 2);
    h->meter_eb_id = static_cast<int8_t>(data[4]);
    h->is_return = data[5];
    h->dev = data[6];
    h->context_id = data[7];
    h->sdu_leng = get_u16(data + 8);
    h->return_wait_ms = get_u16(data + 10);
    h->send_count = get_u16(data + 12);
    h->send_max = get_u16(data + 14);
}

app_payload_check_t app_read_dummy_header(const uint8_t* data, size_t len, app_dummy_data_t* h) {
    if (data == nullptr || len < APP_DUMMY_HDR_LEN)
        return APP_PAYLOAD_SHORT;
    app_decode_dummy_header(data, h);
    // Claims smaller than what arrived pass. With 40 bytes, an sdu_leng of 24 is accepted (24 + 16
    // = 40) and 25 is refused; h is already filled in either case.
    if (h->len > len || static_cast<size_t>(h->sdu_leng) + APP_DUMMY_HDR_LEN > len)
        return APP_PAYLOAD_OVERCLAIM;
    return APP_PAYLOAD_OK;
}

void app_write_dummy_header(const app_dummy_data_t& h, uint8_t* out) {
    out[0] = h.msg_id;
    out[1] = h.seq;
    put_u16(out + 2, h.len);
    out[4] = static_cast<uint8_t>(h.meter_eb_id);
    out[5] = h.is_return;
    out[6] = h.dev;
    out[7] = h.context_id;
    put_u16(out + 8, h.sdu_leng);
    put_u16(out + 10, h.return_wait_ms);
    put_u16(out + 12, h.send_count);
    put_u16(out + 14, h.send_max);
}

void app_fill_pattern(uint8_t* payload, size_t total_len) {
    // Offset 16 gets 240 (-16 mod 256) and offset 32 gets 0; a total_len of 16 or less writes
    // nothing.
    for (size_t i = APP_DUMMY_HDR_LEN; i < total_len; i++)
        payload[i] = static_cast<uint8_t>(i - 32);
}

void app_make_dummy_payload(uint8_t* payload, uint16_t len, uint8_t seq_idx, int8_t meter_eb_id,
                            uint8_t is_return, uint8_t context_id, uint16_t return_wait_ms,
                            uint16_t send_count, uint16_t send_max) {
    // A len below 16 would wrap in this subtraction, hence the lower bound on len.
    Ddc::make_app_dummy_data_msg_header(payload, seq_idx, meter_eb_id, is_return, context_id,
                                        static_cast<uint16_t>(len - APP_DUMMY_HDR_LEN),
                                        return_wait_ms, send_count, send_max);
    app_fill_pattern(payload, len);
}

size_t app_shell_line_of(const uint8_t* data, size_t len, char* line, size_t size) {
    if (size == 0)
        return 0;
    line[0] = '\0';
    if (data == nullptr || len <= APP_SHELL_TEXT_OFFSET)
        return 0;
    const uint8_t* text = data + APP_SHELL_TEXT_OFFSET;
    const size_t avail = len - APP_SHELL_TEXT_OFFSET;
    const void* end = memchr(text, 0, avail);
    size_t n =
        end != nullptr ? static_cast<size_t>(static_cast<const uint8_t*>(end) - text) : avail;
    // Keeps one byte for the terminator: a size of 8 takes at most 7 characters.
    if (n > size - 1)
        n = size - 1;
    memcpy(line, text, n);
    line[n] = '\0';
    return n;
}
