/*
 * Builds test payloads and shell lines as fresh vectors; both test data builders fill everything
 * behind the header through app_put_pattern, so equal offsets hold equal bytes in a payload and in
 * its return.
 */
#include "app_test_payload.h"

#include <string.h>

#include "app_types.h"
#include "ddc_frame.h"

void app_put_pattern(uint8_t* pdu, uint32_t from, uint32_t to) {
    // Offset 16, the first behind the header, gets 16 - 32 = -16, stored as 0xF0; offset 32 gets
    // 0.
    for (uint32_t i = from; i < to; i++)
        pdu[i] = static_cast<uint8_t>(i - 32);
}

std::vector<uint8_t> app_build_dummy_pdu(const app_dummy_hdr_t& h) {
    const uint32_t n = APP_DUMMY_HDR_LEN + static_cast<uint32_t>(h.sdu_leng);
    std::vector<uint8_t> p(n, 0);
    p[0] = app_msg_id__DUMMY_DATA;
    p[1] = h.seq;
    ddc_put_u16(p.data() + 2, static_cast<uint16_t>(n));
    p[4] = 0xFF;
    p[5] = h.is_return;
    p[6] = 0;
    ddc_put_u16(p.data() + 8, h.sdu_leng);
    ddc_put_u16(p.data() + 10, h.return_wait_ms);
    ddc_put_u16(p.data() + 12, h.send_count);
    ddc_put_u16(p.data() + 14, h.send_max);
    app_put_pattern(p.data(), APP_DUMMY_HDR_LEN, n);
    return p;
}

std::vector<uint8_t> app_build_return_pdu(const uint8_t* hdr) {
    const uint32_t sdu_leng = ddc_get_u16(hdr + 8);
    if (sdu_leng > APP_MAX_RETURN_SDU_LENG)
        return {};
    std::vector<uint8_t> p(APP_DUMMY_HDR_LEN + sdu_leng);
    memcpy(p.data(), hdr, APP_DUMMY_HDR_LEN);
    p[0] = app_msg_id__DUMMY_DATA;
    app_put_pattern(p.data(), APP_DUMMY_HDR_LEN, static_cast<uint32_t>(p.size()));
    return p;
}

std::vector<uint8_t> app_build_shell_cmd(int argc, char* const* argv) {
    std::vector<uint8_t> p(APP_SHELL_CMD_HDR_LEN, 0);
    p[0] = app_msg_id__SHELL_CMD;
    for (int i = 0; i < argc; i++) {
        size_t n = strlen(argv[i]);
        // Takes off a whole "\r\n", not just its last character: "ls" and "-l\r\n" become "ls -l",
        // in all 4 + 5 + 1 = 10 bytes.
        while (n > 0 && (argv[i][n - 1] == '\n' || argv[i][n - 1] == '\r'))
            n--;
        if (i > 0)
            p.push_back(' ');
        p.insert(p.end(), argv[i], argv[i] + n);
    }
    p.push_back(0);
    return p;
}
