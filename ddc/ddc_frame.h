// The frame of the UDP link between DDC and app (or another service application), for both ends:
// the command codes, the decoder of held bytes, the frame writer and the readers of the commands'
// payloads, and the reassembly both ends run on the bytes they hold. Functions over bytes: no I/O,
// no state, no allocation; the reassembly writes its lines through the end's own line writers.
// Every multi-byte field on the wire is big-endian.
//
// Frame: 0x16 x4, cmd, seq, length (payload + 6), payload, CRC-16/XMODEM over cmd .. payload end
// (high byte first; 0x0000 when the sender does not use the CRC), 0xF5.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#define DDC_FRAME_STX 0x16
#define DDC_FRAME_ETX 0xF5
#define DDC_FRAME_HDR_LEN 8    // stx, cmd, seq, length
#define DDC_FRAME_TAIL_LEN 3   // CRC, ETX
#define DDC_FRAME_OVERHEAD 11  // a frame is payload + 11 bytes
#define DDC_FRAME_MIN_LENGTH 6

enum ddc_gwapp_cmd_t : uint8_t {
    GWAPP_SVC_DATA_REQ = 0x77,
    GWAPP_SVC_DEREG_REQ = 0x79,
    GWAPP_SVC_ECHO_REQ = 0x7A,
    GWAPP_SVC_ECHO_RSP = 0x7B,
    GWAPP_SVC_REG_REQ = 0x7C,
    GWAPP_SVC_REG_RSP = 0x7D,
    GWAPP_DEVICE_INFO_REQ = 0x7E,
    GWAPP_DEVICE_INFO_RSP = 0x7F,
    GWAPP_REG_IND = 0x80,
    GWAPP_REG_RSP = 0x81,
    GWAPP_DATA_REQ = 0x82,
    GWAPP_DATA_CNF = 0x83,
    GWAPP_DATA_IND = 0x84,
    GWAPP_DEREG_IND = 0x85,
    GWAPP_DEREG_RSP = 0x86,
    GWAPP_REPORT_IND = 0x87,
    GWAPP_GET_PARAM_REQ = 0x88,
    GWAPP_GET_PARAM_RSP = 0x89,
    GWAPP_RELEASE_REQ = 0x8A,
    GWAPP_CA_SETUP_REQ = 0x8B,
    GWAPP_CA_SETUP_RSP = 0x8C,
    GWAPP_ECHO_REQ = 0xFE,
    GWAPP_ECHO_RSP = 0xFF,
};

// ---- byte order ----

inline uint16_t ddc_get_u16(const uint8_t* p) {
    return static_cast<uint16_t>((p[0] << 8) | p[1]);
}
inline uint32_t ddc_get_u32(const uint8_t* p) {
    return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
           (static_cast<uint32_t>(p[2]) << 8) | p[3];
}
inline void ddc_put_u16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v >> 8);
    p[1] = static_cast<uint8_t>(v);
}
inline void ddc_put_u32(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v >> 24);
    p[1] = static_cast<uint8_t>(v >> 16);
    p[2] = static_cast<uint8_t>(v >> 8);
    p[3] = static_cast<uint8_t>(v);
}

// ---- CRC-16/XMODEM: polynomial 0x1021, initial 0, not reflected, no final XOR ----

struct ddc_crc16_table_t {
    uint16_t v[256];
};

constexpr ddc_crc16_table_t ddc_make_crc16_table() {
    ddc_crc16_table_t t{};
    for (int i = 0; i < 256; i++) {
        uint16_t c = static_cast<uint16_t>(i << 8);
        for (int b = 0; b < 8; b++)
            c = static_cast<uint16_t>((c & 0x8000) ? (c << 1) ^ 0x1021 : c << 1);
        t.v[i] = c;
    }
    return t;
}

inline uint16_t ddc_frame_crc16(const uint8_t* p, size_t n) {
    static constexpr ddc_crc16_table_t table = ddc_make_crc16_table();
    uint16_t crc = 0;
    for (size_t i = 0; i < n; i++)
        crc = static_cast<uint16_t>((crc << 8) ^ table.v[((crc >> 8) ^ p[i]) & 0xFF]);
    return crc;
}

// ---- decoding held bytes ----

enum ddc_frame_status_t : uint8_t {
    DDC_FRAME_NEED_MORE = 0,  // too few bytes held: wait for more
    DDC_FRAME_OK,             // a checked frame: cmd, seq, payload
    DDC_FRAME_STX_ERROR,      // the first 4 bytes are not 0x16: the held bytes are lost
    DDC_FRAME_LENGTH_ERROR,   // length below 6 or beyond the holder's capacity: held bytes lost
    DDC_FRAME_ETX_ERROR,      // a whole frame whose end byte is not 0xF5: skip frame_len bytes
    DDC_FRAME_CRC_ERROR,      // a whole frame whose CRC fails: skip frame_len bytes
};

struct ddc_frame_t {
    uint8_t cmd;
    uint8_t seq;
    uint16_t length;         // payload + 6
    uint32_t frame_len;      // length + 5 (set from DDC_FRAME_ETX_ERROR on, and for NEED_MORE
                             // once the length is known; 0 before)
    const uint8_t* payload;  // inside the held bytes
    uint32_t payload_len;
    uint16_t crc_calc;  // computed (with the CRC in use)
    uint16_t crc_rcv;
    uint8_t etx;
};

inline const char* ddc_frame_status_text(ddc_frame_status_t s) {
    switch (s) {
        case DDC_FRAME_NEED_MORE:
            return "need more";
        case DDC_FRAME_OK:
            return "ok";
        case DDC_FRAME_STX_ERROR:
            return "STX ERROR";
        case DDC_FRAME_LENGTH_ERROR:
            return "LENGTH ERROR";
        case DDC_FRAME_ETX_ERROR:
            return "ETX ERROR";
        case DDC_FRAME_CRC_ERROR:
            return "CRC ERROR";
    }
    return "unknown";
}

// The first frame in the held bytes buf[0, held). capacity is the most the holder can ever hold:
// a frame longer than that can never complete. With use_crc false any CRC is accepted.
inline ddc_frame_status_t ddc_frame_decode(const uint8_t* buf, uint32_t held, uint32_t capacity,
                                           bool use_crc, ddc_frame_t* f) {
    *f = ddc_frame_t{};
    if (held < DDC_FRAME_HDR_LEN)
        return DDC_FRAME_NEED_MORE;
    for (int i = 0; i < 4; i++) {
        if (buf[i] != DDC_FRAME_STX)
            return DDC_FRAME_STX_ERROR;
    }
    f->cmd = buf[4];
    f->seq = buf[5];
    f->length = ddc_get_u16(buf + 6);
    f->frame_len = static_cast<uint32_t>(f->length) + 5;
    if (f->length < DDC_FRAME_MIN_LENGTH || f->frame_len > capacity)
        return DDC_FRAME_LENGTH_ERROR;
    if (held < f->frame_len)
        return DDC_FRAME_NEED_MORE;
    f->payload = buf + DDC_FRAME_HDR_LEN;
    f->payload_len = static_cast<uint32_t>(f->length) - DDC_FRAME_MIN_LENGTH;
    f->etx = buf[f->length + 4];
    f->crc_rcv = ddc_get_u16(buf + f->length + 2);
    if (f->etx != DDC_FRAME_ETX)
        return DDC_FRAME_ETX_ERROR;
    if (use_crc) {
        f->crc_calc = ddc_frame_crc16(buf + 4, static_cast<size_t>(f->length) - 2);
        if (f->crc_calc != f->crc_rcv)
            return DDC_FRAME_CRC_ERROR;
    }
    return DDC_FRAME_OK;
}

// ---- an end's reassembly of the datagrams it receives ----

// What a lost frame or lost held bytes is, for an end's say (besides the ddc_frame_status_t
// values of a bad frame).
#define DDC_FRAME_SAY_HELD_DROPPED 16  // held bytes the datagram does not go on with
#define DDC_FRAME_SAY_TOO_LONG 17      // a datagram that does not fit behind the held bytes

// How one end writes the lines of its reassembly: its middleware's mw_print and mw_mix_print
// (kesagw and app each link a middleware build of their own), its print block, the category of
// each kind of line and the colour of the LENGTH ERROR line. With say set, a line of a lost
// frame or of lost bytes is written only when say(say_ctx, what) says so (what: the
// ddc_frame_status_t of the bad frame, or a DDC_FRAME_SAY_ code): the end counts what it
// does not say.
struct ddc_frame_log_t {
    void (*print)(int blk, int32_t mask, const char* format, ...)
        __attribute__((format(printf, 3, 4)));
    void (*mix_print)(int blk, int32_t mask, const char* format, const void* data, int size, ...)
        __attribute__((format(printf, 3, 6)));
    int blk;
    int32_t held_mask;      // the bytes held: a frame not yet whole, what a frame leaves behind it
    int32_t error_mask;     // a bad frame, or the held bytes lost
    int32_t full_mask;      // a datagram that does not fit behind the held bytes
    const char* error_on;   // written before the LENGTH ERROR line ("" for none)
    const char* error_off;  // and behind it
    bool (*say)(void* say_ctx, int what);
    void* say_ctx;
    // Written behind "STX ERROR": who sent the datagram, and what becomes of its next ones (null
    // for none).
    const char* sender = nullptr;
};

inline bool ddc_frame_say(const ddc_frame_log_t& log, int what) {
    return log.say == nullptr || log.say(log.say_ctx, what);
}

// Whether the datagram data[0, leng) goes on with the held bytes buf[0, held). A datagram keeps
// its boundaries: one that opens with the four start bytes begins a frame of its own, unless it
// ends the frame begun in the held bytes with that frame's end byte where its length puts it.
// (Held bytes never make a whole frame: the reassembly takes every whole frame at once; should
// they, any datagram goes on with them.)
inline bool ddc_frame_continues(const uint8_t* buf, uint32_t held, const uint8_t* data,
                                uint32_t leng) {
    if (held == 0 || leng < 4)
        return true;
    for (int i = 0; i < 4; i++) {
        if (data[i] != DDC_FRAME_STX)
            return true;
    }
    if (held < DDC_FRAME_HDR_LEN)
        return false;
    const uint32_t frame_len = static_cast<uint32_t>(ddc_get_u16(buf + 6)) + 5;
    if (frame_len <= held)
        return true;
    if (held + leng < frame_len)
        return false;
    return data[frame_len - held - 1] == DDC_FRAME_ETX;
}

// Appends the datagram data[0, leng) behind the held bytes buf[0, *held) of a holder of capacity
// bytes. Held bytes that the datagram does not go on with (ddc_frame_continues), or that leave it
// no room, are dropped with a line: no frame begun and never ended keeps the link from the
// frames that follow it. A datagram longer than the holder is logged (in the name of who) and
// dropped: false then.
inline bool ddc_frame_hold(uint8_t* buf, uint32_t* held, uint32_t capacity, const uint8_t* data,
                           uint32_t leng, const ddc_frame_log_t& log, const char* who) {
    const bool fits = *held + leng <= capacity;
    if (!fits && ddc_frame_say(log, DDC_FRAME_SAY_TOO_LONG))
        log.print(log.blk, log.full_mask, "%s] rcv_buff_total_leng=%d rcv_leng=%d max=%d\n", who,
                  *held, leng, capacity);
    if (*held > 0 && (!fits || !ddc_frame_continues(buf, *held, data, leng))) {
        if (ddc_frame_say(log, DDC_FRAME_SAY_HELD_DROPPED))
            log.print(log.blk, log.error_mask,
                      "%s] %d bytes held dropped: the datagram of %d bytes does not go on with "
                      "them\n",
                      who, *held, leng);
        *held = 0;
    }
    if (leng > capacity)
        return false;
    memcpy(buf + *held, data, leng);
    *held += leng;
    return true;
}

// Takes every whole frame off the front of the held bytes buf[0, *held), in order, data[0, leng)
// being the datagram that came last: a checked frame goes to on_frame(const ddc_frame_t&) (its
// payload lies in buf, valid during the call only); a bad STX or length loses every held byte; a
// bad ETX or CRC skips the frame. Only a frame not yet whole is left held for the next datagram,
// so no frame a datagram brought waits for another datagram. Each outcome writes its line in the
// name of who. Returns the status that ended the walk (DDC_FRAME_NEED_MORE once every whole frame
// is taken).
template <class OnFrame>
ddc_frame_status_t ddc_frame_take(uint8_t* buf, uint32_t* held, uint32_t capacity,
                                  const uint8_t* data, uint32_t leng, bool use_crc,
                                  const ddc_frame_log_t& log, const char* who, OnFrame&& on_frame) {
    uint32_t at = 0;  // start of the frame being decoded
    for (;;) {
        const uint32_t left = *held - at;
        ddc_frame_t f;
        const ddc_frame_status_t st = ddc_frame_decode(buf + at, left, capacity, use_crc, &f);
        switch (st) {
            case DDC_FRAME_NEED_MORE:
                if (left == 0) {
                    // nothing behind the last frame
                } else if (left < DDC_FRAME_HDR_LEN) {
                    log.print(log.blk, log.held_mask,
                              "%s] rcv_buff_total_leng=%d sizeof(vorel_socket_hdr_t)=%d\n", who,
                              left, DDC_FRAME_HDR_LEN);
                } else {
                    log.print(log.blk, log.held_mask,
                              "%s] rcv_buff_total_leng=%d (STX_LEN=4 body_leng=%d TAIL_LEN=1)\n",
                              who, left, f.length);
                }
                if (at > 0 && left > 0)
                    memmove(buf, buf + at, left);
                *held = left;
                return st;
            case DDC_FRAME_STX_ERROR:
                if (ddc_frame_say(log, st))
                    log.mix_print(log.blk, log.error_mask, "STX ERROR%s", data,
                                  static_cast<int>(leng), log.sender != nullptr ? log.sender : "");
                *held = 0;
                return st;
            case DDC_FRAME_LENGTH_ERROR:
                if (ddc_frame_say(log, st))
                    log.print(log.blk, log.error_mask, "%s%s] LENGTH ERROR length=%d (%d~%d)\n%s",
                              log.error_on, who, f.length, DDC_FRAME_MIN_LENGTH, capacity - 5,
                              log.error_off);
                *held = 0;
                return st;
            case DDC_FRAME_ETX_ERROR:
                if (ddc_frame_say(log, st))
                    log.print(log.blk, log.error_mask, "ETX ERROR val=0x%02x\n", f.etx);
                break;
            case DDC_FRAME_CRC_ERROR:
                if (ddc_frame_say(log, st))
                    log.print(log.blk, log.error_mask,
                              "%s] CRC ERROR cal=0x%04x rcv=0x%02x 0x%02x\n", who, f.crc_calc,
                              f.crc_rcv >> 8, f.crc_rcv & 0xFF);
                break;
            case DDC_FRAME_OK:
                on_frame(static_cast<const ddc_frame_t&>(f));
                break;
        }
        at += f.frame_len;
        if (*held > at)
            log.print(log.blk, log.held_mask, "rcv_buff_total_leng=%d frame_leng=%d\n", *held - at,
                      f.frame_len);
    }
}

// ---- writing ----

// Writes header and trailer round the payload_len bytes already at frame + 8; frame holds
// payload_len + 11 bytes. Returns the frame's length.
inline uint32_t ddc_frame_write(uint8_t* frame, uint8_t cmd, uint8_t seq, uint32_t payload_len,
                                bool use_crc) {
    for (int i = 0; i < 4; i++)
        frame[i] = DDC_FRAME_STX;
    frame[4] = cmd;
    frame[5] = seq;
    const uint16_t length = static_cast<uint16_t>(payload_len + DDC_FRAME_MIN_LENGTH);
    ddc_put_u16(frame + 6, length);
    const uint16_t crc = use_crc ? ddc_frame_crc16(frame + 4, payload_len + 4) : 0;
    ddc_put_u16(frame + DDC_FRAME_HDR_LEN + payload_len, crc);
    frame[DDC_FRAME_HDR_LEN + payload_len + 2] = DDC_FRAME_ETX;
    return payload_len + DDC_FRAME_OVERHEAD;
}

// ---- payload readers: 0 and the record filled, or the payload length the command wants ----

struct vorel_reg_rsp_t {  // also GWAPP_DEREG_RSP
    uint32_t device_id;
    uint8_t result;
};

struct vorel_data_req_t {  // GWAPP_DATA_REQ and GWAPP_SVC_DATA_REQ
    uint32_t device_id;
    uint8_t seq_index;
    uint8_t svc_id;  // GWAPP_SVC_DATA_REQ only
    uint16_t data_leng;
    const uint8_t* data;  // data_leng bytes inside the payload
};

struct vorel_svc_id_req_t {  // GWAPP_SVC_REG_REQ, GWAPP_SVC_DEREG_REQ
    uint8_t svc_id;
};

struct vorel_svc_echo_t {  // GWAPP_SVC_ECHO_REQ and GWAPP_SVC_ECHO_RSP
    uint8_t svc_id;
    uint16_t seq_index;
    uint32_t boot_time;
};

struct vorel_echo_t {  // GWAPP_ECHO_REQ, GWAPP_ECHO_RSP, GWAPP_CA_SETUP_REQ, GWAPP_CA_SETUP_RSP
    uint16_t seq_index;
    uint8_t device_identifier_type;  // CA set-up only
    uint32_t boot_time;
};

struct vorel_device_info_req_t {
    uint8_t svc_id;
    uint32_t device_id;
};

#define DDC_MAX_PARAM_NUM 255

struct vorel_get_parameter_req_t {
    uint32_t device_id;
    uint8_t num_of_param;
    const uint8_t* ids;  // num_of_param big-endian u16 inside the payload
};

struct vorel_reg_ind_t {
    uint32_t device_id;
    uint8_t svc_type;
    uint8_t tier_depth;
};

struct vorel_data_ind_t {
    uint32_t device_id;
    uint16_t data_leng;
    const uint8_t* data;
};

struct vorel_data_cnf_t {
    uint32_t device_id;
    uint8_t seq_index;
    uint8_t result;
};

inline uint32_t ddc_pad4(uint32_t n) {
    return (n + 3u) & ~3u;
}

inline uint32_t ddc_read_reg_rsp(const uint8_t* p, uint32_t len, vorel_reg_rsp_t* r) {
    if (len < 8)
        return 8;
    r->device_id = ddc_get_u32(p);
    r->result = p[4];
    return 0;
}

// GWAPP_DATA_REQ (svc false) or GWAPP_SVC_DATA_REQ (svc true): 8 bytes and data_leng of data.
inline uint32_t ddc_read_data_req(const uint8_t* p, uint32_t len, bool svc, vorel_data_req_t* r) {
    if (len < 8)
        return 8;
    r->device_id = ddc_get_u32(p);
    r->seq_index = p[4];
    r->svc_id = svc ? p[5] : 0;
    r->data_leng = ddc_get_u16(p + 6);
    r->data = p + 8;
    if (len - 8 < r->data_leng)
        return 8u + r->data_leng;
    return 0;
}

inline uint32_t ddc_read_svc_id_req(const uint8_t* p, uint32_t len, vorel_svc_id_req_t* r) {
    if (len < 4)
        return 4;
    r->svc_id = p[0];
    return 0;
}

inline uint32_t ddc_read_svc_echo(const uint8_t* p, uint32_t len, vorel_svc_echo_t* r) {
    if (len < 8)
        return 8;
    r->svc_id = p[0];
    r->seq_index = ddc_get_u16(p + 2);
    r->boot_time = ddc_get_u32(p + 4);
    return 0;
}

inline uint32_t ddc_read_echo(const uint8_t* p, uint32_t len, vorel_echo_t* r) {
    if (len < 8)
        return 8;
    r->seq_index = ddc_get_u16(p);
    r->device_identifier_type = p[2];
    r->boot_time = ddc_get_u32(p + 4);
    return 0;
}

inline uint32_t ddc_read_device_info_req(const uint8_t* p, uint32_t len,
                                         vorel_device_info_req_t* r) {
    if (len < 8)
        return 8;
    r->svc_id = p[0];
    r->device_id = ddc_get_u32(p + 4);
    return 0;
}

inline uint32_t ddc_read_get_param_req(const uint8_t* p, uint32_t len,
                                       vorel_get_parameter_req_t* r) {
    if (len < 8)
        return 8;
    r->device_id = ddc_get_u32(p);
    r->num_of_param = p[7];
    r->ids = p + 8;
    const uint32_t want = 8u + ddc_pad4(2u * r->num_of_param);
    return len < want ? want : 0;
}

inline uint32_t ddc_read_release_req(const uint8_t* p, uint32_t len, uint32_t* device_id) {
    if (len < 4)
        return 4;
    *device_id = ddc_get_u32(p);
    return 0;
}

inline uint32_t ddc_read_reg_ind(const uint8_t* p, uint32_t len, vorel_reg_ind_t* r) {
    if (len < 8)
        return 8;
    r->device_id = ddc_get_u32(p);
    r->svc_type = p[4];
    r->tier_depth = p[5];
    return 0;
}

inline uint32_t ddc_read_data_ind(const uint8_t* p, uint32_t len, vorel_data_ind_t* r) {
    if (len < 8)
        return 8;
    r->device_id = ddc_get_u32(p);
    r->data_leng = ddc_get_u16(p + 6);
    r->data = p + 8;
    if (len - 8 < r->data_leng)
        return 8u + r->data_leng;
    return 0;
}

inline uint32_t ddc_read_data_cnf(const uint8_t* p, uint32_t len, vorel_data_cnf_t* r) {
    if (len < 8)
        return 8;
    r->device_id = ddc_get_u32(p);
    r->seq_index = p[4];
    r->result = p[5];
    return 0;
}
