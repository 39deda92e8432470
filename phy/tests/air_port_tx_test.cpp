// The chip model's air port under the transmit chain: a step of the chain changed or left out
// gives a channel flagged malformed; the port sends uncleared buffers again, stays bounded and
// can be read from another thread.
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "phy_helpers.h"
#include "turbo_int_param.h"
#include "tx_chain_fixture.h"

namespace {

class AirPortTxTest : public TxChainTest {
protected:
    // One shared channel of slot (0, 1), sent; gives its record.
    AirChannel SendOne(int morder, int c_rate, int size_rb = 1) {
        int tb = GetTBSize(size_rb, 1, morder, c_rate, 24);
        pdu_.assign(static_cast<size_t>(tb / 8), 0x3C);
        EXPECT_EQ(ArmSch(0, 1, 0, 1, 0, size_rb, morder, c_rate, pdu_.data(),
                         static_cast<uint16_t>(pdu_.size())),
                  0);
        AirSlot s = PrepareAndSend(0, 1);
        std::vector<const AirChannel*> sch = s.Shared();
        if (sch.size() != 1) {
            ADD_FAILURE() << sch.size() << " shared channels";
            return AirChannel();
        }
        return *sch[0];
    }
    std::vector<uint8_t> pdu_;
};

struct Mutation {
    const char* name;
    int morder, c_rate, size_pre;  // the channel: turbo coded unless its c_rate is small
    TxOpMutation op;
    const char* reason;
};

// Changes the n-th operation of one kind (of those into memory `mem` for the selects).
TxOpMutation nth(uint32_t op, int n, std::function<bool(uint32_t*)> change, int mem = -1) {
    auto count = std::make_shared<int>(0);
    return [=](uint32_t o, uint32_t p[4]) {
        if (o != op || (mem >= 0 && p[0] != static_cast<uint32_t>(mem)))
            return true;
        if (++*count != n)
            return true;
        return change(p);
    };
}

std::vector<Mutation> mutations() {
    return {
        // The postamble one position late (after the clears of the slot on the air, never
        // emptied before, and of the slot prepared, the data and the preamble selects): the
        // data run no longer fits the symbols.
        {"postamble moved", 0, 10, 4,
         nth(
             1, 5,
             [](uint32_t* p) {
                 p[1] += 1;
                 return true;
             },
             0),
         "data positions"},
        // The last stream's rate matching one bit longer.
        {"rate matcher", 0, 10, 0,
         [](uint32_t op, uint32_t p[4]) {
             if (op == 512 && (p[0] & 2u))
                 p[3] += (p[0] & 4u) ? -1u : 1u;
             return true;
         },
         "rate-matched bits"},
        {"convolutional block", 0, 6, 0,
         nth(128, 1,
             [](uint32_t* p) {
                 p[1] -= 8;
                 return true;
             }),
         "source + CRC"},
        // The last turbo block 8 bits shorter, with its own K's interleaver row.
        {"turbo block", 0, 30, 0,
         [](uint32_t op, uint32_t p[4]) {
             if (op == 256 && (p[1] >> 16) != 0) {  // the block that carries the CRC
                 uint32_t k = (p[1] & 0xFFFFu) - 8;
                 const int32_t* row = TURBO_INT_PARAM[turbo_int_row(static_cast<int>(k))];
                 p[1] = k | (p[1] & 0xFFFF0000u);
                 p[2] = static_cast<uint32_t>(row[1]) | static_cast<uint32_t>(row[2]) << 16;
             }
             return true;
         },
         "blocks of"},
        {"interleaver f2", 0, 10, 0,
         nth(256, 1,
             [](uint32_t* p) {
                 p[2] ^= 2u << 16;
                 return true;
             }),
         "interleaver table"},
        {"data seed left out", 0, 10, 0, nth(16, 1, [](uint32_t*) { return false; }),
         "no scrambling seed"},
        {"postamble left out", 0, 10, 2, nth(4, 2, [](uint32_t*) { return false; }),
         "preamble missing"},
    };
}

TEST_F(AirPortTxTest, OperationsThatDoNotAddUpAreFlagged) {
    for (const Mutation& m : mutations()) {
        SCOPED_TRACE(m.name);
        Restart();
        Configure(1, m.size_pre);
        access.op_mutation = m.op;
        AirChannel c = SendOne(m.morder, m.c_rate);
        access.op_mutation = nullptr;
        EXPECT_TRUE(c.malformed);
        EXPECT_NE(c.reason.find(m.reason), std::string::npos) << c.reason;
    }
}

TEST_F(AirPortTxTest, UnmutatedChannelsAreWellFormed) {
    for (const Mutation& m : mutations()) {
        SCOPED_TRACE(m.name);
        Restart();
        Configure(1, m.size_pre);
        AirChannel c = SendOne(m.morder, m.c_rate);
        EXPECT_FALSE(c.malformed) << c.reason;
    }
}

TEST_F(AirPortTxTest, CrcMissingFromMemoryIsFlagged) {
    // The appended CRC never reaches the source memory.
    bool crc_started = false;
    access.mutation = [&](int32_t reg, int32_t& value) {
        if (reg == 64 && value == 64)
            crc_started = true;
        return !(crc_started && reg >= 4096);
    };
    AirChannel c = SendOne(0, 25);  // 208 bits: the CRC shares the word of 2 data bytes
    EXPECT_TRUE(c.malformed);
    EXPECT_NE(c.reason.find("CRC in memory"), std::string::npos) << c.reason;
}

TEST_F(AirPortTxTest, CrcInTheWrongByteOrderIsFlagged) {
    // Register 74 read byte-reversed: the append then puts the CRC least significant byte first.
    access.read_mutation = [](int32_t reg, int32_t v) {
        if (reg != 74)
            return v;
        uint32_t u = static_cast<uint32_t>(v);
        return static_cast<int32_t>((u & 0xFFu) << 16 | (u & 0xFF00u) | (u >> 16 & 0xFFu));
    };
    for (int c_rate : {10, 25, 7}) {  // t = 0, 2 and (four-bit symbols) 1
        SCOPED_TRACE(c_rate);
        Restart();
        AirChannel c = SendOne(c_rate == 7 ? 1 : 0, c_rate);
        EXPECT_TRUE(c.malformed);
        EXPECT_NE(c.reason.find("CRC in memory"), std::string::npos) << c.reason;
    }
}

TEST_F(AirPortTxTest, AWaitLeftOutSpoilsTheChannel) {
    chip.SetBusyPolls(2);
    access.waits_dropped = true;  // every poll of 73 "reads done" without asking the chip
    AirChannel c = SendOne(0, 10);
    EXPECT_TRUE(c.malformed);
    EXPECT_NE(c.reason.find("before the operation before it was done"), std::string::npos)
        << c.reason;
}

TEST_F(AirPortTxTest, AnUnclearedBufferIsSentAgain) {
    AirChannel first = SendOne(0, 10);
    EXPECT_FALSE(first.malformed) << first.reason;
    AirSlot again = SentAt(3);  // buffer 1 again, not cleared
    ASSERT_EQ(again.Shared().size(), 1u);
    EXPECT_EQ(again.Shared()[0]->payload, first.payload);
    EXPECT_EQ(again.subframe, 1);
    EXPECT_EQ(again.slot, 1);
    qphy_tx_proc(0, 0, 2, 1, 1);  // cleared, nothing armed
    EXPECT_TRUE(SentAt(5).channels.empty());
}

TEST_F(AirPortTxTest, PositionsComeFromTheChipsTimer) {
    clock.SetNs(20 * 50000000ull);  // frame 1 begins
    AirSlot s;
    std::vector<AirSlot> sent = chip.Air().TakeSent();
    ASSERT_EQ(sent.size(), 20u);
    EXPECT_EQ(sent[19].frame, 0);
    EXPECT_EQ(sent[19].subframe, 9);
    EXPECT_EQ(sent[19].slot, 1);
    clock.SetNs(23 * 50000000ull);
    ASSERT_TRUE(chip.Air().PopSent(&s));
    EXPECT_EQ(s.index, 20u);
    EXPECT_EQ(s.frame, 1);
    EXPECT_EQ(s.subframe, 0);
    EXPECT_EQ(s.slot, 0);
}

TEST_F(AirPortTxTest, PortIsBoundedAndCountsWhatItDrops) {
    chip.Air().SetCapacity(4);
    clock.SetNs(10 * 50000000ull);
    EXPECT_EQ(chip.Air().Pending(), 4u);
    EXPECT_EQ(chip.Air().SentCount(), 10u);
    EXPECT_EQ(chip.Air().DroppedCount(), 6u);
    std::vector<AirSlot> kept = chip.Air().TakeSent();
    ASSERT_EQ(kept.size(), 4u);
    EXPECT_EQ(kept[0].index, 6u);  // the newest are kept
    EXPECT_EQ(kept[3].index, 9u);
    clock.AdvanceNs(100000 * 50000000ull);  // a long gap costs no long walk
    EXPECT_EQ(chip.Air().SentCount(), 100010u);
    EXPECT_EQ(chip.Air().Pending(), 4u);
    EXPECT_EQ(chip.Air().DroppedCount(), 6u + 100000u - 4u);
}

TEST_F(AirPortTxTest, ReadFromAnotherThreadWhileTheChainSends) {
    std::atomic<bool> done{false};
    std::atomic<uint64_t> taken{0};
    std::thread reader([&] {
        AirSlot s;
        while (!done.load()) {
            if (chip.Air().PopSent(&s))
                taken++;
        }
        while (chip.Air().PopSent(&s))
            taken++;
    });
    std::vector<uint8_t> pdu(9, 0x5A);
    for (int k = 0; k < 200; k++) {
        int subfr = (k / 2) % 10;
        int slot = k % 2;
        ArmSch(subfr, slot, 0, 1, 0, 1, 0, 10, pdu.data(), 9);
        qphy_tx_proc(0, k / 20, subfr, slot, 1);
        clock.AdvanceNs(50000000ull);
    }
    done = true;
    reader.join();
    EXPECT_EQ(taken.load() + chip.Air().DroppedCount(), chip.Air().SentCount());
    EXPECT_EQ(chip.Air().SentCount(), 200u);
}

}  // namespace
