// The payloads applications and devices exchange behind the DDC header: each begins with a
// 4-byte header naming what follows; the test data carries a 16-byte header of its own.
#pragma once

#include <stdint.h>

enum app_msg_id_t : uint8_t {
    app_msg_id__none = 0,
    app_msg_id__DUMMY_DATA = 1,
    app_msg_id__LOG_DATA = 2,
    app_msg_id__SHELL_CMD = 3,
};

// Multi-byte fields big-endian.
struct app_msg_hdr_t {
    uint8_t msg_id;
    uint8_t seq;
    uint16_t len;  // the whole payload
};

struct app_dummy_data_msg_t {
    app_msg_hdr_t hdr;
    int8_t meter_eb_id;
    uint8_t is_return;
    uint8_t dev;
    uint8_t context_id;
    uint16_t sdu_leng;  // test data behind this header
    uint16_t return_wait_ms;
    uint16_t send_count;
    uint16_t send_max;
};
static_assert(sizeof(app_dummy_data_msg_t) == 16, "the test-data header is 16 bytes");
