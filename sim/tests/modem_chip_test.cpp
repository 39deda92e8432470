// The modem chip model's register behaviour, driven directly with a manual clock.
#include "modem_chip.h"

#include <gtest/gtest.h>
#include <string>

namespace {

// Drives the modem chip model through register reads and writes, and through its host-side hooks
// for power, EN_SPI, stuck values and forced reports. Time comes from a manual clock in
// nanoseconds that moves only when a test moves it, so timer and UART results can be checked to
// the exact step. Engine busy phases are counted in polls instead, so there the number and order
// of reads matter. Each test gets its own clock and chip from the fixture, while the parameterised
// suites reuse that fixture for tables of cases.
constexpr uint64_t kMs = 1000000ull;

class ModemChipTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The clock goes in before power, so that everything from power-up on runs on test time.
        chip_.SetClock(&clock_);
        chip_.SetPower(true);
    }
    // One latch pulse, then the receive timer.
    uint32_t Latched() {
        // Bit 5 is the latch strobe. Writing 0 afterwards takes it low again, so that the next
        // call can raise it and latch a newer time.
        chip_.Write(ModemChip::kRegTimerLatch, 32);
        chip_.Write(ModemChip::kRegTimerLatch, 0);
        return chip_.Read(ModemChip::kRegRxTimer);
    }
    // The timer word holds 100 ms subframes in bits 31-16, the 25 ms quarter in bits 13-12 and 50
    // us samples in bits 11-0. The sample count runs through the whole subframe and does not
    // restart at a quarter: 123450 ms is 1234 subframes and 50 ms, so quarter 2 and sample 1000.
    static uint32_t Subframes(uint32_t t) { return t >> 16; }
    static uint32_t Quarter(uint32_t t) { return (t >> 12) & 3u; }
    static uint32_t Sample(uint32_t t) { return t & 0xFFFu; }

    ManualChipClock clock_;
    ModemChip chip_;
};

TEST_F(ModemChipTest, ReceiveTimerFollowsTheClock) {
    clock_.SetNs(123450 * kMs);
    uint32_t t = Latched();
    EXPECT_EQ(Subframes(t), 1234u);
    EXPECT_EQ(Sample(t), 1000u);
    EXPECT_EQ(Quarter(t), 2u);
    EXPECT_EQ(chip_.Read(ModemChip::kRegTxTimer), t);
    // 123.45 s of 5.12 MHz counts, modulo 1536000.
    EXPECT_EQ(chip_.Read(ModemChip::kRegGlobalTimer), 632064000u % 1536000u);
}

TEST_F(ModemChipTest, TimerLatchesOnlyOnTheStrobe) {
    clock_.SetNs(10 * kMs);
    uint32_t first = Latched();
    clock_.AdvanceNs(30 * kMs);
    // The register holds the latched word, not the running time, so 30 ms later it still reads the
    // same. The last check latches anew at 40 ms, which is 800 samples of 50 us.
    EXPECT_EQ(chip_.Read(ModemChip::kRegRxTimer), first);
    chip_.Write(ModemChip::kRegTimerLatch, 0);
    chip_.Write(ModemChip::kRegTimerLatch, 1);  // other strobe bits do not latch
    EXPECT_EQ(chip_.Read(ModemChip::kRegRxTimer), first);
    EXPECT_EQ(Sample(Latched()), 800u);
}

struct WrapCase {
    uint32_t reg129;
    uint64_t at_ms;
    uint32_t subframes;
};

// GoogleTest finds this by the argument's namespace, so it has to stay in the same namespace as
// WrapCase; otherwise a failing case is printed as raw bytes.
void PrintTo(const WrapCase& c, std::ostream* os) {
    *os << "register 129 0x" << std::hex << c.reg129 << std::dec << " at " << c.at_ms << " ms -> "
        << c.subframes;
}

class TimerWrapTest : public ModemChipTest, public ::testing::WithParamInterface<WrapCase> {};

TEST_P(TimerWrapTest, SubframeCounterWrapsAtRegister129) {
    const WrapCase c = GetParam();
    chip_.Write(ModemChip::kRegFrameConfig, c.reg129);
    clock_.SetNs(c.at_ms * kMs);
    EXPECT_EQ(Subframes(Latched()), c.subframes);
}

// The upper half of register 129 is the wrap count. With 9000, 900150 ms is 9001 whole subframes
// and reads 1. A count of 0 leaves the full 16 bits: 6553500 ms reads 65535 and 100 ms later the
// counter is back at 0.
INSTANTIATE_TEST_SUITE_P(Cases, TimerWrapTest,
                         ::testing::Values(WrapCase{9000u << 16 | 0x211F, 899999, 8999},
                                           WrapCase{9000u << 16 | 0x211F, 900000, 0},
                                           WrapCase{9000u << 16 | 0x211F, 900150, 1},
                                           WrapCase{600u << 16 | 0x211F, 60100, 1},
                                           WrapCase{0, 6553600, 0}, WrapCase{0, 6553500, 65535}),
                         [](const ::testing::TestParamInfo<WrapCase>& info) {
                             // Test names must be unique and may hold only letters, digits and
                             // underscores. Several cases share a wrap count, so the time is part
                             // of the name.
                             return "wrap" + std::to_string(info.param.reg129 >> 16) + "_at" +
                                    std::to_string(info.param.at_ms) + "ms";
                         });

TEST_F(ModemChipTest, WrapFollowsAChangedRegister129) {
    chip_.Write(ModemChip::kRegFrameConfig, 9000u << 16);
    clock_.SetNs(1000000 * kMs);  // 10000 subframes
    EXPECT_EQ(Subframes(Latched()), 1000u);
    chip_.Write(ModemChip::kRegFrameConfig, 3000u << 16);
    EXPECT_EQ(Subframes(Latched()), 1000u);  // 10000 modulo 3000
    // This step shows that the wrap is taken from the full count and not from the value read
    // before: 10000 modulo 4000 is 2000, whereas the earlier 1000 would have stayed 1000.
    chip_.Write(ModemChip::kRegFrameConfig, 4000u << 16);
    EXPECT_EQ(Subframes(Latched()), 2000u);
}

TEST_F(ModemChipTest, VersionWordAfterEnSpi) {
    chip_.SetVersionWord(0x20181226u);
    // Register 0 answers with the not-ready word until EN_SPI is high, even though the version is
    // already set. The later write of 0 shows that the host cannot overwrite the version.
    EXPECT_EQ(chip_.Read(0), ModemChip::kNotReady);
    chip_.SetEnSpi(true);
    EXPECT_EQ(chip_.Read(0), 0x20181226u);
    chip_.Write(0, 0);
    EXPECT_EQ(chip_.Read(0), 0x20181226u);
}

TEST_F(ModemChipTest, PowerUpClearsState) {
    chip_.Write(2000, 5);
    chip_.SetEnSpi(true);
    chip_.SetPower(false);
    chip_.SetPower(true);
    EXPECT_EQ(chip_.Read(2000), 0u);
    // EN_SPI was high before the power cycle, so the not-ready word shows that power-up drops that
    // line's state along with the registers.
    EXPECT_EQ(chip_.Read(0), ModemChip::kNotReady);
    // The timers restart at power-up.
    clock_.AdvanceNs(50 * kMs);
    EXPECT_EQ(Sample(Latched()), 1000u);
}

TEST_F(ModemChipTest, BusyRegistersReadDone) {
    for (uint32_t reg : {73u, 96u, 117u}) {
        // All ones are written so that a register that merely stored its value would fail here:
        // these report whether an engine runs, and none has been started. Registers 172 and 180
        // are checked in their busy bits alone.
        chip_.Write(reg, 0xFFFFFFFFu);
        EXPECT_EQ(chip_.Read(reg), 0u) << reg;
    }
    chip_.Write(172, 0xFFu);
    EXPECT_EQ(chip_.Read(172) & 0xFu, 0u);
    chip_.Write(180, 0x3u);
    EXPECT_EQ(chip_.Read(180) & 0x3u, 0u);
    // A stuck value overrides the idle answer until it is cleared, which lets a test hold an
    // engine busy for as long as it likes.
    chip_.SetStuck(73, 1);
    EXPECT_EQ(chip_.Read(73), 1u);
    chip_.ClearStuck(73);
    EXPECT_EQ(chip_.Read(73), 0u);
}

TEST_F(ModemChipTest, UartSendsCharactersAndReportsRoom) {
    std::string sunk;
    chip_.SetUartSink([&](char c) { sunk.push_back(c); });
    chip_.Write(45, 1128);
    chip_.Write(44, 1);
    chip_.Write(44, 0);
    for (char c : std::string("ok\n")) {
        chip_.Write(46, static_cast<uint8_t>(c));
    }
    // The text is complete although the clock has not moved: output and sink get a character when
    // it is written, and only the room in the FIFO depends on time.
    EXPECT_EQ(chip_.UartOutput(), "ok\n");
    EXPECT_EQ(sunk, "ok\n");
    sunk.clear();
    // The three characters take their places until the FIFO has sent them, one each ten bits
    // at 130 MHz / 1128 (115246 baud): 86.77 us a character.
    const uint64_t char_ns = 1128ull * 10 * 1000000000ull / 130000000ull;
    // Room is 255 less the characters waiting, so three leave 252. Polling must not change that,
    // unlike the engines' busy phases, which end after a number of reads.
    for (int poll = 0; poll < 2 * ModemChip::kDefaultBusyPolls; poll++) {
        EXPECT_EQ((chip_.Read(44) >> 4) & 0xFFu, 252u) << poll;
    }
    const uint64_t start = clock_.NowNs();
    // The division drops a fraction, making a character 86769 ns, and the checks on exact
    // multiples count on the model using the same whole number. One nanosecond before the first
    // multiple all three places are still taken; at the second only the third character is left.
    clock_.SetNs(start + char_ns - 1);
    EXPECT_EQ((chip_.Read(44) >> 4) & 0xFFu, 252u);
    clock_.SetNs(start + 2 * char_ns);
    EXPECT_EQ((chip_.Read(44) >> 4) & 0xFFu, 254u);
    // A character written meanwhile waits behind the one going out.
    chip_.Write(46, 'x');
    EXPECT_EQ((chip_.Read(44) >> 4) & 0xFFu, 253u);
    // The third character ends at three character times and 'x' follows it, ending at four. Until
    // then one place is taken, so the room is 254.
    clock_.SetNs(start + 4 * char_ns - 1);
    EXPECT_EQ((chip_.Read(44) >> 4) & 0xFFu, 254u);
    clock_.SetNs(start + 4 * char_ns);
    uint32_t status = chip_.Read(44);
    EXPECT_EQ((status >> 4) & 0xFFu, 255u);
    EXPECT_EQ(status & 2u, 0u);
    chip_.PushUartRx('x');
    EXPECT_EQ(chip_.Read(44) & 2u, 2u);
    EXPECT_EQ(chip_.Read(47), static_cast<uint32_t>('x'));
    EXPECT_EQ(chip_.Read(44) & 2u, 0u);
    EXPECT_EQ(chip_.Read(45), 1128u);
}

TEST_F(ModemChipTest, FullUartFifoLosesCharactersUnlessTheFastPathIsSet) {
    for (int i = 0; i < 300; i++) {
        chip_.Write(46, 'a');
    }
    // The clock stands still, so nothing drains: 255 of the 300 characters fit and 45 are lost.
    EXPECT_EQ((chip_.Read(44) >> 4) & 0xFFu, 0u);
    EXPECT_EQ(chip_.UartLost(), 45u);
    EXPECT_EQ(chip_.UartOutput().size(), 255u);
    // With no busy polls the UART takes characters without regard to room, so all 300 arrive.
    // Clearing the output leaves the loss count at 45.
    chip_.SetBusyPolls(0);
    chip_.ClearUartOutput();
    for (int i = 0; i < 300; i++) {
        chip_.Write(46, 'a');
    }
    EXPECT_EQ(chip_.UartOutput().size(), 300u);
    EXPECT_EQ(chip_.UartLost(), 45u);
}

// Each engine reads busy for the set number of polls after the write that starts it.
TEST_F(ModemChipTest, EnginesAreBusyForTheirPolls) {
    struct Engine {
        uint32_t start_reg;
        uint32_t start_value;
        uint32_t busy_reg;
        uint32_t busy_mask;
        const char* name;
    };
    const Engine engines[] = {
        {64, 32, 73, 0xFFFFFFFFu, "transmit accelerator"},
        {80, 2048, 96, 0xFFFFFFFFu, "receive accelerator"},
        {108, 16, 117, 0xFFFFFFFFu, "decoder"},
        {152, 1, 172, 0xFu, "sample capture"},
        {152, 1u << 5, 180, 2u, "serial engine"},
        {32, 1, 32, 0x80000000u, "phase engine"},
    };
    for (int polls : {0, 1, 3}) {
        chip_.SetBusyPolls(polls);
        for (const Engine& e : engines) {
            SCOPED_TRACE(testing::Message() << e.name << " " << polls);
            // Start bits act when they rise, so the register is first taken to 0. Two of the
            // engines share register 152 and differ only in the bit that starts them.
            chip_.Write(e.start_reg, 0);
            chip_.Write(e.start_reg, e.start_value);
            // Each read of the busy register uses up one poll, so an extra read here would end the
            // phase early. With 0 polls the loop is skipped and the first read is already idle.
            for (int i = 0; i < polls; i++)
                EXPECT_NE(chip_.Read(e.busy_reg) & e.busy_mask, 0u) << i;
            EXPECT_EQ(chip_.Read(e.busy_reg) & e.busy_mask, 0u);
            EXPECT_EQ(chip_.Read(e.busy_reg) & e.busy_mask, 0u);
            chip_.Write(e.start_reg, 0);
        }
    }
    // Selecting a memory produces nothing: the receive accelerator stays idle.
    chip_.Write(80, 3);
    EXPECT_EQ(chip_.Read(96), 0u);
}

TEST_F(ModemChipTest, PhaseResultIsThereFromTheDonePoll) {
    chip_.Write(34, 0x123);
    chip_.Write(33, 1000u);  // re 0, im 1000: 1024
    chip_.Write(32, 1);
    EXPECT_EQ(chip_.Read(34), 0x123u);
    // The loop condition is itself the poll. The read that finds bit 31 clear is also the one from
    // which register 34 holds the result; until then it keeps the old 0x123.
    while (chip_.Read(32) & 0x80000000u) {
        EXPECT_EQ(chip_.Read(34), 0x123u);
    }
    EXPECT_EQ(chip_.Read(34), 1024u);
}

TEST_F(ModemChipTest, IndirectAccessStrobes) {
    // Write internal register 0x12 of the first set with 0xAB, then read it back.
    chip_.Write(11, 0x12u << 8 | 0xABu << 16);
    // Address (bits 15-8) and data (from bit 16) are set up with the strobe low, then repeated
    // with it high, since the rising edge carries out the access. Bit 0 writes and bit 1 reads.
    chip_.Write(11, 0x12u << 8 | 0xABu << 16 | 1u);
    chip_.Write(11, 0x12u << 8 | 0xABu << 16);
    EXPECT_EQ(chip_.RtcReg(0x12), 0xABu);
    // The upper bytes are filled beforehand to show that a read of the first set replaces just the
    // low byte of register 7.
    chip_.Write(7, 0x00C0FF00u);
    chip_.Write(11, 0x12u << 8);
    chip_.Write(11, 0x12u << 8 | 2u);
    EXPECT_EQ(chip_.Read(7), 0x00C0FFABu);
    // The second set: 16-bit values, strobes on bits 2 and 3, data in bits 31-16 of 7.
    chip_.Write(11, 0x34u << 8 | 0xBEEFu << 16);
    chip_.Write(11, 0x34u << 8 | 0xBEEFu << 16 | 4u);
    EXPECT_EQ(chip_.AddaReg(0x34), 0xBEEFu);
    chip_.Write(11, 0x34u << 8);
    chip_.Write(11, 0x34u << 8 | 8u);
    EXPECT_EQ(chip_.Read(7) >> 16, 0xBEEFu);
    // Without a rising strobe nothing moves.
    chip_.Write(11, 0x34u << 8 | 0x1111u << 16 | 8u);
    EXPECT_EQ(chip_.AddaReg(0x34), 0xBEEFu);
}

struct PhaseCase {
    int16_t re;
    int16_t im;
    int32_t phase;  // 12-bit two's complement, 2048 = pi
};

void PrintTo(const PhaseCase& c, std::ostream* os) {
    *os << "(" << c.re << ", " << c.im << ") -> " << c.phase;
}

class PhaseEngineTest : public ModemChipTest, public ::testing::WithParamInterface<PhaseCase> {};

TEST_P(PhaseEngineTest, PhaseOfTheInput) {
    const PhaseCase c = GetParam();
    // Each part goes through uint16_t first. Without that a negative im would be sign-extended
    // over the upper half and spoil re: -1000 has to enter as 0xFC18, not 0xFFFFFC18.
    chip_.Write(
        33, static_cast<uint32_t>(static_cast<uint16_t>(c.re)) << 16 | static_cast<uint16_t>(c.im));
    chip_.Write(32, 1);
    for (int i = 0; i < ModemChip::kDefaultBusyPolls; i++)
        EXPECT_NE(chip_.Read(32) & 0x80000000u, 0u);
    EXPECT_EQ(chip_.Read(32) & 0x80000000u, 0u);
    uint32_t raw = chip_.Read(34) & 0xFFFu;
    // Extends the sign from bit 11: an im of -1000 gives raw 0xC00, which is 3072 - 4096 = -1024.
    int32_t phase = (raw & 0x800u) ? static_cast<int32_t>(raw) - 4096 : static_cast<int32_t>(raw);
    EXPECT_EQ(phase, c.phase);
    chip_.Write(32, 0);
}

// Half a turn would be 2048, one more than 12 signed bits can hold, so (-1000, 0) comes out as
// -2048.
INSTANTIATE_TEST_SUITE_P(Cases, PhaseEngineTest,
                         ::testing::Values(PhaseCase{1000, 0, 0}, PhaseCase{0, 1000, 1024},
                                           PhaseCase{0, -1000, -1024}, PhaseCase{-1000, 0, -2048},
                                           PhaseCase{1000, 1000, 512}),
                         [](const ::testing::TestParamInfo<PhaseCase>& info) {
                             // A minus sign is not allowed in a test name, so -1000 becomes
                             // "m1000".
                             auto part = [](int v) {
                                 return (v < 0 ? "m" : "") + std::to_string(v < 0 ? -v : v);
                             };
                             return "re" + part(info.param.re) + "_im" + part(info.param.im);
                         });

TEST_F(ModemChipTest, ReceiveSampleMemory) {
    chip_.SetSample(1, 5, 0x00010002u);
    // Register 80 selects the memory from bit 16 up, register 81 the index, and register 98 gives
    // the word. Index 5 of memory 0 stays 0, as the memories are separate.
    chip_.Write(80, 1u << 16);
    chip_.Write(81, 5);
    EXPECT_EQ(chip_.Read(98), 0x00010002u);
    chip_.Write(81, 6);
    EXPECT_EQ(chip_.Read(98), 0u);
    chip_.Write(80, 0);
    chip_.Write(81, 5);
    EXPECT_EQ(chip_.Read(98), 0u);
}

TEST_F(ModemChipTest, TraceRecordsAccesses) {
    chip_.ClearTrace();
    chip_.Write(3000, 9);
    chip_.Read(3000);
    std::vector<RegAccess> t = chip_.Trace();
    ASSERT_EQ(t.size(), 2u);
    EXPECT_TRUE(t[0].write);
    EXPECT_EQ(t[0].addr, 3000u);
    EXPECT_EQ(t[0].value, 9u);
    EXPECT_FALSE(t[1].write);
    EXPECT_EQ(t[1].value, 9u);
    // A lower limit also trims what is already recorded. The copy in t is not affected.
    chip_.SetTraceLimit(1);
    EXPECT_EQ(chip_.Trace().size(), 1u);
}

// Forced report bytes answer the report registers in read order, four a read, low byte first;
// other registers, the busy ones among them, answer as the model does; once the bytes are used
// up (the last word filled with 0) the model answers again.
TEST_F(ModemChipTest, ForcedReportAnswersTheReportRegistersInReadOrder) {
    chip_.SetBusyPolls(1);
    chip_.Write(3000, 9);
    chip_.Write(80, 32);  // a mean: register 96 busy for one poll
    const uint8_t bytes[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19};
    chip_.ForceRxReport(bytes, sizeof(bytes));
    struct Step {
        uint32_t reg;
        uint32_t value;
    };
    // The order matters: each report read takes the next four of the 19 bytes, and the first read
    // of 96 uses up its single busy poll, so the last one finds it idle. Reads of 96 and 3000 take
    // no bytes.
    const Step steps[] = {
        {101, 0x04030201u},  // while the mean runs
        {96, 1u},            // busy, as the model says
        {3000, 9u},          // not a report register
        {8192, 0x08070605u},
        {8392 + 2 * 49, 0x0C0B0A09u},
        {34, 0x100F0E0Du},
        {118, 0x00131211u},  // the last three bytes
        {96, 0u},
    };
    for (const Step& s : steps) {
        EXPECT_EQ(chip_.Read(s.reg), s.value) << s.reg;
    }
    EXPECT_EQ(chip_.RxReportLeft(), 0u);
    EXPECT_EQ(chip_.Read(101), chip_.Peek(101));  // the model's own result again
    // One read takes four of the eight bytes; clearing discards the other four, and the model
    // answers at once.
    chip_.ForceRxReport(bytes, 8);
    EXPECT_EQ(chip_.Read(107), 0x04030201u);
    EXPECT_EQ(chip_.RxReportLeft(), 4u);
    chip_.ClearRxReport();
    EXPECT_EQ(chip_.Read(107), chip_.Peek(107));
}

}  // namespace

TEST_F(ModemChipTest, UartKeepsItsNewestCharactersWithinTheBound) {
    chip_.SetBusyPolls(0);
    for (char c : std::string("abcdefghij"))
        chip_.Write(46, static_cast<uint8_t>(c));
    // A lower bound takes what is kept down to its newer half at once.
    chip_.SetUartKept(8);
    // Half of the bound of 8 is 4, so of ten characters only the last four stay.
    EXPECT_EQ(chip_.UartOutput(), "ghij");
    // Full again: the older half goes before the next character.
    for (char c : std::string("klmn"))
        chip_.Write(46, static_cast<uint8_t>(c));
    EXPECT_EQ(chip_.UartOutput(), "ghijklmn");
    // The eight kept characters fill the bound, so "ghij" is dropped and 'o' joins "klmn".
    chip_.Write(46, 'o');
    EXPECT_EQ(chip_.UartOutput(), "klmno");
}
