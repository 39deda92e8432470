// The STATUS PDU codec against byte vectors: sizing and writing within a limit, reading with
// its refusals.
#include <gtest/gtest.h>

#include <vector>

#include "rlc_status_pdu_format.h"

namespace {

// Keeps the order of nacks, since that is the order in which the entries appear in the PDU.
// nack_cnt starts at 0 through the empty initialiser and doubles as the write index.
rlc_am_status_pdu_info_t Info(uint16_t ack_sn,
                              const std::vector<rlc_am_status_pdu_nack_info_t>& nacks) {
    rlc_am_status_pdu_info_t info = {};
    info.ack_sn = ack_sn;
    for (const rlc_am_status_pdu_nack_info_t& n : nacks)
        info.nack[info.nack_cnt++] = n;
    return info;
}

TEST(RlcAmArqStatusPduTest, WritesAndReadsTheBitLayout) {
    // The header takes 15 bits, with ACK_SN at bits 4 to 13 and E1 behind it; a NACK takes 12 and
    // its optional offsets 30. ACK 4 with two NACKs, one of them with offsets, is 15 + 12 + 30 +
    // 12 = 69 bits, so 9 bytes.
    struct Case {
        uint16_t ack_sn;
        std::vector<rlc_am_status_pdu_nack_info_t> nacks;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {5, {}, {0x00, 0x14}},
        {5, {{3, 0, 0, RLC_AM__SO_END}}, {0x00, 0x16, 0x01, 0x80}},
        {4,
         {{0, 1, 50, 99}, {2, 0, 0, RLC_AM__SO_END}},
         {0x00, 0x12, 0x00, 0x60, 0x0C, 0x80, 0x31, 0x80, 0x40}},
        {63, {{62, 1, 40, RLC_AM__SO_END}}, {0x00, 0xFE, 0x1F, 0x20, 0x0A, 0x3F, 0xFF, 0x80}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ack_sn);
        rlc_am_status_pdu_info_t info = Info(c.ack_sn, c.nacks);
        // A null buffer only sizes the PDU, and must give the same length as the real write below.
        EXPECT_EQ(rlc_status_pdu_write(nullptr, 128, &info), static_cast<int>(c.bytes.size()));
        // The filler makes a write past the end visible. Every vector must stay shorter than these
        // 16 bytes, because the limit of 128 passed to the writer is larger than the buffer.
        std::vector<uint8_t> buff(16, 0xFF);
        ASSERT_EQ(rlc_status_pdu_write(buff.data(), 128, &info), static_cast<int>(c.bytes.size()));
        EXPECT_EQ(std::vector<uint8_t>(buff.begin(), buff.begin() + c.bytes.size()), c.bytes);
        EXPECT_EQ(buff[c.bytes.size()], 0xFF) << "written past its length";
        rlc_am_status_pdu_info_t back;
        rlc_status_pdu_read_stat_t stat;
        ASSERT_EQ(
            rlc_status_pdu_read(c.bytes.data(), static_cast<int>(c.bytes.size()), &back, &stat), 0);
        EXPECT_EQ(back.ack_sn, c.ack_sn);
        ASSERT_EQ(back.nack_cnt, c.nacks.size());
        for (size_t i = 0; i < c.nacks.size(); i++) {
            EXPECT_EQ(back.nack[i].nack_sn, c.nacks[i].nack_sn);
            EXPECT_EQ(back.nack[i].offset_exist, c.nacks[i].offset_exist);
            EXPECT_EQ(back.nack[i].so_start, c.nacks[i].so_start);
            EXPECT_EQ(back.nack[i].so_end, c.nacks[i].so_end);
        }
    }
}

TEST(RlcAmArqStatusPduTest, LimitLeavesOutTheNacksThatDoNotFitAndAcksUpToTheFirst) {
    rlc_am_status_pdu_info_t info =
        Info(9, {{3, 0, 0, RLC_AM__SO_END}, {5, 1, 0, 9}, {7, 0, 0, RLC_AM__SO_END}});
    // 15 + 12 bits fit in 4 bytes, the 42 more of the second entry do not.
    EXPECT_EQ(rlc_status_pdu_write(nullptr, 4, &info), 4);
    EXPECT_EQ(info.nack_cnt, 1);
    // ACK_SN drops from 9 to the first NACK left out; otherwise the peer would take 5 and 7 as
    // received.
    EXPECT_EQ(info.ack_sn, 5);
    rlc_am_status_pdu_info_t none = Info(9, {{3, 0, 0, RLC_AM__SO_END}});
    // Three bytes hold 24 bits, short of the 27 needed, so only the 15-bit header goes out and
    // ACK_SN falls to 3.
    EXPECT_EQ(rlc_status_pdu_write(nullptr, 3, &none), 2);
    EXPECT_EQ(none.nack_cnt, 0);
    EXPECT_EQ(none.ack_sn, 3);
    // One byte cannot hold even the header, which is reported as length 0.
    EXPECT_EQ(rlc_status_pdu_write(nullptr, 1, &none), 0);
}

TEST(RlcAmArqStatusPduTest, ReadingRefusesShortPdusAndSnsAbove63) {
    rlc_am_status_pdu_info_t info;
    rlc_status_pdu_read_stat_t stat;
    // The SN fields are 10 bits wide but valid values end at 63. The second vector sets the
    // highest ACK_SN bit, worth 512, and the third does the same in its NACK_SN.
    const std::vector<uint8_t> refused[] = {
        {0x00},
        {0x08, 0x00},              // ACK_SN 64
        {0x00, 0x17, 0x01, 0x80},  // NACK_SN 515
    };
    for (const std::vector<uint8_t>& pdu : refused)
        EXPECT_EQ(rlc_status_pdu_read(pdu.data(), static_cast<int>(pdu.size()), &info, &stat), -1);
}

// A PDU cut short inside an entry: the entries before it are kept, and the reader is told the
// first SN the PDU does not describe in full.
TEST(RlcAmArqStatusPduTest, CutShortPduKeepsWhatItReadAndNamesTheFirstSnNotDescribed) {
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        uint16_t ack_sn;
        std::vector<uint16_t> nacks;
        // Signed, so that -1 can stand for a cut that came before any NACK_SN was read.
        int16_t cut_sn;
    } cases[] = {
        {"E2 of NACK 3 without room for its offsets", {0x00, 0x16, 0x01, 0xA0}, 5, {}, 3},
        {"E2 of NACK 1 without room for its offsets", {0x00, 0x0E, 0x00, 0xA0}, 3, {}, 1},
        {"E1 after NACK 3 without room for the next", {0x00, 0x16, 0x01, 0xC0}, 5, {3}, 4},
        {"E1 after ACK_SN without room for an entry", {0x00, 0x0E}, 3, {}, -1},
    };
    // In the first case 27 of 32 bits are used when E2 calls for 30 more, so NACK 3 is dropped and
    // named as the cut. In the third, NACK 3 is complete and only its successor is missing, so it
    // is kept and 4 is named.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        rlc_am_status_pdu_info_t info;
        rlc_status_pdu_read_stat_t stat;
        ASSERT_EQ(
            rlc_status_pdu_read(c.bytes.data(), static_cast<int>(c.bytes.size()), &info, &stat), 0);
        EXPECT_EQ(info.ack_sn, c.ack_sn);
        ASSERT_EQ(info.nack_cnt, c.nacks.size());
        for (size_t i = 0; i < c.nacks.size(); i++)
            EXPECT_EQ(info.nack[i].nack_sn, c.nacks[i]);
        EXPECT_EQ(stat.cut_short, 1);
        EXPECT_EQ(stat.cut_sn, c.cut_sn);
    }
    // Read whole: not cut.
    const std::vector<uint8_t> whole = {0x00, 0x16, 0x01, 0x80};
    rlc_am_status_pdu_info_t info;
    rlc_status_pdu_read_stat_t stat;
    ASSERT_EQ(rlc_status_pdu_read(whole.data(), static_cast<int>(whole.size()), &info, &stat), 0);
    EXPECT_EQ(stat.cut_short, 0);
}

TEST(RlcAmArqStatusPduTest, LongListKeepsOneEntryPerSnAndFlagsReversedRanges) {
    // 300 NACKs of SN 7, then SN 8 with SOend below SOstart.
    std::vector<int> bits = {0, 0, 0, 0};
    // Appends the low w bits of v, highest first, as the fields stand in the PDU.
    auto put = [&](uint32_t v, int w) {
        for (int b = w - 1; b >= 0; b--)
            bits.push_back((v >> b) & 1);
    };
    put(20, 10);
    put(1, 1);
    for (int i = 0; i < 300; i++) {
        put(7, 10);
        put(1, 1);
        put(0, 1);
    }
    put(8, 10);
    put(0, 1);
    put(1, 1);
    put(30, 15);
    put(10, 15);
    while (bits.size() % 8)
        bits.push_back(0);
    std::vector<uint8_t> pdu(bits.size() / 8, 0);
    // Bit 0 goes to the top of byte 0, so bit 9 lands in byte 1 under mask 0x40.
    for (size_t i = 0; i < bits.size(); i++)
        pdu[i / 8] = static_cast<uint8_t>(pdu[i / 8] | (bits[i] << (7 - i % 8)));
    rlc_am_status_pdu_info_t info;
    rlc_status_pdu_read_stat_t stat;
    ASSERT_EQ(rlc_status_pdu_read(pdu.data(), static_cast<int>(pdu.size()), &info, &stat), 0);
    EXPECT_EQ(info.ack_sn, 20);
    // The 301 entries name just two SNs: the first 7 is stored and the other 299 are only counted.
    // The reversed range of SN 8 is counted as well, but its entry stays in the list.
    ASSERT_EQ(info.nack_cnt, 2);
    EXPECT_EQ(info.nack[0].nack_sn, 7);
    EXPECT_EQ(stat.repeated, 299);
    EXPECT_EQ(info.nack[1].nack_sn, 8);
    EXPECT_EQ(stat.bad_range, 1);
}

}  // namespace
