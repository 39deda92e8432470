// The payloads the test applications exchange with a device's peer: the test-data payload
// (app_dummy_data_msg_t header, big-endian, then pattern data) and the shell-line payload. The
// readers take a payload as it arrived and never read past its end.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "ddc_types.h"

#define APP_DUMMY_HDR_LEN 16
#define APP_PAYLOAD_MAX 2048
// The longest test data behind the header that a return rebuilds (2032 bytes in all).
#define APP_RETURN_SDU_MAX 2016
#define APP_SHELL_TEXT_OFFSET 4

// The header of a test-data payload in host order.
struct app_dummy_data_t {
    uint8_t msg_id;
    uint8_t seq;
    uint16_t len;  // the whole payload, as its sender claims
    int8_t meter_eb_id;
    uint8_t is_return;
    uint8_t dev;
    uint8_t context_id;
    uint16_t sdu_leng;
    uint16_t return_wait_ms;
    uint16_t send_count;
    uint16_t send_max;
};

enum app_payload_check_t {
    APP_PAYLOAD_OK = 0,
    APP_PAYLOAD_SHORT = 1,      // fewer bytes than the header
    APP_PAYLOAD_OVERCLAIM = 2,  // the header claims more than arrived
};

// Decodes the 16 header bytes at data (no check).
void app_decode_dummy_header(const uint8_t* data, app_dummy_data_t* h);
// Reads the header of a test-data payload of len bytes (data may be null only with len 0).
app_payload_check_t app_read_dummy_header(const uint8_t* data, size_t len, app_dummy_data_t* h);
// Writes h as the 16 big-endian header bytes at out.
void app_write_dummy_header(const app_dummy_data_t& h, uint8_t* out);
// The pattern data of a test payload: the byte at payload offset i holds (i - 32) mod 256, for
// the offsets from 16 to total_len - 1.
void app_fill_pattern(uint8_t* payload, size_t total_len);
// A test payload of len bytes (16 to 2048): the header of make_app_dummy_data_msg_header with
// sdu_leng = len - 16, then the pattern.
void app_make_dummy_payload(uint8_t* payload, uint16_t len, uint8_t seq_idx, int8_t meter_eb_id,
                            uint8_t is_return, uint8_t context_id, uint16_t return_wait_ms,
                            uint16_t send_count, uint16_t send_max);
// The text of a shell-line payload of len bytes: from byte 4 up to its 0 byte or the payload's
// end, cut to size - 1 characters, written zero-terminated to line. Its length; 0 (nothing to
// run) for a payload of 4 bytes or fewer.
size_t app_shell_line_of(const uint8_t* data, size_t len, char* line, size_t size);
