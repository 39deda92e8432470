/*
 * Turns the 8-byte big-endian header into a log_data_hdr_t and back, and cuts the command text out
 * of a received datagram. No state is kept between calls. On the receiving side the number of
 * bytes received bounds each read; the header's own len can only shorten the text.
 */
#include "ddc_log_msg.h"

#include <string.h>

namespace {

// Gives 0 past the received bytes, so a short datagram still decodes to a full header; a length of
// 0 or less makes each byte read as 0.
uint8_t byte_at(const uint8_t* data, int length, int i) {
    return i < length ? data[i] : 0;
}

}  // namespace

log_data_hdr_t log_decode_hdr(const uint8_t* data, int length) {
    log_data_hdr_t h;
    if (data == nullptr)
        length = 0;
    // Bytes 00 15 give (0x00 << 8) | 0x15 = 21, MSG_ID_LOG_DATA_REQ.
    h.msg_id = static_cast<uint16_t>((byte_at(data, length, 0) << 8) | byte_at(data, length, 1));
    h.len = static_cast<uint16_t>((byte_at(data, length, 2) << 8) | byte_at(data, length, 3));
    // The bytes are widened before the shift because a byte of 0x80 or more shifted left by 24
    // does not fit a signed int.
    h.seq = (static_cast<uint32_t>(byte_at(data, length, 4)) << 24) |
            (static_cast<uint32_t>(byte_at(data, length, 5)) << 16) |
            (static_cast<uint32_t>(byte_at(data, length, 6)) << 8) |
            static_cast<uint32_t>(byte_at(data, length, 7));
    return h;
}

// out must have room for 8 bytes; nothing is checked here.
void log_encode_hdr(uint8_t* out, uint16_t msg_id, uint16_t len, uint32_t seq) {
    out[0] = static_cast<uint8_t>(msg_id >> 8);
    out[1] = static_cast<uint8_t>(msg_id);
    out[2] = static_cast<uint8_t>(len >> 8);
    out[3] = static_cast<uint8_t>(len);
    out[4] = static_cast<uint8_t>(seq >> 24);
    out[5] = static_cast<uint8_t>(seq >> 16);
    out[6] = static_cast<uint8_t>(seq >> 8);
    out[7] = static_cast<uint8_t>(seq);
}

size_t log_command_text(const uint8_t* data, int length, uint16_t len, char* out, size_t out_size) {
    if (out == nullptr || out_size == 0)
        return 0;
    // Set before the other checks, so a caller that ignores the returned 0 still finds an empty
    // string.
    out[0] = '\0';
    if (data == nullptr || length <= LOG_DATA_HDR_SIZE)
        return 0;
    // With 20 bytes received, len 12 gives end 12 and at most 4 characters; len 0 or len 50 leaves
    // end at 20 and at most 12.
    int end = length;
    if (len >= LOG_DATA_HDR_SIZE && len < end)
        end = len;
    const uint8_t* text = data + LOG_DATA_HDR_SIZE;
    size_t n = static_cast<size_t>(end - LOG_DATA_HDR_SIZE);
    const void* zero = memchr(text, 0, n);
    if (zero != nullptr)
        n = static_cast<size_t>(static_cast<const uint8_t*>(zero) - text);
    if (n > out_size - 1)
        n = out_size - 1;
    memcpy(out, text, n);
    out[n] = '\0';
    return n;
}
