// The frame of the UDP link: decoding held bytes, writing frames and reading payloads.
#include <gtest/gtest.h>

#include <vector>

#include "ddc_frame.h"

namespace {

typedef std::vector<uint8_t> Bytes;

// The payload is copied into place first, because ddc_frame_write gets only its length and fills
// in the bytes before and after it. The size check is an EXPECT since gtest's ASSERT macros need a
// function that returns void.
Bytes frame_of(uint8_t cmd, uint8_t seq, const Bytes& payload, bool crc = true) {
    Bytes f(payload.size() + DDC_FRAME_OVERHEAD);
    std::copy(payload.begin(), payload.end(), f.begin() + DDC_FRAME_HDR_LEN);
    EXPECT_EQ(ddc_frame_write(f.data(), cmd, seq, static_cast<uint32_t>(payload.size()), crc),
              f.size());
    return f;
}

TEST(DdcFrame, WriterLaysOutHeaderCrcAndEnd) {
    const Bytes f = frame_of(GWAPP_CA_SETUP_REQ, 7, {0x00, 0x00, 0x00, 0x00, 1, 2, 3, 4});
    // The length field counts the payload plus 6, here 8 + 6 = 14; the whole frame is that field
    // plus 5, so 19 bytes.
    const Bytes head = {0x16, 0x16, 0x16, 0x16, 0x8B, 7, 0x00, 14};
    EXPECT_EQ(Bytes(f.begin(), f.begin() + 8), head);
    EXPECT_EQ(f.back(), DDC_FRAME_ETX);
    // The CRC starts behind the four start bytes and runs to the end of the payload: 4 header
    // bytes and 8 of payload make 12, which puts the CRC itself at 4 + 12 = 16.
    const uint16_t crc = ddc_frame_crc16(f.data() + 4, 12);
    EXPECT_EQ(ddc_get_u16(f.data() + 16), crc);
    // CRC-16/XMODEM check value.
    const char check[] = "123456789";
    EXPECT_EQ(ddc_frame_crc16(reinterpret_cast<const uint8_t*>(check), 9), 0x31C3);
    // With one byte of payload the CRC field is at 8 + 1 = 9. Switching the CRC off zeroes the
    // field but does not remove it, so the offsets and the frame size stay the same.
    const Bytes no_crc = frame_of(1, 0, {9}, false);
    EXPECT_EQ(ddc_get_u16(no_crc.data() + 9), 0);
}

// One row of the decoder table. Both the status and frame_len are compared for every row, the
// failing ones included.
struct DecodeCase {
    const char* what;
    Bytes held;
    bool use_crc;
    ddc_frame_status_t want;
    uint32_t frame_len;  // bytes to skip (ETX / CRC errors) or of the frame
};

TEST(DdcFrame, DecoderTable) {
    const Bytes good = frame_of(GWAPP_ECHO_RSP, 3, {0, 1, 0, 0, 0, 0, 0, 9});
    Bytes bad_stx = good;
    bad_stx[3] = 0x17;
    Bytes bad_etx = good;
    bad_etx[18] = 0xF4;
    Bytes bad_crc = good;
    // Flips one payload bit and leaves the stored CRC alone: start bytes, length and end byte stay
    // valid, so only the CRC comparison can notice.
    bad_crc[9] ^= 1;
    Bytes zero_crc = good;
    zero_crc[16] = zero_crc[17] = 0;
    Bytes short_len = good;
    // An empty payload already gives length 6, so 5 is the largest value that is too small. The
    // decoder still reports 5 + 5 = 10 bytes for it.
    short_len[7] = 5;
    Bytes huge_len = good;
    huge_len[6] = 0x20;  // 8192 + 5 bytes can never be held
    huge_len[7] = 0x00;
    Bytes two = good;
    two.insert(two.end(), good.begin(), good.end());
    const DecodeCase cases[] = {
        {"header incomplete", Bytes(good.begin(), good.begin() + 7), true, DDC_FRAME_NEED_MORE, 0},
        {"body incomplete", Bytes(good.begin(), good.end() - 1), true, DDC_FRAME_NEED_MORE, 19},
        {"whole", good, true, DDC_FRAME_OK, 19},
        {"stx", bad_stx, true, DDC_FRAME_STX_ERROR, 0},
        {"etx", bad_etx, true, DDC_FRAME_ETX_ERROR, 19},
        {"crc", bad_crc, true, DDC_FRAME_CRC_ERROR, 19},
        {"crc off takes any crc", bad_crc, false, DDC_FRAME_OK, 19},
        {"crc 0 refused with crc on", zero_crc, true, DDC_FRAME_CRC_ERROR, 19},
        {"crc 0 taken with crc off", zero_crc, false, DDC_FRAME_OK, 19},
        {"length below 6", short_len, true, DDC_FRAME_LENGTH_ERROR, 10},
        {"length beyond capacity", huge_len, true, DDC_FRAME_LENGTH_ERROR, 8197},
        {"two frames: the first", two, true, DDC_FRAME_OK, 19},
    };
    for (const DecodeCase& c : cases) {
        // Zeroed for each row, so that an expected frame_len of 0 is not confused with a value
        // left by the row before.
        ddc_frame_t f{};
        EXPECT_EQ(ddc_frame_decode(c.held.data(), static_cast<uint32_t>(c.held.size()), 8192,
                                   c.use_crc, &f),
                  c.want)
            << c.what;
        EXPECT_EQ(f.frame_len, c.frame_len) << c.what;
        if (c.want == DDC_FRAME_OK) {
            EXPECT_EQ(f.cmd, GWAPP_ECHO_RSP) << c.what;
            EXPECT_EQ(f.seq, 3) << c.what;
            // The payload is a pointer into the held bytes, not a copy: it is good only as long as
            // that buffer is neither moved nor overwritten.
            EXPECT_EQ(f.payload, c.held.data() + 8) << c.what;
            EXPECT_EQ(f.payload_len, 8u) << c.what;
        }
    }
}

// A datagram goes on with the held bytes unless it opens a frame of its own.
TEST(DdcFrame, DatagramThatOpensAFrameDoesNotGoOnWithHeldBytes) {
    const Bytes good = frame_of(GWAPP_ECHO_RSP, 3, {0, 1, 0, 0, 0, 0, 0, 9});
    // A frame whose payload opens with the start bytes, split right before them.
    const Bytes stx_payload = frame_of(GWAPP_ECHO_RSP, 3, {0x16, 0x16, 0x16, 0x16, 0, 0, 0, 9});
    Bytes never_ends(good.begin(), good.begin() + 8);
    never_ends[6] = 0x1F;  // length 8187: a frame of 8192 bytes, held but never sent
    never_ends[7] = 0xFB;
    struct Case {
        const char* what;
        Bytes held, datagram;
        bool continues;
    };
    // Start bytes alone do not settle the matter once the held length is known. In the split frame
    // 8 held + 11 new = 19 bytes end it exactly, so the datagram continues it; behind the header
    // announcing 8192 bytes, 8 + 19 = 27 ends nothing and the datagram counts as a new frame.
    // Three start bytes are one too few to open a frame.
    const Case cases[] = {
        {"nothing held", {}, good, true},
        {"the rest of a frame", Bytes(good.begin(), good.begin() + 5),
         Bytes(good.begin() + 5, good.end()), true},
        {"a new frame behind a header begun", Bytes(good.begin(), good.begin() + 5), good, false},
        {"a new frame behind a frame never ended", never_ends, good, false},
        {"a rest that opens with the start bytes and ends the frame",
         Bytes(stx_payload.begin(), stx_payload.begin() + 8),
         Bytes(stx_payload.begin() + 8, stx_payload.end()), true},
        {"whole frames held: queued behind them", good, good, true},
        {"three bytes", Bytes(good.begin(), good.begin() + 9), {0x16, 0x16, 0x16}, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ddc_frame_continues(c.held.data(), static_cast<uint32_t>(c.held.size()),
                                      c.datagram.data(), static_cast<uint32_t>(c.datagram.size())),
                  c.continues)
            << c.what;
}

// A reader returns 0 when the payload is long enough and otherwise the number of bytes it wants,
// so a nonzero result means refusal.
TEST(DdcFrame, ReadersWantTheirLengthAndNeverReadBeyondIt) {
    const uint8_t p[16] = {0, 0, 0, 5, 1, 0, 0, 4, 0xA, 0xB, 0xC, 0xD};
    vorel_data_req_t d{};
    EXPECT_EQ(ddc_read_data_req(p, 12, false, &d), 0u);
    EXPECT_EQ(d.device_id, 5u);
    EXPECT_EQ(d.seq_index, 1);
    EXPECT_EQ(d.data_leng, 4);
    EXPECT_EQ(d.data, p + 8);
    // data_leng beyond the payload: wanted, not read.
    EXPECT_EQ(ddc_read_data_req(p, 11, false, &d), 12u);
    // With 7 bytes the second half of data_leng is missing, so no total can be worked out and the
    // answer is the 8 bytes of the fixed part.
    EXPECT_EQ(ddc_read_data_req(p, 7, true, &d), 8u);

    vorel_get_parameter_req_t g{};
    uint8_t gp[16] = {0, 0, 0, 1, 0, 0, 0, 3, 0, 1, 0, 99, 0, 16, 0, 0};
    EXPECT_EQ(ddc_read_get_param_req(gp, 16, &g), 0u);  // 3 ids: 6 bytes and 2 of padding
    // 8 fixed bytes and 3 ids of 2 bytes make 14, rounded up to 16: all the ids are there, yet the
    // missing padding is enough for a refusal.
    EXPECT_EQ(ddc_read_get_param_req(gp, 14, &g), 16u);
    EXPECT_EQ(g.num_of_param, 3);

    vorel_echo_t e{};
    EXPECT_EQ(ddc_read_echo(p, 7, &e), 8u);  // a 7-byte CA set-up response
    vorel_reg_rsp_t r{};
    EXPECT_EQ(ddc_read_reg_rsp(p, 5, &r), 8u);
    vorel_svc_echo_t s{};
    EXPECT_EQ(ddc_read_svc_echo(p, 4, &s), 8u);
    vorel_device_info_req_t i{};
    EXPECT_EQ(ddc_read_device_info_req(p, 4, &i), 8u);
    vorel_svc_id_req_t v{};
    EXPECT_EQ(ddc_read_svc_id_req(p, 3, &v), 4u);
    uint32_t id = 0;
    // The device id is the whole request, so the first 4 bytes of p are enough.
    EXPECT_EQ(ddc_read_release_req(p, 4, &id), 0u);
    EXPECT_EQ(id, 5u);
}

}  // namespace
