// The receive chain against the chip model: a burst a device sends through the air port's
// injecting half reaches the MAC as RxSCH_ind with its bytes and powers; a step of the chain
// changed gives a CRC failure; the noise of the broadcast slot; the detections' candidate list.
#include <gtest/gtest.h>

#include <math.h>
#include <string.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "modem_chip.h"
#include "phy_board.h"
#include "phy_dump_task.h"
#include "phy_global.h"
#include "phy_helpers.h"
#include "phy_mac_ind.h"
#include "phy_primitives.h"
#include "qphy_cm_drv.h"
#include "qphy_rx_chain.h"
#include "qphy_rx_detect.h"
#include "qphy_rx_ops.h"
#include "real_phy.h"
#include "support/chip_direct_access.h"
#include "support/phy_test_support.h"

namespace {

struct SchInd {
    uintptr_t handle;
    int crc;
    int size;
    int sig;
    int nos;
};

// Keeps what the PHY hands up so that a test can check the number, order and content of the
// indications after qphy_rx_proc returns. Slot indications are dropped.
class RecordingMac : public PhyMacInd {
public:
    void Slot_ind(uint8_t, uint16_t, uint8_t, uint8_t, uint8_t) override {}
    void RxSCH_ind(uintptr_t handle, uint8_t crc_out, uint16_t size_tb, int pow_sig_db,
                   int pow_nos_db) override {
        sch.push_back({handle, crc_out, size_tb, pow_sig_db, pow_nos_db});
    }
    void RxRACH_ind(uint8_t num_det, uint8_t* seq_det) override {
        // The list is copied out of the caller's array and replaces the previous one. rach_count
        // tells a detection that found nothing from one that never ran, since both leave rach
        // empty.
        rach.assign(seq_det, seq_det + num_det);
        rach_count++;
    }
    void RxSR_ind(uintptr_t handle, uint8_t num_det, uint8_t* seq_det) override {
        sr_handle = handle;
        sr.assign(seq_det, seq_det + num_det);
        sr_count++;
    }
    void RxACK_ind(rxack_ind_t& ind) override { ack.push_back(ind); }
    void RxCQI_ind(uintptr_t handle, uint8_t cqi_data, int time_adjustment, int* str_output,
                   int pow_sig_db, int pow_nos_db) override {
        // The three timing metrics are copied one by one, as str_output is only a pointer. Index 1
        // is the centre metric, which the test on a leaning report compares with its two
        // neighbours.
        cqi.push_back({handle,
                       cqi_data,
                       time_adjustment,
                       {str_output[0], str_output[1], str_output[2]},
                       pow_sig_db,
                       pow_nos_db});
    }
    struct Cqi {
        uintptr_t handle;
        int value, t_dir;
        int str[3];
        int sig, nos;
    };
    std::vector<Cqi> cqi;
    std::vector<SchInd> sch;
    std::vector<uint8_t> rach;
    int rach_count = 0;
    uintptr_t sr_handle = 0;
    std::vector<uint8_t> sr;
    int sr_count = 0;
    std::vector<rxack_ind_t> ack;
};

// Register access that may change one write on its way to the chip.
class MutatingChip : public PhyBoardAccess {
public:
    explicit MutatingChip(ModemChip& c) : direct_(c) {}
    TIMING read_rxtime() override { return direct_.read_rxtime(); }
    int32_t read_reg(int32_t reg) override {
        // The chip is read even when a hook replaces the result, so the model sees the same
        // accesses either way and only the PHY is deceived.
        int32_t v = direct_.read_reg(reg);
        return read_mutation ? read_mutation(reg, v) : v;
    }
    void write_reg(int32_t reg, int32_t value) override {
        // The hook gets the value by reference and may change it. Returning false drops the write
        // altogether.
        if (mutation && !mutation(reg, value))
            return;
        direct_.write_reg(reg, value);
    }
    std::function<bool(int32_t, int32_t&)> mutation;
    std::function<int32_t(int32_t, int32_t)> read_mutation;

private:
    ChipDirect direct_;
};

class RxChainTest : public ::testing::Test {
protected:
    static constexpr uint64_t kSlotNs = 50000000;

    void SetUp() override {
        chip.SetClock(&clock);
        chip.SetPower(true);
        chip.SetTraceLimit(0);
        phy_set_board_access(&access);
        // A small limit lets the tests with a stuck register end quickly. It is global state, so
        // TearDown puts the saved value back.
        saved_limit_ = qphy_set_poll_limit(50);
        RealPhy::Instance()->SetMac(&mac);
        PhyGlobal& g = phy_global();
        g.PHY_SysInfo.gw_id = 0x25;
        g.PHY_SysInfo.num_car = 2;
        g.PHY_SysInfo.size_pre = 8;
        g.PHY_SysInfo.sptr_relay = 10;
        // Reported powers are the level on the air plus this offset less the receive gain: 55 dB
        // is reported as 55 - 100 - 10 = -55.
        g.RF_Info.offset_rxp = -100;
        g.RF_Info.rx_gain = 10;
        g.System_State = PHY_STATE_STARTED;
    }
    void TearDown() override {
        RealPhy::Instance()->SetMac(nullptr);
        qphy_set_poll_limit(saved_limit_);
        phy_set_board_access(nullptr);
    }

    // A burst of slot (subframe, slot) of frame 0 on carrier `car`, sent and armed; the buffer
    // the MAC hands over is 4 bytes longer than the block, filled with 0xEE.
    AirRxItem Arm(int subfr, int slot, int sptr_rb, int size_rb, int morder, int c_rate,
                  int car = 0) {
        int tb = GetTBSize(size_rb, 1, morder, c_rate, 24);
        AirRxItem b;
        b.frame = 0;
        b.subframe = subfr;
        b.slot = slot;
        b.carrier = car;
        b.first_rb = sptr_rb;
        b.num_rb = size_rb;
        // Modulation orders 0, 1 and 2 stand for 2, 4 and 6 bits per symbol.
        b.bits_per_symbol = 2 * (morder + 1);
        b.seed = 77;
        b.size_pre = 8;
        b.level_db = 55.0;
        b.snr_db = 18.0;
        b.foffset = 900;  // about 1.1 Hz
        for (int i = 0; i < tb / 8; i++)
            b.bytes.push_back(static_cast<uint8_t>(i * 7 + 1));
        // Replacing buf may move it, while the request below holds a raw pointer into it. An armed
        // reception must therefore have been served before Arm is called again.
        buf.assign(static_cast<size_t>(tb / 8 + 4), 0xEE);
        rxsch_req_t r{};
        r.handle = reinterpret_cast<uintptr_t>(handle_.get());
        r.subfr_rx = static_cast<uint8_t>(subfr);
        r.slot_rx = static_cast<uint8_t>(slot);
        r.c_rate = static_cast<uint8_t>(c_rate);
        r.sptr_car = static_cast<uint8_t>(car);
        r.size_car = 1;
        r.sptr_rb = static_cast<uint8_t>(sptr_rb);
        r.size_rb = static_cast<uint8_t>(size_rb);
        r.morder = static_cast<uint8_t>(morder);
        r.size_tb8 = static_cast<uint16_t>(tb / 8);
        r.ptr_tb8 = buf.data();
        // Has to equal the burst's seed above. With another seed the model does not decode, as the
        // "seed" case of AChangedStepIsNotDecoded shows.
        r.scramble_id = 77;
        // Only the request is placed here. The burst is returned without being injected, so a test
        // can alter it first, or leave it out to have a reception with nothing on the air.
        EXPECT_EQ(RxSCH_req(r), 0);
        return b;
    }
    // The chip's clock inside slot `index` of its timer.
    void At(uint64_t index) { clock.SetNs(index * kSlotNs + kSlotNs / 2); }

    ManualChipClock clock;
    ModemChip chip;
    MutatingChip access{chip};
    PhyFixture fx_;
    RecordingMac mac;
    std::vector<uint8_t> buf;
    // Its heap address serves as the handle. A handle that lost its upper half on the way through
    // the PHY would in general no longer compare equal on a 64-bit host.
    std::unique_ptr<int> handle_ = std::make_unique<int>(5);
    int32_t saved_limit_ = 0;
};

TEST_F(RxChainTest, BurstOnBlocks01DecodesAtInterval1WithItsBytesAndPowers) {
    AirRxItem b = Arm(0, 1, 0, 2, 1, 16);
    chip.Air().Inject(b);
    // The slot index is two per subframe plus the slot, so subframe 0, slot 1 is index 1. The
    // clock has to agree with the arguments of qphy_rx_proc, whose last four are frame, subframe,
    // slot and interval.
    At(1);
    qphy_rx_proc(0, 0, 0, 1, 1);
    ASSERT_EQ(mac.sch.size(), 1u) << chip.LastDecodeFailure();
    EXPECT_EQ(mac.sch[0].handle, reinterpret_cast<uintptr_t>(handle_.get()));
    EXPECT_EQ(mac.sch[0].crc, 0) << chip.LastDecodeFailure();
    EXPECT_EQ(mac.sch[0].size, static_cast<int>(b.bytes.size()));
    EXPECT_TRUE(std::equal(b.bytes.begin(), b.bytes.end(), buf.begin()));
    // The first of the four guard bytes behind the block.
    EXPECT_EQ(buf[b.bytes.size()], 0xEE);  // nothing past the block
    EXPECT_NEAR(mac.sch[0].sig, 55 - 100 - 10, 1);
    EXPECT_NEAR(mac.sch[0].nos, 55 - 18 - 100 - 10, 1);
    EXPECT_EQ(chip.Air().UnreadCount(), 0u);
}

TEST_F(RxChainTest, EachCarrierIsCorrectedByItsOwnPhaseWithTheOffsetTakenOut) {
    // The second carrier's channel turns 0.4 rad; an offset of about 6 Hz turns the preamble
    // and postamble apart until it is taken out of their second measurement.
    for (int32_t foffset : {900, 5000, -5000}) {
        mac.sch.clear();
        chip.Air().ClearInjected();
        AirRxItem b = Arm(0, 1, 0, 2, 1, 16, 1);
        b.foffset = foffset;
        // The burst goes on carrier 1, because Arm's last argument is the carrier.
        chip.Air().Inject(b);
        At(1);
        qphy_rx_proc(0, 0, 0, 1, 1);
        ASSERT_EQ(mac.sch.size(), 1u) << foffset;
        EXPECT_EQ(mac.sch[0].crc, 0) << foffset << ": " << chip.LastDecodeFailure();
        EXPECT_TRUE(std::equal(b.bytes.begin(), b.bytes.end(), buf.begin())) << foffset;
    }
}

TEST_F(RxChainTest, BlocksOverTheControlChannelDecodeAtInterval0OfTheNextSlot) {
    for (int morder : {0, 1, 2}) {
        mac.sch.clear();
        chip.Air().ClearInjected();
        AirRxItem b = Arm(0, 1, 2, 2, morder, 24);
        // The copy keeps the seed and differs in its blocks and bytes. If the receiver read blocks
        // 0 and 1 instead of 2 and 3, a good CRC alone would not reveal it, but the byte
        // comparison would.
        AirRxItem first = b;  // another device on blocks 0-1 of the carrier
        first.first_rb = 0;
        first.bytes.assign(first.bytes.size(), 0x99);
        chip.Air().Inject(first);
        chip.Air().Inject(b);
        At(1);
        qphy_rx_proc(0, 0, 0, 1, 1);
        EXPECT_TRUE(mac.sch.empty());
        At(2);  // slot 0 of subframe 1 runs: buffer 1 still holds slot 1 of subframe 0
        qphy_rx_proc(0, 0, 0, 1, 0);
        ASSERT_EQ(mac.sch.size(), 1u) << morder;
        EXPECT_EQ(mac.sch[0].crc, 0) << morder << " " << chip.LastDecodeFailure();
        EXPECT_TRUE(std::equal(b.bytes.begin(), b.bytes.end(), buf.begin())) << morder;
    }
}

TEST_F(RxChainTest, ALongerPreambleIsMeasuredWithItsOwnMeanScale) {
    // The signal and noise means over size_pre positions a carrier: 10 positions take
    // 1638 / 2^14 of the sum, 8 positions 2047 / 2^14 (register 83: size | inverse << 16).
    PhyGlobal& g = phy_global();
    // SetUp turned tracing off with a limit of 0. The register writes of the measurement are
    // looked up in the trace below, so it has to be large enough to hold them.
    chip.SetTraceLimit(200000);
    for (int size_pre : {8, 10}) {
        g.PHY_SysInfo.size_pre = size_pre;
        mac.sch.clear();
        chip.Air().ClearInjected();
        AirRxItem b = Arm(0, 1, 0, 2, 1, 16);
        b.size_pre = size_pre;
        chip.Air().Inject(b);
        At(1);
        QPHY_RX_PARA p{};
        p.size_pre = size_pre;
        p.sptr_pre = 0;
        // Two blocks have 2 * 198 = 396 positions and the postamble takes the last ones, so it
        // starts at 388 for a size of 8 and at 386 for 10.
        p.sptr_pst = 2 * 198 - size_pre;
        p.size_y = 1;
        p.cinit_scr = 77;
        chip.ClearTrace();
        int sig = 0;
        int nos = 0;
        qphy_msr_rx_snr(1, p, sig, nos);
        std::vector<RegAccess> t = chip.Trace();
        int means = 0;
        // A mean: registers 81 to 84, then the operation bit 32 in register 80.
        for (size_t i = 0; i + 2 < t.size(); i++) {
            if (!t[i].write || t[i].addr != 83 || t[i + 1].addr != 84 || !t[i + 2].write ||
                t[i + 2].addr != 80 || t[i + 2].value != 32)
                continue;
            // The size stands in the low half and the scale in the high half: 10 positions give
            // 0x0666000A, as 16384 / 10 is 1638 rounded down. For 8 the scale is 2047, one less
            // than 16384 / 8.
            EXPECT_EQ(t[i].value, static_cast<uint32_t>(size_pre) |
                                      static_cast<uint32_t>(size_pre == 10 ? 1638 : 2047) << 16)
                << size_pre;
            means++;
        }
        EXPECT_EQ(means, 4) << size_pre;  // signal and noise of the preamble and the postamble
        // The whole reception runs as well, so the longer preamble has to work in the chain and
        // not just in the measurement called directly.
        qphy_rx_proc(0, 0, 0, 1, 1);
        ASSERT_EQ(mac.sch.size(), 1u);
        EXPECT_EQ(mac.sch[0].crc, 0) << chip.LastDecodeFailure();
    }
    chip.SetTraceLimit(0);
}

TEST_F(RxChainTest, TheFifthBlockOfASemiPersistentSubframeIsReceivedAtTheNextInterval0) {
    PhyGlobal& g = phy_global();
    g.PHY_SysInfo.sptr_relay = 5;
    // First block 4 with a length of one is the fifth block of the carrier.
    AirRxItem b = Arm(6, 1, 4, 1, 0, 16);
    b.sps = true;
    chip.Air().Inject(b);
    At(13);  // subframe 6, slot 1
    qphy_rx_proc(0, 0, 6, 1, 1);
    EXPECT_TRUE(mac.sch.empty());
    At(14);
    // The clock has moved on to index 14, which is slot 0 of subframe 7, but the arguments still
    // name subframe 6, slot 1: they tell which slot was received, not which one is running.
    qphy_rx_proc(0, 0, 6, 1, 0);
    ASSERT_EQ(mac.sch.size(), 1u);
    EXPECT_EQ(mac.sch[0].crc, 0) << chip.LastDecodeFailure();
    EXPECT_TRUE(std::equal(b.bytes.begin(), b.bytes.end(), buf.begin()));
}

TEST_F(RxChainTest, MeasurementsPutTheSharedSetupRegistersBack) {
    // Four different non-zero values for registers 85 to 88, so that a register left cleared, or
    // one put back from its neighbour's value, is noticed.
    const uint32_t kept[4] = {0x0771u, 0x01230045u, 0x00610003u, 3u};
    auto keep = [&] {
        for (uint32_t i = 0; i < 4; i++)
            chip.Poke(85 + i, kept[i]);
    };
    keep();
    QPHY_RX_PARA p{};
    p.size_pre = 8;
    p.sptr_pre = 0;
    p.sptr_pst = 388;
    p.size_y = 1;
    p.sptr_cch = 515;
    p.size_cch = 198;
    int sig = 0;
    int nos = 0;
    qphy_msr_rx_snr(1, p, sig, nos);
    for (uint32_t i = 0; i < 4; i++)
        EXPECT_EQ(chip.Peek(85 + i), kept[i]) << "snr, register " << 85 + i;
    // The broadcast slot's noise: the receive work sets 86 for its receptions afterwards.
    keep();
    At(1);
    qphy_rx_proc(0, 0, 0, 0, 1);
    for (uint32_t i : {0u, 2u, 3u})
        EXPECT_EQ(chip.Peek(85 + i), kept[i]) << "noise, register " << 85 + i;
}

TEST_F(RxChainTest, NothingSentOrASpoiledBurstGivesACrcFailure) {
    // The returned burst is ignored on purpose: the request is armed and nothing is on the air.
    // The MAC must still get its indication, with crc 1.
    Arm(0, 1, 0, 1, 0, 16);
    At(1);
    qphy_rx_proc(0, 0, 0, 1, 1);
    ASSERT_EQ(mac.sch.size(), 1u);
    EXPECT_EQ(mac.sch[0].crc, 1);
    AirRxItem b = Arm(0, 1, 0, 1, 0, 16);
    b.crc_fail = true;
    chip.Air().Inject(b);
    qphy_rx_proc(0, 0, 0, 1, 1);
    ASSERT_EQ(mac.sch.size(), 2u);
    EXPECT_EQ(mac.sch[1].crc, 1);
}

// A reception with nothing sent after one that decoded: the decoder ends it on the block
// flagged last and reports it failed, whatever the burst before it was, and hands up none of
// that burst's bytes.
TEST_F(RxChainTest, NothingSentAfterADecodedBurstGivesACrcFailure) {
    for (int size_rb : {1, 2}) {
        for (int morder : {0, 1, 2}) {
            SCOPED_TRACE(testing::Message() << "rb=" << size_rb << " morder=" << morder);
            mac.sch.clear();
            chip.Air().ClearInjected();
            AirRxItem b = Arm(0, 1, 0, size_rb, morder, 24);
            chip.Air().Inject(b);
            At(1);
            qphy_rx_proc(0, 0, 0, 1, 1);
            ASSERT_EQ(mac.sch.size(), 1u);
            // An ASSERT, because the second half proves something only if a good block has really
            // been decoded just before.
            ASSERT_EQ(mac.sch[0].crc, 0) << chip.LastDecodeFailure();
            // Two slots on, the same buffer, a single block asked for and nothing on the air.
            Arm(1, 1, 0, 1, 0, 16);
            At(3);
            qphy_rx_proc(0, 0, 1, 1, 1);
            ASSERT_EQ(mac.sch.size(), 2u);
            EXPECT_EQ(mac.sch[1].crc, 1);
            // Arm has refilled buf with 0xEE. The earlier burst starts with 1, 8, 15, 22, so
            // finding these here would mean that the old block was handed up again.
            EXPECT_FALSE(std::equal(b.bytes.begin(), b.bytes.begin() + 4, buf.begin()));
        }
    }
}

// A step of the chain changed: the model does not decode it.
TEST_F(RxChainTest, AChangedStepIsNotDecoded) {
    struct Case {
        const char* name;
        int32_t reg;
        std::function<void(int32_t&)> change;
    };
    // Each case alters what the PHY writes to one register while the burst on the air stays
    // correct. The unchanged chain decodes this same burst, so a failure comes from the altered
    // step alone.
    std::vector<Case> cases = {
        {"decoder mode", 110, [](int32_t& v) { v ^= 4; }},
        {"seed", 111, [](int32_t& v) { v += 1; }},
        {"de-rate-matching", 113, [](int32_t& v) { v += 1; }},
        {"block", 114, [](int32_t& v) { v += 8; }},
        {"block flags", 115, [](int32_t& v) { v ^= 2; }},
        {"frequency applied", 84, [](int32_t& v) { v = v != 0 ? 0 : v; }},
    };
    for (const Case& c : cases) {
        mac.sch.clear();
        chip.Air().ClearInjected();
        AirRxItem b = Arm(0, 1, 0, 2, 1, 16);
        chip.Air().Inject(b);
        At(1);
        // The hook acts on every write to the chosen register during the run, and returning true
        // lets the altered value through.
        access.mutation = [&](int32_t reg, int32_t& v) {
            if (reg == c.reg)
                c.change(v);
            return true;
        };
        qphy_rx_proc(0, 0, 0, 1, 1);
        // Taken off before the next round, so that the changes of two cases never add up.
        access.mutation = nullptr;
        ASSERT_EQ(mac.sch.size(), 1u) << c.name;
        EXPECT_EQ(mac.sch[0].crc, 1) << c.name;
    }
}

TEST_F(RxChainTest, ResultsReadBeforeTheirPollFailAndStuckBusyGivesOneLine) {
    chip.SetBusyPolls(3);
    AirRxItem b = Arm(0, 1, 0, 2, 1, 16);
    chip.Air().Inject(b);
    At(1);
    qphy_rx_proc(0, 0, 0, 1, 1);
    ASSERT_EQ(mac.sch.size(), 1u);
    EXPECT_EQ(mac.sch[0].crc, 0) << chip.LastDecodeFailure();
    // The waits left out: the results are read before they are there.
    for (int32_t busy : {96, 117}) {
        // The busy register always reads 0 to the PHY, so each wait on it ends at its first poll
        // while the engine is still at work. SetBusyPolls(3) above is what makes the results come
        // late.
        access.read_mutation = [busy](int32_t reg, int32_t v) { return reg == busy ? 0 : v; };
        Arm(0, 1, 0, 2, 1, 16);
        chip.Air().Inject(b);
        qphy_rx_proc(0, 0, 0, 1, 1);
        access.read_mutation = nullptr;
        EXPECT_EQ(mac.sch.back().crc, 1) << busy;
    }
    // Drops the indications of the two spoiled receptions and keeps the first, so that the stuck
    // run below must bring the count to exactly 2.
    mac.sch.resize(1);
    chip.SetStuck(117, 1);
    Arm(0, 1, 0, 2, 1, 16);
    chip.Air().Inject(b);
    qphy_rx_proc(0, 0, 0, 1, 1);
    ASSERT_EQ(mac.sch.size(), 2u);
    EXPECT_EQ(mac.sch[1].crc, 1);
    int lines = 0;
    // The log is counted from the start of the test, so the line belongs to the stuck run only if
    // the receptions before it logged none.
    for (const std::string& l : fx_.log.lines)
        lines += l.find("stayed busy") != std::string::npos ? 1 : 0;
    EXPECT_EQ(lines, 1);
}

TEST_F(RxChainTest, EachOperationWritesTheParametersItReadsAndItsBitOnly) {
    struct Case {
        const char* name;
        std::function<void()> run;
        std::vector<uint32_t> regs;  // written, in order
    };
    // Parameters are written from register 81 upwards and register 80, which holds the operation
    // bits, comes last. An operation started before its parameters would work with those of the
    // one before.
    const Case cases[] = {
        {"genpn", [] { qphy_rx_set_genpn(37); }, {81, 80, 80}},
        {"ack", [] { qphy_rx_set_ack(47); }, {81, 80, 80}},
        {"wrmux", [] { qphy_rx_set_wrmux(2, 0); }, {81, 82, 80, 80}},
        {"move", [] { qphy_rx_set_move(97); }, {81, 82, 80, 80}},
        {"dpt", [] { qphy_rx_set_dpt(0, 3, 97); }, {81, 82, 83, 80, 80}},
        {"rdmux", [] { qphy_rx_set_rdmux(0, 1, 0); }, {81, 82, 83, 84, 80, 80}},
    };
    chip.SetTraceLimit(100);
    for (const Case& c : cases) {
        chip.ClearTrace();
        c.run();
        std::vector<uint32_t> written;
        // Reads are not filtered out of the trace, so a setter that also read a register would
        // give a longer list and fail.
        for (const RegAccess& a : chip.Trace())
            written.push_back(a.addr);
        EXPECT_EQ(written, c.regs) << c.name;
    }
}

TEST_F(RxChainTest, DecodeWritesNoMoreThanTheBuffer) {
    // 100 bits: 13 bytes, three whole registers and one byte of the fourth.
    // The decoder's output as it stands: registers 8192 on hold bytes 1, 2, 3, ...
    access.read_mutation = [](int32_t reg, int32_t v) {
        if (reg < 8192 || reg >= 8392)
            return v;
        // Register 8192 gives 0x04030201 and 8193 gives 0x08070605. With the lowest byte taken
        // first, output byte i is i + 1, and a swapped or skipped byte shows at once.
        return static_cast<int32_t>(0x04030201u + 0x04040404u * static_cast<uint32_t>(reg - 8192));
    };
    QPHY_RX_PARA p{};
    p.size_src = 100;
    p.size_crc = 24;
    p.mod_order = 2;
    p.size_x = 182;
    p.size_y = 1;
    uint8_t out[16];
    memset(out, 0xEE, sizeof(out));
    qphy_run_dec(0, 0, 1, p, out, 13);
    for (int i = 0; i < 13; i++)
        EXPECT_EQ(out[i], i + 1) << i;
    EXPECT_EQ(out[13], 0xEE);
    memset(out, 0xEE, sizeof(out));
    // The last argument is the room in the buffer. The block still needs 13 bytes, but with room
    // for 12 the thirteenth must stay as it was.
    qphy_run_dec(0, 0, 1, p, out, 12);
    EXPECT_EQ(out[12], 0xEE);
}

TEST_F(RxChainTest, AFailedReceptionIsDumpedOnceAsTheShellAsked) {
    struct Case {
        int mem, size_rb;
        const char* line;
    };
    // With mem 0 the dump has 182 entries, one block of 198 less 8 at each end. With mem 1 it has
    // 396, two whole blocks. The last digit in the brackets follows mem.
    for (const Case& c : {Case{0, 1, "Rx(0)[0x0110] CRC Fail Dump size=182\n"},
                          Case{1, 2, "Rx(0)[0x0111] CRC Fail Dump size=396\n"}}) {
        int32_t* opt = phy_global().g_qphy_dumpOption;
        opt[DUMP_INDEX_CH] = DUMP_OPTION_CH_SCH;
        opt[DUMP_INDEX_CRC] = DUMP_OPTION_CRC_FAIL;
        opt[DUMP_INDEX_MEM] = c.mem;
        Arm(0, 1, 0, c.size_rb, 0, 16);  // nothing sent: the CRC fails
        At(1);
        qphy_rx_proc(0, 0, 0, 1, 1);
        // The option is cleared as soon as a failure has been caught, so later failures do not ask
        // for another dump until the shell sets it again.
        EXPECT_EQ(opt[DUMP_INDEX_CH], DUMP_OPTION_CH_NONE);
        ASSERT_EQ(PhyDumpTask::Instance()->Service(), 0) << c.mem;
        EXPECT_TRUE(fx_.log.has_line(c.line)) << c.line;
        EXPECT_EQ(PhyDumpTask::Instance()->Service(), -1);  // once
    }
}

TEST_F(RxChainTest, BroadcastSlotNoiseIsMeasured) {
    AirRxItem n;
    n.kind = AirRxKind::kNoiseFloor;
    n.level_db = 23.0;
    chip.Air().Inject(n);
    At(0);
    qphy_rx_proc(0, 0, 0, 0, 1);
    EXPECT_NEAR(phy_global().g_qphy_nos0, 23 - 100 - 10, 1);
    // The line is built from the measured value, since the check above allows it to be 1 dB off
    // from 23 - 100 - 10 = -87.
    std::string line =
        "[0.0] check bch noise >> " + std::to_string(phy_global().g_qphy_nos0) + "\r\n";
    EXPECT_TRUE(fx_.log.has_line(line));
}

class DetectionTest : public RxChainTest {
protected:
    // Places the item in subframe 0, slot 1, which matches At(1). Tests that work in subframe 1
    // change the subframe and use At(3).
    AirRxItem Item(AirRxKind kind, int candidate, double level, int timing = 0) {
        AirRxItem i;
        i.kind = kind;
        i.subframe = 0;
        i.slot = 1;
        i.candidate = candidate;
        i.level_db = level;
        i.timing = timing;
        i.foffset = 900;
        return i;
    }
};

TEST_F(DetectionTest, PreamblesAboveTheThresholdStrongestFirst) {
    PhyGlobal& g = phy_global();
    g.PHY_SysInfo.rach_en = 1;
    g.PHY_SysInfo.rach_dur = 2;
    // The threshold is a linear power: 55 dB is about 316228 and lies above it, 40 dB is 10000 and
    // lies below. The later value of 500000 falls between 55 and 60 dB, so only the stronger
    // preamble is left.
    g.rach_threshold_det = 50000;
    chip.Air().Inject(Item(AirRxKind::kPreamble, 5, 55));
    chip.Air().Inject(Item(AirRxKind::kPreamble, 12, 60, 2));  // seen as its neighbour 11
    chip.Air().Inject(Item(AirRxKind::kPreamble, 20, 60, 1));  // on the skipped odd bit
    chip.Air().Inject(Item(AirRxKind::kPreamble, 30, 40));     // below the threshold
    // It must not be detected, yet it counts in the carrier's power: together with candidates 12
    // and 20 it makes up the 3e6 in the expected value below, which comes to about -44.8 dB.
    AirRxItem other = Item(AirRxKind::kPreamble, 40, 60);
    other.gw_id = 0x26;  // another gateway's root
    chip.Air().Inject(other);
    At(1);
    qphy_rx_proc(0, 2, 0, 1, 1);
    ASSERT_EQ(mac.rach_count, 1);
    EXPECT_EQ(mac.rach, (std::vector<uint8_t>{11, 5}));
    EXPECT_EQ(g.g_qphy_rx_ra_num, 2);
    // Noise, two of 60 dB, one of 55 and one of 40 on the carrier.
    EXPECT_NEAR(g.g_qphy_rx_ra_pow, 10 * log10(3e6 + 316228 + 1e4 + 10) - 110, 1);
    // Not a random-access frame, or not the random-access position: no detection.
    qphy_rx_proc(0, 3, 0, 1, 1);
    qphy_rx_proc(0, 2, 0, 1, 0);
    EXPECT_EQ(mac.rach_count, 1);
    // A higher threshold from the shell's "rat" holds at the next detection.
    g.rach_threshold_det = 500000;
    qphy_rx_proc(0, 2, 0, 1, 1);
    EXPECT_EQ(mac.rach, (std::vector<uint8_t>{11}));
    // The shell's channel option 4 dumps the next detection with a preamble, once.
    g.g_qphy_dumpOption[DUMP_INDEX_CH] = 4;
    qphy_rx_proc(0, 2, 0, 1, 1);
    EXPECT_EQ(g.g_qphy_dumpOption[DUMP_INDEX_CH], DUMP_OPTION_CH_NONE);
    ASSERT_EQ(PhyDumpTask::Instance()->Service(), 0);
    EXPECT_TRUE(fx_.log.has_line("Rx(0)[0x0400] CRC Fail Dump size=197\n"));
    EXPECT_EQ(PhyDumpTask::Instance()->Service(), -1);
    // Nothing sent: an empty list.
    chip.Air().ClearInjected();
    qphy_rx_proc(0, 2, 0, 1, 1);
    // Four detections have run: the first, the one with the higher threshold, the dumped one and
    // this one. A detection without a result still informs the MAC, with an empty list.
    EXPECT_EQ(mac.rach_count, 4);
    EXPECT_TRUE(mac.rach.empty());
}

TEST_F(DetectionTest, SrReportsTheShiftsAndKeepsAHeapHandleWhole) {
    auto owner = std::make_unique<long long>(7);
    uintptr_t h = reinterpret_cast<uintptr_t>(owner.get());
    ASSERT_EQ(RxSR_req(h, 0, 1, 1, 0, 0), 0);
    AirRxItem sr = Item(AirRxKind::kSr, 7, 50);
    sr.position = 1;
    chip.Air().Inject(sr);
    AirRxItem early = Item(AirRxKind::kSr, 3, 50);  // the other opportunity
    chip.Air().Inject(early);
    At(1);
    qphy_rx_proc(0, 0, 0, 1, 1);
    ASSERT_EQ(mac.sr_count, 1);
    EXPECT_EQ(mac.sr_handle, h);
    EXPECT_EQ(mac.sr, (std::vector<uint8_t>{7}));
    // Only the opportunity asked for is measured: 50 - 110 = -60. Adding the equally strong signal
    // of the other opportunity would give about 3 dB more and leave the tolerance.
    EXPECT_NEAR(phy_global().pow_sig_msr, 10 * log10(1e5 + 10) - 110, 1.5);
    qphy_rx_proc(0, 0, 0, 1, 1);  // served once
    EXPECT_EQ(mac.sr_count, 1);
    // A stuck accelerator: nothing detected, one line.
    chip.SetStuck(96, 1);
    fx_.log.lines.clear();
    ASSERT_EQ(RxSR_req(h, 0, 1, 1, 0, 0), 0);
    qphy_rx_proc(0, 0, 0, 1, 1);
    // The stuck detection still reports to the MAC, so the request is answered and does not stay
    // open.
    ASSERT_EQ(mac.sr_count, 2);
    EXPECT_TRUE(mac.sr.empty());
    int lines = 0;
    for (const std::string& l : fx_.log.lines)
        lines += l.find("stayed busy") != std::string::npos ? 1 : 0;
    EXPECT_EQ(lines, 1);
}

TEST_F(DetectionTest, AnSrRequestIsDetectedWithTheThresholdOfItsTime) {
    // "srt" changes only the requests made afterwards: the peak 10^5 is above 20000 and below
    // 200000.
    PhyGlobal& g = phy_global();
    auto owner = std::make_unique<int>(6);
    uintptr_t h = reinterpret_cast<uintptr_t>(owner.get());
    for (int32_t at_request : {200000, 20000}) {
        mac.sr.clear();
        chip.Air().ClearInjected();
        g.sr_threshold_det = at_request;
        ASSERT_EQ(RxSR_req(h, 0, 1, 1, 0, 0), 0);
        // After the request the global threshold is moved to the other side of the peak. Code that
        // read it at detection time would give the opposite result in both rounds.
        g.sr_threshold_det = at_request == 20000 ? 200000 : 20000;
        AirRxItem sr = Item(AirRxKind::kSr, 5, 50);
        sr.position = 1;
        chip.Air().Inject(sr);
        At(1);
        qphy_rx_proc(0, 0, 0, 1, 1);
        EXPECT_EQ(mac.sr, (at_request == 20000 ? std::vector<uint8_t>{5} : std::vector<uint8_t>{}))
            << at_request;
    }
}

TEST_F(DetectionTest, AckDecisionAndAWeakAckIsZero) {
    auto owner = std::make_unique<int>(1);
    uintptr_t h = reinterpret_cast<uintptr_t>(owner.get());
    for (int value : {1, 0}) {
        mac.ack.clear();
        chip.Air().ClearInjected();
        // Subframe 0, slot 1, position 2, carrier 1. The item on the air below has to be given the
        // same position and carrier to be found.
        ASSERT_EQ(RxACK_req(h, 0, 1, 2, 1), 0);
        AirRxItem a = Item(AirRxKind::kAck, 0, 50);
        a.position = 2;
        a.carrier = 1;
        a.ack = value;
        a.foffset = 2500;  // about 3 Hz: found by the measurement and applied
        chip.Air().Inject(a);
        At(1);
        qphy_rx_proc(0, 0, 0, 1, 1);
        ASSERT_EQ(mac.ack.size(), 1u);
        EXPECT_EQ(mac.ack[0].handle, h);
        EXPECT_EQ(mac.ack[0].ack, value);
        // pwr has one entry for each answer, indexed by its value. The one sent must be more than
        // a thousand times stronger than the other, so the decision does not hang on noise.
        EXPECT_GT(mac.ack[0].pwr[value], 15u * 1000);
        EXPECT_LT(mac.ack[0].pwr[1 - value], 15u);
    }
    // Nothing sent at the position: reported as 0, with a line.
    mac.ack.clear();
    chip.Air().ClearInjected();
    ASSERT_EQ(RxACK_req(h, 0, 1, 3, 1), 0);
    qphy_rx_proc(0, 0, 0, 1, 1);
    ASSERT_EQ(mac.ack.size(), 1u);
    EXPECT_EQ(mac.ack[0].ack, 0);
    bool line = false;
    for (const std::string& l : fx_.log.lines)
        line = line || l.find("sptr_x(148) ACK too small") != std::string::npos;
    EXPECT_TRUE(line);
    EXPECT_NE(RxACK_req(h, 0, 1, 3, 6), 0);  // no carrier 6
}

TEST_F(DetectionTest, CandidatesStrongestFirstAndNoIndexBelowZero) {
    // Word 106 bit 0 never counts; bits 2, 4, 6 are candidates 48, 47, 46.
    chip.Poke(106, 0x55u);
    chip.Poke(8392 + 2 * 48, 300);
    chip.Poke(8392 + 2 * 47, 500);
    chip.Poke(8392 + 2 * 46, 400);
    uint8_t idx[kMaxDet];
    int val[kMaxDet];
    uint8_t n = 0;
    // The flags are counted down from 49 with two bits per candidate, so bit 2 gives 49 - 1 = 48.
    // The metric of candidate i is in register 8392 + 2 * i, and the values 500, 400 and 300 set
    // the order 47, 46, 48.
    det_cz_shift(24, n, 49, 2, idx, val);
    ASSERT_EQ(n, 3);
    EXPECT_EQ(idx[0], 47);
    EXPECT_EQ(idx[1], 46);
    EXPECT_EQ(idx[2], 48);
    // Every flag set: the SR's count from 24 stops at index 0, and at most 24 are kept.
    for (uint32_t w = 103; w <= 106; w++)
        chip.Poke(w, 0xFFFFFFFFu);
    for (uint32_t i = 0; i < 50; i++)
        chip.Poke(8392 + 2 * i, 100 + i);
    // Counting from 24 with bit 0 skipped leaves candidates 23 down to 0, exactly 24. The indices
    // are unsigned bytes, so one step below 0 would appear as 255 and break the check that
    // follows.
    det_cz_shift(24, n, 24, 2, idx, val);
    EXPECT_EQ(n, 24);
    for (int i = 0; i < n; i++)
        EXPECT_LE(idx[i], 23);
    det_cz_shift(24, n, 49, 1, idx, val);
    EXPECT_EQ(n, 24);
}

TEST_F(DetectionTest, CqiValueTimingDirectionAndPowers) {
    auto owner = std::make_unique<int>(3);
    uintptr_t h = reinterpret_cast<uintptr_t>(owner.get());
    struct Case {
        int value, timing;
        int32_t foffset;
    };
    // The values cover both ends of the range, 0 and 63, and each timing direction occurs once,
    // with a frequency offset of the same sign or none.
    for (const Case& c : {Case{0, 0, 0}, Case{41, 1, 1500}, Case{63, -1, -1500}}) {
        mac.cqi.clear();
        chip.Air().ClearInjected();
        fx_.log.lines.clear();
        // Cleared for each case, so that the check on the linear powers cannot pass on what the
        // case before left behind.
        phy_global().pow_sig_trk = 0;
        phy_global().pow_nos_trk = 0;
        ASSERT_EQ(RxCQI_req(h, 1, 1, 1, 0), 0);
        AirRxItem q = Item(AirRxKind::kCqi, 0, 50);
        q.subframe = 1;
        q.position = 1;
        q.cqi = c.value;
        q.timing = c.timing;
        q.snr_db = 15;
        q.foffset = c.foffset;
        chip.Air().Inject(q);
        At(3);
        qphy_rx_proc(0, 0, 1, 1, 1);
        ASSERT_EQ(mac.cqi.size(), 1u) << c.value;
        EXPECT_EQ(mac.cqi[0].handle, h);
        EXPECT_EQ(mac.cqi[0].value, c.value);
        EXPECT_EQ(mac.cqi[0].t_dir, c.timing) << c.value;
        EXPECT_NEAR(mac.cqi[0].sig, 50 - 110, 1) << c.value;
        EXPECT_NEAR(mac.cqi[0].nos, 35 - 110, 1) << c.value;
        // The linear powers are kept for the frame's status line.
        EXPECT_NEAR(10 * log10(phy_global().pow_sig_trk), 50, 1) << c.value;
        EXPECT_NEAR(10 * log10(phy_global().pow_nos_trk), 35, 1) << c.value;
        // Subframe 1 prints the report's line with the measured offset in Hz.
        bool line = false;
        for (const std::string& l : fx_.log.lines)
            line = line || (l.find(" : snr = ") != std::string::npos &&
                            l.find(" Hz)") != std::string::npos);
        EXPECT_TRUE(line) << c.value;
    }
}

// Two devices answer the same CQI opportunity alike: the shift search finds its maximum at two
// values and reports the lower one, whichever came first on the air.
TEST_F(DetectionTest, EqualCqiMaximaReportTheLowerValue) {
    auto owner = std::make_unique<int>(5);
    uintptr_t h = reinterpret_cast<uintptr_t>(owner.get());
    ASSERT_EQ(RxCQI_req(h, 1, 1, 1, 0), 0);
    // The higher value is injected first, so a search that kept the first arrival would report 41
    // and fail.
    for (int value : {41, 20}) {
        AirRxItem q = Item(AirRxKind::kCqi, 0, 50);
        q.subframe = 1;
        q.position = 1;
        q.cqi = value;
        q.snr_db = 15;
        chip.Air().Inject(q);
    }
    At(3);
    qphy_rx_proc(0, 0, 1, 1, 1);
    ASSERT_EQ(mac.cqi.size(), 1u);
    EXPECT_EQ(mac.cqi[0].value, 20);
    // The power is that of a single report. Both devices added together would be about 3 dB higher
    // and outside the tolerance.
    EXPECT_NEAR(mac.cqi[0].sig, 50 - 110, 1);
}

TEST_F(DetectionTest, AStuckEngineStopsEachDetectionAndReceptionAtItsFirstFailedWait) {
    // The board's own poll limit: only the engines' bound cuts a wait.
    qphy_set_poll_limit(1000000);
    auto owner = std::make_unique<int>(4);
    uintptr_t h = reinterpret_cast<uintptr_t>(owner.get());
    QPHY_RX_PARA p{};
    p.size_src = 100;
    p.size_crc = 24;
    p.mod_order = 2;
    p.size_pre = 8;
    p.sptr_x = 8;
    p.size_x = 380;
    p.sptr_pre = 0;
    p.sptr_pst = 388;
    p.size_y = 2;
    p.cinit_scr = 77;
    uint8_t out[16];
    int sig = 0;
    int nos = 0;
    struct Case {
        const char* name;
        uint32_t reg, value;
        std::function<void()> run;
    };
    const uint32_t kPhaseBusy = 0x80000000u;
    // The procedures are called directly, without a request and without qphy_rx_proc, so that the
    // accesses counted belong to one procedure only.
    auto ack = [&] { qphy_rxack_proc(1, 1, h, 0, 0); };
    auto sr = [&] { qphy_rxsr_proc(1, 1, h, 0, 0, 1000); };
    auto cqi = [&] { qphy_rxcqi_proc(1, 1, h, 1, 0); };
    auto rach = [&] { qphy_rach_proc(0, 1, 0); };
    auto phase = [&] { qphy_set_rx_phase(1, p, 77); };
    auto snr = [&] { qphy_msr_rx_snr(1, p, sig, nos); };
    auto dec = [&] { qphy_run_dec(0, 0, 1, p, out, 13); };
    // Each row pairs a procedure with a register it waits on and the value that reads as busy
    // there. A procedure appears once for each such register, because every one of its waits must
    // be able to end it.
    const Case cases[] = {
        {"ack/96", 96, 1, ack},
        {"ack/32", 32, kPhaseBusy, ack},
        {"sr/96", 96, 1, sr},
        {"sr/73", 73, 1, sr},
        {"cqi/96", 96, 1, cqi},
        {"cqi/32", 32, kPhaseBusy, cqi},
        {"cqi/73", 73, 1, cqi},
        {"rach/96", 96, 1, rach},
        {"rach/73", 73, 1, rach},
        {"phase/96", 96, 1, phase},
        {"phase/32", 32, kPhaseBusy, phase},
        {"snr/96", 96, 1, snr},
        {"dec/96", 96, 1, dec},
        {"dec/117", 117, 1, dec},
    };
    uint64_t accesses = 0;
    uint64_t polls = 0;
    uint32_t polled = 0;
    // This hook changes nothing. It counts the accesses and, separately, the reads of the register
    // that is stuck at the moment.
    access.read_mutation = [&](int32_t reg, int32_t v) {
        accesses++;
        polls += static_cast<uint32_t>(reg) == polled ? 1 : 0;
        return v;
    };
    access.mutation = [&](int32_t, int32_t&) {
        accesses++;
        return true;
    };
    At(1);
    for (const Case& c : cases) {
        accesses = 0;
        c.run();
        // The undisturbed run gives the measure: how many accesses the procedure needs when
        // nothing is stuck.
        const uint64_t healthy = accesses;
        chip.SetStuck(c.reg, c.value);
        accesses = 0;
        polls = 0;
        polled = c.reg;
        c.run();
        polled = 0;
        chip.ClearStuck(c.reg);
        qphy_rx_take_stuck();
        // One run-out of the stuck register, and no more than the healthy work besides.
        EXPECT_EQ(polls, static_cast<uint64_t>(kQphyBusyPollLimit)) << c.name;
        // A procedure that went on after its failed wait would run into the same register again,
        // and a second run-out would double polls and exceed this bound.
        EXPECT_LE(accesses, healthy + kQphyBusyPollLimit) << c.name;
    }
    // Both hooks refer to local counters and access outlives this function, so they must be taken
    // off before it returns.
    access.read_mutation = nullptr;
    access.mutation = nullptr;
}

TEST_F(DetectionTest, ACqiReportOnTimeLeaningToOneSideTurnsTheTimingThatWay) {
    auto owner = std::make_unique<int>(3);
    uintptr_t h = reinterpret_cast<uintptr_t>(owner.get());
    for (int lean : {1, -1, 0}) {
        mac.cqi.clear();
        chip.Air().ClearInjected();
        ASSERT_EQ(RxCQI_req(h, 1, 1, 1, 0), 0);
        // The report arrives on time, with timing left at 0. Only lean makes one neighbour's
        // metric better than the other's, and with lean 0 no direction may be reported.
        AirRxItem q = Item(AirRxKind::kCqi, 0, 50);
        q.subframe = 1;
        q.position = 1;
        q.cqi = 20;
        q.lean = lean;
        q.snr_db = 15;
        chip.Air().Inject(q);
        At(3);
        qphy_rx_proc(0, 0, 1, 1, 1);
        ASSERT_EQ(mac.cqi.size(), 1u) << lean;
        EXPECT_EQ(mac.cqi[0].value, 20) << lean;
        // The centre metric is the least: the side nearer by far gives the direction.
        EXPECT_LT(mac.cqi[0].str[1], mac.cqi[0].str[0]) << lean;
        EXPECT_LT(mac.cqi[0].str[1], mac.cqi[0].str[2]) << lean;
        EXPECT_EQ(mac.cqi[0].t_dir, lean) << lean;
    }
}

TEST_F(DetectionTest, GatewayIdsWithoutRootsAreRefused) {
    // Multiples of 64 are refused, and so is 197, although 197 and the accepted 5 and 69 all leave
    // the remainder 5 when divided by 64. The remainder alone therefore does not decide; the size
    // of the id counts too.
    for (int id : {0, 64, 128, 192, 197, 300}) {
        sys_config_req_t r{};
        r.gw_id = static_cast<uint16_t>(id);
        EXPECT_EQ(SysConfig_req(r), PHY_REQ_BAD_INDEX) << id;
    }
    EXPECT_TRUE(phy_gw_id_valid(5));
    EXPECT_TRUE(phy_gw_id_valid(69));
}

}  // namespace
