// Register access under the QSPI mutex, the timers, the UART, the indirect access, the
// phase engine and the polls, on a Gateway brought up on the stand-in board.
#include <gtest/gtest.h>

#include <sys/mman.h>

#include <atomic>
#include <thread>
#include <vector>

#include "board_access_fixture.h"
#include "qphy_console.h"
#include "qphy_debug.h"

namespace {

// Every test here starts from a running Gateway with an empty access trace. SetUp keeps the
// bring-up's console text out of the test output and clears the trace last, so what a test finds
// in the trace comes from its own calls. Tests that count trace entries or look at the first one
// depend on that order.
class RegisterAccessTest : public BoardAccessTest {
protected:
    void SetUp() override {
        BoardAccessTest::SetUp();
        testing::internal::CaptureStdout();
        BringUp(QPHY_BOARD_GATEWAY, 12);
        testing::internal::GetCapturedStdout();
        chip().ClearTrace();
    }
    // Filters the trace down to the writes of one register and keeps their order, so a test can
    // check a sequence such as set and then clear. Reads of the same register are left out.
    std::vector<RegAccess> Writes(uint32_t reg) {
        std::vector<RegAccess> w;
        for (const RegAccess& a : chip().Trace()) {
            if (a.write && a.addr == reg) {
                w.push_back(a);
            }
        }
        return w;
    }
};

// Several threads with registers of their own: a pair split by another thread's offset
// would put a value into a register of another owner.
TEST_F(RegisterAccessTest, PairsNeverInterleave) {
    constexpr int kThreads = 4;
    constexpr int kRounds = 1500;
    std::atomic<int> bad_reads{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; t++) {
        // The thread number is captured by value because the loop changes t while earlier threads
        // are already running. The shared counter is captured by reference and has to be atomic.
        threads.emplace_back([t, &bad_reads] {
            for (int i = 0; i < kRounds; i++) {
                // Each thread owns 16 registers: thread 0 has 3000 to 3015, thread 3 has 3048 to
                // 3063. The value carries the owner in its top byte, so thread 2 in round 5 writes
                // 0x03000005 to register 3037. A round number stays below 1500 and never reaches
                // that byte.
                int32_t reg = 3000 + 16 * t + (i & 15);
                int32_t value = (t + 1) << 24 | i;
                qphy_write_reg(reg, value);
                if (qphy_read_reg(reg) != value) {
                    bad_reads++;
                }
            }
        });
    }
    for (std::thread& th : threads) {
        th.join();
    }
    EXPECT_EQ(bad_reads.load(), 0);
    int misplaced = 0;
    for (const RegAccess& a : chip().Trace()) {
        if (a.write && a.addr >= 3000 && a.addr < 3000 + 16 * kThreads) {
            // Recovers the owner from the address and compares it with the top byte of the value.
            // Address 3037 gives 37 / 16 + 1 = 3, the mark of thread 2. This also finds a stray
            // write that a later write covered before any thread read it back.
            uint32_t owner = (a.addr - 3000) / 16 + 1;
            if (a.value >> 24 != owner) {
                misplaced++;
            }
        }
    }
    EXPECT_EQ(misplaced, 0);
}

TEST_F(RegisterAccessTest, ValuesInTheIoctlErrorRangeReadBack) {
    // Linux returns errors as -4095 to -1, and 0xFFFFF001 and 0xFFFFFFFF are the two ends of that
    // range. A register may hold such a value, so a read must not take the data itself for a
    // failed call.
    qphy_write_reg(4000, static_cast<int32_t>(0xFFFFF001u));
    qphy_write_reg(4001, -1);
    EXPECT_EQ(static_cast<uint32_t>(qphy_read_reg(4000)), 0xFFFFF001u);
    EXPECT_EQ(qphy_read_reg(4001), -1);
}

TEST_F(RegisterAccessTest, FailedReadGivesZero) {
    qphy_write_reg(4002, 1234);
    // With the access released the read can't reach the register, and the caller gets 0 instead of
    // the stored 1234. The return value alone doesn't tell this from a register that holds zero.
    gpio_qspi_release();
    EXPECT_EQ(qphy_read_reg(4002), 0);
}

TEST_F(RegisterAccessTest, BurstsMoveConsecutiveRegisters) {
    const uint32_t src[3] = {0x11111111u, 0x22222222u, 0x33333333u};
    // The length is in bytes, not registers: sizeof src is 12 for three registers, 4100 to 4102.
    // The direct look at 4102 shows that the address moved on by one for each word.
    ASSERT_EQ(qphy_write_reg_burst(4100, src, sizeof src), 0);
    uint32_t dst[3] = {};
    ASSERT_EQ(qphy_read_reg_burst(4100, dst, sizeof dst), 0);
    EXPECT_EQ(dst[0], src[0]);
    EXPECT_EQ(dst[2], src[2]);
    EXPECT_EQ(chip().Peek(4102), src[2]);
}

// List access through the mapped list buffer; read targets in the low 4 GiB.
TEST_F(RegisterAccessTest, ListRunsWritesAndReads) {
    int flags = MAP_PRIVATE | MAP_ANONYMOUS;
#ifdef MAP_32BIT
    if (sizeof(void*) > 4) {
        // A 64-bit process would normally get a mapping far above 4 GiB, which a list entry can't
        // name as a read target. With 32-bit pointers the flag isn't needed.
        flags |= MAP_32BIT;
    }
#endif
    void* mem = mmap(nullptr, 4096, PROT_READ | PROT_WRITE, flags, -1, 0);
    ASSERT_NE(mem, MAP_FAILED);
    uint32_t* targets = static_cast<uint32_t*>(mem);
    chip().Poke(4200, 0x42004200u);
    // The order of the entries matters: the third reads the register that the second has just
    // written, so targets[1] holds 0x12345678 only if the list runs from front to back.
    const QspiListEntry entries[] = {
        gpio_qspi_list_read(4200, &targets[0]),
        gpio_qspi_list_write(4201, 0x12345678u),
        gpio_qspi_list_read(4201, &targets[1]),
    };
    EXPECT_EQ(gpio_qspi_list(entries, 3), 0);
    EXPECT_EQ(targets[0], 0x42004200u);
    EXPECT_EQ(targets[1], 0x12345678u);
    // An empty list succeeds. One entry over the maximum is refused as a whole, and that has to
    // happen before the entries are used, because the array holds only three.
    EXPECT_EQ(gpio_qspi_list(entries, 0), 0);
    EXPECT_EQ(gpio_qspi_list(entries, GPIO_QSPI_LIST_MAX + 1), -1);
    const QspiListEntry bad[] = {gpio_qspi_list_read(4200, reinterpret_cast<uint32_t*>(16))};
    EXPECT_EQ(gpio_qspi_list(bad, 1), -1);
    if (sizeof(void*) > 4) {
        // This is the first address that needs a 33rd bit. Cut to 32 bits it would become 0, so
        // the list has to refuse it rather than shorten it.
        uint64_t high = 0x100000000ull;
        QspiListEntry e =
            gpio_qspi_list_read(1, reinterpret_cast<uint32_t*>(static_cast<uintptr_t>(high)));
        EXPECT_EQ(gpio_qspi_list(&e, 1), -1);
    }
    munmap(mem, 4096);
}

TEST_F(RegisterAccessTest, ReceiveTimerAgainstTheManualClock) {
    ManualChipClock clock;
    chip().SetClock(&clock);
    qphy_write_reg(129, 9000 << 16 | 0x211F);
    // 123.45 s at 100 ms a subframe is 1234 whole subframes and 50 ms more, and at 50 us a sample
    // those 50 ms are sample 1000.
    clock.SetNs(123450000000ull);
    TIMING t = read_rxtime();
    EXPECT_EQ(t.cnt_subfr, 1234);
    EXPECT_EQ(t.subfr_p3, 2);
    EXPECT_EQ(t.sample, 1000);
    // One timer read writes register 128 twice, first 32 and then 0, so the latch bit is not left
    // set for the next read.
    std::vector<RegAccess> latch = Writes(128);
    ASSERT_EQ(latch.size(), 2u);
    EXPECT_EQ(latch[0].value, 32u);
    EXPECT_EQ(latch[1].value, 0u);
    // 900 s is 9000 subframes, where the count returns to 0. The extra 50000 ns are one sample.
    clock.SetNs(900000000000ull + 50000);  // one hyperframe and one sample on
    t = read_rxtime();
    EXPECT_EQ(t.cnt_subfr, 0);
    EXPECT_EQ(t.sample, 1);
    EXPECT_EQ(read_txtime().sample, 1);
    // The chip outlives the test while the clock is a local, so the pointer has to be taken back
    // before the clock goes out of scope.
    chip().SetClock(nullptr);
}

// A clock that moves on by one microsecond each time the chip looks at it.
class SteppingClock : public ChipClock {
public:
    explicit SteppingClock(uint64_t start_ns) : now_ns_(start_ns) {}
    // Returns the time before the step, so the first look sees the start value itself. The method
    // is const in the interface, hence the mutable counter.
    uint64_t NowNs() const override { return now_ns_.fetch_add(1000); }
    // Reads the time without moving it on, so that measuring a wait doesn't lengthen it.
    uint64_t Peek() const { return now_ns_.load(); }

private:
    mutable std::atomic<uint64_t> now_ns_;
};

TEST_F(RegisterAccessTest, MicrosecondWaitOnTheGlobalTimer) {
    // From 10 us before the timer's 300 ms turn: the wait spans the wrap.
    const uint64_t start = 299990000ull;
    SteppingClock clock(start);
    chip().SetClock(&clock);
    EXPECT_EQ(qphy_delay_us(100), 0);
    // The wait may run over but not short. Each look at the timer costs 1000 ns, so the upper
    // bound leaves room for fewer than ten looks beyond the 100 us asked for.
    uint64_t waited = clock.Peek() - start;
    EXPECT_GE(waited, 100000u);
    EXPECT_LT(waited, 110000u);
    EXPECT_EQ(qphy_delay_us(0), 0);
    // A timer that stands still ends the wait at the poll limit with a line.
    ManualChipClock still;
    chip().SetClock(&still);
    qphy_set_poll_limit(20);
    testing::internal::CaptureStdout();
    EXPECT_EQ(qphy_delay_us(5), -1);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("qphy_delay_us: global timer stood still"), std::string::npos) << out;
    chip().SetClock(nullptr);
}

TEST(TimingSplit, FieldsOfTheTimerWord) {
    // The word splits into 0x04D2 = 1234, then 2, then 0xBE8 = 3048. A subframe has only 2000
    // samples, so the split hands on the raw field without a range check.
    TIMING t = split_timing(0x04D22BE8u);
    EXPECT_EQ(t.cnt_subfr, 1234);
    EXPECT_EQ(t.subfr_p3, 2);
    EXPECT_EQ(t.sample, 0xBE8);
}

TEST_F(RegisterAccessTest, AfcIsCentredAndClamped) {
    // The register value is the offset plus 1536, held within 0 to 4095. So 100 gives 1636, 2559
    // just reaches 4095, 3000 would give 4536 and stops at 4095, and -2000 would give -464 and
    // stops at 0.
    const int32_t cases[][2] = {{0, 1536},    {3000, 4095}, {-2000, 0},
                                {2559, 4095}, {-1536, 0},   {100, 1636}};
    for (const auto& c : cases) {
        Set_AFC(c[0]);
        EXPECT_EQ(chip().Peek(168), static_cast<uint32_t>(c[1])) << c[0];
    }
}

TEST_F(RegisterAccessTest, UartInitAndText) {
    Xuart_init(115200);
    std::vector<RegAccess> t = chip().Trace();
    // The init makes exactly these four accesses in this order: the divisor first, then register
    // 44 set to 1 and back to 0, then register 0 cleared.
    ASSERT_EQ(t.size(), 4u);
    EXPECT_TRUE(t[0].addr == 45 && t[0].value == 1128u);
    EXPECT_TRUE(t[1].addr == 44 && t[1].value == 1u);
    EXPECT_TRUE(t[2].addr == 44 && t[2].value == 0u);
    EXPECT_TRUE(t[3].addr == 0 && t[3].value == 0u);
    // Both expected divisors fit 130000000 / baud rounded to the nearest whole number: 1128.47
    // gives 1128 and 13541.67 gives 13542. Truncation would miss the second.
    EXPECT_EQ(xuart_divisor(9600), 13542);
    EXPECT_EQ(xputs("abc"), 3);
    EXPECT_EQ(Xprintf("rach pow=%d\r\n", 42), 13);
    EXPECT_EQ(chip().UartOutput(), "abcrach pow=42\r\n");
}

TEST_F(RegisterAccessTest, UartReceiveAndClear) {
    xputch('z');
    EXPECT_EQ(chip().UartOutput(), "z");
    // A character sent doesn't come back as one received.
    EXPECT_EQ(xiskey(), 0);
    chip().PushUartRx('a');
    chip().PushUartRx('b');
    chip().PushUartRx('c');
    EXPECT_EQ(xiskey(), 1);
    EXPECT_EQ(xgetchar(), 'a');
    // Two characters, b and c, are still waiting here, and the clear has to drop both.
    EXPECT_EQ(Xuart_clr(), 0);
    EXPECT_EQ(xiskey(), 0);
    // A status bit 2 that never clears ends the wait at the poll limit with a line.
    chip().SetStuck(44, 4);
    qphy_set_poll_limit(20);
    testing::internal::CaptureStdout();
    EXPECT_EQ(Xuart_clr(), -1);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("Xuart_clr: register 44 still busy"), std::string::npos) << out;
    chip().ClearStuck(44);  // the board's chip lives on into the next test
}

TEST_F(RegisterAccessTest, LongConsoleTextsArriveInPieces) {
    std::string text(300, 'x');
    EXPECT_EQ(Xprintf("%s", text.c_str()), 300);
    EXPECT_EQ(chip().UartOutput(), text);
    chip().ClearUartOutput();
    std::string huge(700, 'y');
    // A single call sends at most 511 characters and cuts the rest. The result counts what was
    // sent, not the 700 that the format would have produced.
    EXPECT_EQ(Xprintf("%s", huge.c_str()), 511);
    EXPECT_EQ(chip().UartOutput(), huge.substr(0, 511));
}

TEST_F(RegisterAccessTest, FullConsoleFifoTripsThePollLimit) {
    chip().SetStuck(44, 0);  // no free places
    qphy_set_poll_limit(20);
    testing::internal::CaptureStdout();
    EXPECT_EQ(Xprintf("hello"), 0);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("Xprintf: no room"), std::string::npos) << out;
    EXPECT_EQ(chip().UartOutput(), "");
    chip().ClearStuck(44);
}

TEST_F(RegisterAccessTest, IndirectAccessKeepsTheOtherBits) {
    write_rtc(0x12, 0xA5);
    EXPECT_EQ(chip().RtcReg(0x12), 0xA5);
    EXPECT_EQ(read_rtc(0x12), 0xA5);
    // Sets the two-bit field at bit 2 to 3: 0xA5 is 1010 0101 and becomes 1010 1101, 0xAD. The
    // ADDA case below does the same with four bits at bit 4, where 0xBEEF becomes 0xBE3F.
    write_rtc_bit(0x12, 2, 2, 3);
    EXPECT_EQ(chip().RtcReg(0x12), 0xAD);
    write_adda(0x34, 0xBEEF);
    EXPECT_EQ(read_adda(0x34), 0xBEEF);
    write_adda_bit(0x34, 4, 4, 0x3);
    EXPECT_EQ(chip().AddaReg(0x34), 0xBE3F);
    // Strobes are left clear.
    EXPECT_EQ(chip().Peek(11) & 0xFu, 0u);
}

struct FreqCase {
    uint32_t phase_reg;
    int32_t diff_x;
    int32_t freq;
};

TEST_F(RegisterAccessTest, PhaseEngineResults) {
    // The expected value is the phase times 4096 over diff_x, with the low 12 bits of the register
    // taken as a signed number. 0x800 is -2048, so a distance of 1024 gives -8192 and 3000 gives
    // -2796, the fraction dropped. A negative distance turns the sign.
    const FreqCase cases[] = {
        {0x800, 1024, -8192}, {0x800, 3000, -2796}, {0x7FF, 4096, 2047},
        {0x001, 2, 2048},     {0xFFF, 1, -4096},    {0x400, -512, -8192},
    };
    for (const FreqCase& c : cases) {
        // Forcing the result register makes the input word irrelevant, so the cases test only the
        // arithmetic after the engine.
        chip().SetStuck(34, c.phase_reg);
        EXPECT_EQ(qphy_cm_get_freq(c.diff_x, 0x01000100), c.freq) << c.phase_reg;
    }
    chip().ClearStuck(34);
}

TEST_F(RegisterAccessTest, PhaseEngineInputIsHalvedToSixteenBits) {
    chip().ClearTrace();
    // 40000 doesn't fit a signed 16-bit half, so both parts are halved together until they fit,
    // here once, to 20000 and 50. Halving only one would change the angle.
    qphy_cm_get_freq(100, 40000, 100);
    std::vector<RegAccess> in = Writes(33);
    ASSERT_EQ(in.size(), 1u);
    EXPECT_EQ(in[0].value, 20000u << 16 | 50u);
    std::vector<RegAccess> start = Writes(32);
    ASSERT_EQ(start.size(), 1u);
    EXPECT_EQ(start[0].value, 1u);
    // Negative values shift arithmetically: -70000 needs two halvings, and so does 3.
    chip().ClearTrace();
    qphy_cm_get_freq(100, -70000, 3);
    EXPECT_EQ(Writes(33)[0].value, qphy_pack_iq_reg(-17500, 0));
    // The model's engine: the input 0 + 1000j is a quarter turn, 1024.
    chip().ClearTrace();
    // With a distance of 4096 the scaling cancels out and the phase comes back unchanged, 4096 to
    // the full turn.
    EXPECT_EQ(qphy_cm_get_freq(4096, 0, 1000), 1024);
}

TEST_F(RegisterAccessTest, StuckPhaseEngineTripsThePollLimit) {
    chip().SetStuck(32, 0x80000000u);
    qphy_set_poll_limit(30);
    testing::internal::CaptureStdout();
    // A timeout gives 0, which a phase of zero gives too, so the printed line is what tells them
    // apart.
    EXPECT_EQ(qphy_cm_get_freq(100, 5, 5), 0);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("still busy"), std::string::npos) << out;
    chip().ClearStuck(32);
}

TEST_F(RegisterAccessTest, StuckMeasurementEngineTripsThePollLimit) {
    EXPECT_EQ(WAIT_DONE_AI(), 0);
    chip().SetStuck(172, 0x1);
    qphy_set_poll_limit(25);
    chip().ClearTrace();
    testing::internal::CaptureStdout();
    EXPECT_EQ(WAIT_DONE_AI(), -1);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("WAIT_DONE_AI: register 172 still busy (0x00000001) after 25 polls"),
              std::string::npos)
        << out;
    // Each poll is exactly one register access, so the limit also bounds the bus traffic.
    EXPECT_EQ(chip().Trace().size(), 25u);
    chip().ClearStuck(172);
}

TEST_F(RegisterAccessTest, ReceiveSampleMemoryReadOut) {
    chip().SetSample(1, 10, 0xFFFF0001u);
    chip().SetSample(1, 11, 0x7FFF8000u);
    int16_t buf[4] = {9, 9, 9, 9};
    // The count is in samples, and each fills two entries of the buffer, the upper half of the
    // word first. Both halves are signed: 0xFFFF0001 becomes -1 and 1.
    RxMem2Buf(1, 10, 2, buf);
    EXPECT_EQ(buf[0], -1);
    EXPECT_EQ(buf[1], 1);
    EXPECT_EQ(buf[2], 32767);
    EXPECT_EQ(buf[3], -32768);
    chip().ClearTrace();
    // Even with nothing to copy, bit 15 of register 80 is set and then cleared, so the sample
    // memory isn't left switched to read-out.
    RxMem2Buf(0, 0, 0, buf);
    std::vector<RegAccess> t = chip().Trace();
    ASSERT_EQ(t.size(), 2u);
    EXPECT_TRUE(t[0].write && t[0].addr == 80 && t[0].value == 1u << 15);
    EXPECT_TRUE(t[1].write && t[1].addr == 80 && t[1].value == 0u);
}

TEST(RegisterHelpers, ComplexWords) {
    icomplx c = convert_reg2iq(0xFFFF0001u);
    EXPECT_EQ(c.re, -1);
    EXPECT_EQ(c.im, 1);
    EXPECT_EQ(qphy_pack_iq_reg(-1, -2), 0xFFFFFFFEu);
    EXPECT_EQ(qphy_pack_iq_reg(icomplx{3, 4}), 0x00030004u);
    EXPECT_EQ(qphy_cm_norm2(icomplx{3, 4}), 25);
    // The largest possible sum is 2^30 + 2^30 = 2^31, one more than an int32_t holds, and it comes
    // back as the most negative value.
    EXPECT_EQ(qphy_cm_norm2(icomplx{-32768, -32768}), static_cast<int32_t>(0x80000000u));
}

}  // namespace
