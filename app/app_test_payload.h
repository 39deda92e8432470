// The device payloads app builds for its test traffic, as pure functions: test data (the 16-byte
// header and pattern data) and a shell line for a device. Numbers big-endian.
#pragma once

#include <stdint.h>

#include <vector>

// The return payload is rebuilt in a buffer of this size.
#define APP_RETURN_BUFF_SIZE 8192
#define APP_MAX_RETURN_SDU_LENG (APP_RETURN_BUFF_SIZE - 16)
#define APP_SHELL_CMD_HDR_LEN 4

// The header fields app sets; `msg_id` is 1, `meter_eb_id` -1 and `dev` 0.
struct app_dummy_hdr_t {
    uint8_t seq;
    uint8_t is_return;
    uint16_t sdu_leng;
    uint16_t return_wait_ms;
    uint16_t send_count;
    uint16_t send_max;
};

// Pattern data: the byte at payload offset i holds (i - 32) modulo 256, for i from `from` to
// `to` - 1.
void app_put_pattern(uint8_t* pdu, uint32_t from, uint32_t to);
// A test payload of 16 + sdu_leng bytes (its header's `len` is the payload length).
std::vector<uint8_t> app_build_dummy_pdu(const app_dummy_hdr_t& h);
// The payload of a return: the 16 header bytes as carried (msg_id set to 1), then sdu_leng
// bytes of pattern data. Empty when sdu_leng is over APP_MAX_RETURN_SDU_LENG.
std::vector<uint8_t> app_build_return_pdu(const uint8_t* hdr);
// A shell line for a device (app_shell_cmd_msg_t): app_msg_id__SHELL_CMD, three zero bytes, the
// words joined by single blanks, a 0 byte. A word's trailing line feed or carriage return is left
// out.
std::vector<uint8_t> app_build_shell_cmd(int argc, char* const* argv);
