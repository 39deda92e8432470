// The messages of the UDP log link: an 8-byte header, all fields big-endian, then the body.
// Decoding is a pure function of the received bytes.
#pragma once

#include <stddef.h>
#include <stdint.h>

enum log_msg_id_t : uint16_t {
    LOG_CONNECT_REQ = 17,
    LOG_CONNECT_RSP = 18,
    LOG_LINK_ALIVE_REQ = 19,
    LOG_LINK_ALIVE_RSP = 20,
    MSG_ID_LOG_DATA_REQ = 21,
    MSG_ID_LOG_DATA_RSP = 22,
};

struct log_data_hdr_t {
    uint16_t msg_id;
    uint16_t len;  // the whole message with its header; 0 in the two responses
    uint32_t seq;
};

#define LOG_DATA_HDR_SIZE 8
// Text in one data message towards the peer.
#define LOG_DATA_MAX_TEXT 1440
// The largest datagram read from the peer.
#define LOG_RECV_MAX 2048

// The header of length received bytes; bytes missing from a datagram shorter than 8 read as 0.
log_data_hdr_t log_decode_hdr(const uint8_t* data, int length);

// Writes the 8-byte header in network order at out.
void log_encode_hdr(uint8_t* out, uint16_t msg_id, uint16_t len, uint32_t seq);

// The command line of a data message from the peer: the text from offset 8 on, ending at the
// first zero byte, at offset len when len is 8 or more, or at the end of the received bytes,
// whichever comes first. It is copied to out (out_size bytes, at least 1) with its terminating
// zero, cut to out_size - 1 characters; returns the characters copied.
size_t log_command_text(const uint8_t* data, int length, uint16_t len, char* out, size_t out_size);
