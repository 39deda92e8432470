/*
 * Books control, retransmission and new-data amounts in and out of two logical channels that share
 * one group, and checks after each booking that the group equals the sum of its channels. The In
 * and Out helpers do the booking and then call ExpectSums, so a test states just its own special
 * expectation. The last test works on a group alone and on a scratch copy of it.
 */
#include <gtest/gtest.h>

#include <stdint.h>

#include "rlc_buffer_stat.h"
#include "rlc_types.h"

namespace {

constexpr uint8_t CTRL = rlc_pdu__data_type_control;
constexpr uint8_t RETX = rlc_pdu__data_type_retx;
constexpr uint8_t NEW = rlc_pdu__data_type_newtx;

// Two channels of one group; the group must hold their sum after every booking.
class RlcBufferStatTest : public ::testing::Test {
protected:
    // Both channels point at the same group before anything is booked; a channel passes its
    // bookings on through this pointer.
    RlcBufferStatTest() {
        ch[0].lc_id = 1;
        ch[1].lc_id = 3;
        ch[0].lcg = &lcg;
        ch[1].lcg = &lcg;
    }
    void ExpectSums() {
        uint32_t ccnt = 0, csize = 0, scnt = 0, ssize = 0;
        for (RlcLcidBufferStat& c : ch) {
            ccnt += c.get_control_pdu_count();
            csize += c.get_control_pdu_size();
            // The group does not tell retransmissions from new data: both kinds go into one SDU
            // count and size, and control PDUs are kept apart.
            scnt += c.get_retx_sdu_count() + c.get_newtx_sdu_count();
            ssize += c.get_retx_sdu_size() + c.get_newtx_sdu_size();
            EXPECT_EQ(c.get_all_sdu_count(),
                      c.get_control_pdu_count() + c.get_retx_sdu_count() + c.get_newtx_sdu_count());
            EXPECT_EQ(c.get_all_sdu_size(),
                      c.get_control_pdu_size() + c.get_retx_sdu_size() + c.get_newtx_sdu_size());
        }
        EXPECT_EQ(lcg.control_cnt, ccnt);
        EXPECT_EQ(lcg.control_size, csize);
        EXPECT_EQ(lcg.sdu_cnt, scnt);
        EXPECT_EQ(lcg.sdu_size, ssize);
        EXPECT_EQ(lcg.get_size(), csize + ssize);
        EXPECT_EQ(lcg.get_count(), ccnt + scnt);
    }
    void In(int c, uint8_t type, uint16_t cnt, uint32_t size) {
        ch[c].increase(type, cnt, size, 0, __func__, __LINE__);
        ExpectSums();
    }
    void Out(int c, uint8_t type, uint16_t cnt, uint32_t size) {
        ch[c].decrease(type, cnt, size, 0, __func__, __LINE__);
        ExpectSums();
    }

    RlcLcgBufferStat lcg;
    RlcLcidBufferStat ch[2];
};

TEST_F(RlcBufferStatTest, NewControlPduReplacesThePendingOne) {
    In(0, CTRL, 1, 30);
    // The second booking must first take the pending 30 bytes out of the group; otherwise the
    // group would show 70 while the channel holds 40.
    In(0, CTRL, 1, 40);
    EXPECT_EQ(ch[0].get_control_pdu_count(), 1u);
    EXPECT_EQ(ch[0].get_control_pdu_size(), 40u);
    EXPECT_EQ(lcg.control_cnt, 1);
    EXPECT_EQ(lcg.control_size, 40);
}

TEST_F(RlcBufferStatTest, ControlOutTakesTheRecordedSizeAndKeepsItForRetry) {
    In(0, CTRL, 1, 25);
    In(1, NEW, 1, 100);
    // The size passed in, 999, is ignored: the 25 bytes recorded at booking time leave, so the
    // channel and its group cannot drift apart.
    Out(0, CTRL, 1, 999);
    EXPECT_EQ(ch[0].get_control_pdu_count(), 0u);
    EXPECT_EQ(ch[0].get_control_pdu_size_retry(), 25u);
    EXPECT_EQ(lcg.get_size(), 100u);
    // A new control PDU forgets the retry size; zeroing does too.
    In(0, CTRL, 1, 12);
    EXPECT_EQ(ch[0].get_control_pdu_size_retry(), 0u);
    Out(0, CTRL, 1, 0);
    EXPECT_EQ(ch[0].get_control_pdu_size_retry(), 12u);
    ch[0].zero_control_pdu_size_retry();
    EXPECT_EQ(ch[0].get_control_pdu_size_retry(), 0u);
    // Taking out a control PDU when none is pending takes nothing.
    Out(0, CTRL, 1, 10);
    EXPECT_EQ(lcg.get_size(), 100u);
}

// Booking out more than a channel holds stops at zero and takes from the group only what the
// channel held, so the other channel's data stays counted.
TEST_F(RlcBufferStatTest, OverlongDecreaseStopsAtZeroWithoutTouchingTheOtherChannel) {
    In(0, NEW, 1, 10);
    In(1, NEW, 2, 300);
    In(1, RETX, 1, 50);
    // The channel holds 1 SDU of 10 bytes and is asked to give up 3 of 500. The group falls by 10,
    // from 360 to 350; taking off the full 500 would eat the other channel's bytes.
    Out(0, NEW, 3, 500);
    EXPECT_EQ(ch[0].get_newtx_sdu_size(), 0u);
    EXPECT_EQ(ch[0].get_all_sdu_size(), 0u);
    EXPECT_EQ(lcg.get_size(), 350u);
    Out(1, RETX, 5, 80);
    EXPECT_EQ(ch[1].get_retx_sdu_count(), 0u);
    EXPECT_EQ(lcg.get_size(), 300u);
    EXPECT_EQ(lcg.sdu_cnt, 2);
}

TEST_F(RlcBufferStatTest, MixedSequenceKeepsGroupSums) {
    // A fixed seed gives the same 2000 steps on each run, so a failure can be repeated. Counts of
    // 0 to 2 and sizes up to 299 are drawn independently, which also produces overlong decreases
    // and a count of 0 with a size.
    uint32_t seed = 7;
    for (int i = 0; i < 2000; i++) {
        seed = seed * 1103515245u + 12345u;
        const int c = (seed >> 8) & 1;
        const uint8_t type = static_cast<uint8_t>(1 + ((seed >> 12) % 3));
        const uint16_t cnt = static_cast<uint16_t>((seed >> 16) % 3);
        const uint32_t size = (seed >> 20) % 300;
        if ((seed >> 4) & 1)
            In(c, type, cnt, size);
        else
            Out(c, type, cnt, size);
        // Once a sum is wrong the later steps would fail as well, so the first failure ends the
        // loop.
        if (HasFailure())
            break;
    }
}

TEST_F(RlcBufferStatTest, ControlPduSizeAboveAByteIsKeptAtTheLargestByte) {
    // The channel keeps 255 for the 300 booked, and In checks that the group was given the same
    // capped value.
    In(0, CTRL, 1, 300);
    EXPECT_EQ(ch[0].get_control_pdu_size(), 255u);
}

TEST(RlcLcgBufferStatTmp, ScratchCopyDecreasesWithoutTouchingTheGroup) {
    RlcLcgBufferStat lcg;
    lcg.increase(CTRL, 1, 20, 0, __func__, __LINE__);
    lcg.increase(NEW, 2, 200, 0, __func__, __LINE__);
    RlcLcgBufferStatTmp tmp;
    // The argument is the destination: the scratch object receives the group's present 220 bytes,
    // 20 of control and 200 of SDUs.
    lcg.assign(&tmp);
    tmp.decrease(NEW, 1, 150, 0, __func__, __LINE__, "t", 0);
    // Taking 50 from 20 control bytes stops at 0 and does not run over into the 50 SDU bytes that
    // are left.
    tmp.decrease(CTRL, 1, 50, 0, __func__, __LINE__, "t", 1);
    EXPECT_EQ(tmp.get_size(), 50u);
    EXPECT_EQ(tmp.control_size, 0);
    EXPECT_EQ(lcg.get_size(), 220u);
}

}  // namespace
