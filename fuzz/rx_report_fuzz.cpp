// The receive chain's reports as the chip gives them: the PHY's receive work of one interval
// reads its measurements, detection flags and peaks, phase and magnitude results, CRC and decoded
// bytes over the stand-in board's bus (driver, GPIO bank, chip model) and hands them to the MAC.
// The chip model answers every report register with the input's bytes (ForceRxReport), so any
// report reaches the shipped reading and decoding. Nothing is written past the MAC's buffer or a
// dump block, each armed request is served at most once, the fields handed to the MAC lie in
// their ranges, and every block is back after each input.
//
// Input: [position][configuration][dump option][requests] then, per request named, its bytes;
// what follows is the report, four bytes per report-register read in the order the PHY reads.
//   position:      bits 3-0 subframe (% 10), bit 4 slot, bit 5 interval, bit 6 random access
//   configuration: bits 2-0 carriers - 1 (% 6), bits 4-3 preamble size (4, 8, 12, 16),
//                  bits 7-5 first semi-persistent subframe - 2 (2 to 9)
//   dump option:   bits 2-0 channel (0-5, 6-7 none), bit 3 CRC failed, bit 4 raw memory
//   requests:      bits 2-0 shared channels (% 5), bit 3 ACK, bit 4 SR, bit 5 CQI
//   shared channel: [carrier: first bits 3-0, count - 1 bits 7-4][blocks: likewise]
//                   [modulation % 3][code rate][scrambling]; then the MAC's buffer is exactly
//                   the transport block
//   ACK: [position][carrier]   SR, CQI: [position][carrier]
#include <stdint.h>
#include <string.h>

#include <memory>
#include <vector>

#include "board_identity.h"
#include "fuzz_support.h"
#include "gpio_qspi.h"
#include "hal_shell.h"
#include "kesa_gpio_control.h"
#include "modem_chip.h"
#include "phy_dump_task.h"
#include "phy_global.h"
#include "phy_helpers.h"
#include "phy_mac_ind.h"
#include "phy_primitives.h"
#include "phy_request_tables.h"
#include "qphy_cm_drv.h"
#include "qphy_rx_chain.h"
#include "qphy_rx_detect.h"
#include "real_phy.h"
#include "sim_board.h"

namespace {

constexpr int kOffsetRxp = -100;
constexpr int kRxGain = 10;
// 10 log10 of a chip power (1 to 2^32 - 1) in dBm.
constexpr int kLevelLow = kOffsetRxp - kRxGain;
constexpr int kLevelHigh = kLevelLow + 96;
constexpr int kMaxSch = 4;
constexpr uint8_t kGwId = 0x25;

bool level_ok(int dbm) {
    return dbm >= kLevelLow && dbm <= kLevelHigh;
}

// A request the MAC made: its handle is the address of its record.
struct Request {
    enum Kind { kSch, kAck, kSr, kCqi } kind;
    int reports = 0;
    uint16_t size_tb8 = 0;
};

class CheckingMac : public PhyMacInd {
public:
    // A new request's handle.
    uintptr_t Add(Request::Kind kind, uint16_t size_tb8 = 0) {
        requests_.push_back(std::make_unique<Request>());
        requests_.back()->kind = kind;
        requests_.back()->size_tb8 = size_tb8;
        return reinterpret_cast<uintptr_t>(requests_.back().get());
    }
    void Clear() {
        requests_.clear();
        rach = 0;
    }

    void Slot_ind(uint8_t, uint16_t, uint8_t, uint8_t, uint8_t) override {}
    void RxSCH_ind(uintptr_t handle, uint8_t crc_out, uint16_t size_tb, int sig, int nos) override {
        Request& r = Served(handle, Request::kSch, "RxSCH_ind");
        FUZZ_CHECK(crc_out <= 1, "rx_report: RxSCH_ind CRC result %u", crc_out);
        FUZZ_CHECK(size_tb == r.size_tb8, "rx_report: RxSCH_ind %u bytes for a %u-byte block",
                   size_tb, r.size_tb8);
        // Not received (a request the chain refuses): a failure without powers.
        const bool none = crc_out == 1 && sig == 0 && nos == 0;
        FUZZ_CHECK(none || (level_ok(sig) && level_ok(nos)),
                   "rx_report: RxSCH_ind powers %d / %d dBm outside %d..%d", sig, nos, kLevelLow,
                   kLevelHigh);
    }
    void RxRACH_ind(uint8_t num_det, uint8_t* seq_det) override {
        rach++;
        CheckList("RxRACH_ind", num_det, seq_det, 49);
        const PhyGlobal& g = phy_global();
        FUZZ_CHECK(g.g_qphy_rx_ra_num == num_det, "rx_report: %d preambles kept, %u reported",
                   g.g_qphy_rx_ra_num, num_det);
        FUZZ_CHECK(level_ok(g.g_qphy_rx_ra_pow), "rx_report: preamble power %d dBm",
                   g.g_qphy_rx_ra_pow);
    }
    void RxSR_ind(uintptr_t handle, uint8_t num_det, uint8_t* seq_det) override {
        Served(handle, Request::kSr, "RxSR_ind");
        CheckList("RxSR_ind", num_det, seq_det, 24);
        FUZZ_CHECK(level_ok(phy_global().pow_sig_msr), "rx_report: SR power %d dBm",
                   phy_global().pow_sig_msr);
    }
    void RxACK_ind(rxack_ind_t& ind) override {
        Served(ind.handle, Request::kAck, "RxACK_ind");
        FUZZ_CHECK(ind.ack <= 1, "rx_report: ACK decision %u", ind.ack);
        FUZZ_CHECK(ind.ack == 0 || ind.pwr[0] >= 15 || ind.pwr[1] >= 15,
                   "rx_report: a weak ACK (%u, %u) reported as 1", ind.pwr[0], ind.pwr[1]);
    }
    void RxCQI_ind(uintptr_t handle, uint8_t cqi_data, int time_adjustment, int* str_output,
                   int sig, int nos) override {
        Served(handle, Request::kCqi, "RxCQI_ind");
        FUZZ_CHECK(cqi_data < 64, "rx_report: CQI value %u", cqi_data);
        FUZZ_CHECK(time_adjustment >= -1 && time_adjustment <= 1, "rx_report: timing direction %d",
                   time_adjustment);
        for (int i = 0; i < 3; i++)
            FUZZ_CHECK(str_output[i] >= 0, "rx_report: timing metric %d is %d", i, str_output[i]);
        FUZZ_CHECK(level_ok(sig) && level_ok(nos), "rx_report: CQI powers %d / %d dBm", sig, nos);
    }

    int rach = 0;

private:
    Request& Served(uintptr_t handle, Request::Kind kind, const char* who) {
        Request* r = reinterpret_cast<Request*>(handle);
        bool known = false;
        for (const std::unique_ptr<Request>& q : requests_)
            known = known || q.get() == r;
        FUZZ_CHECK(known, "rx_report: %s with a handle no request has", who);
        FUZZ_CHECK(r->kind == kind, "rx_report: %s with the handle of another kind", who);
        FUZZ_CHECK(++r->reports == 1, "rx_report: %s served one request twice", who);
        return *r;
    }
    static void CheckList(const char* who, uint8_t num_det, const uint8_t* seq, int top) {
        FUZZ_CHECK(num_det <= kMaxDet, "rx_report: %s with %u candidates", who, num_det);
        bool seen[64] = {};
        for (int i = 0; i < num_det; i++) {
            FUZZ_CHECK(seq[i] <= top, "rx_report: %s candidate %u above %d", who, seq[i], top);
            FUZZ_CHECK(!seen[seq[i]], "rx_report: %s candidate %u twice", who, seq[i]);
            seen[seq[i]] = true;
        }
    }

    std::vector<std::unique_ptr<Request>> requests_;
};

CheckingMac g_mac;
ManualChipClock g_clock;

void configure(uint8_t conf, int rach_en) {
    reset_phy_global();
    PhyGlobal& g = phy_global();
    static const int kPre[4] = {4, 8, 12, 16};
    g.PHY_SysInfo.gw_id = kGwId;
    g.PHY_SysInfo.num_car = 1 + (conf & 7) % kNumCarriers;
    g.PHY_SysInfo.size_pre = kPre[(conf >> 3) & 3];
    g.PHY_SysInfo.sptr_relay = 2 + (conf >> 5);
    g.PHY_SysInfo.rach_en = rach_en;
    g.PHY_SysInfo.rach_dur = 1;
    g.RF_Info.offset_rxp = kOffsetRxp;
    g.RF_Info.rx_gain = kRxGain;
    g.System_State = PHY_STATE_STARTED;
}

}  // namespace

// The stand-in board brought up as start-up does on a Gateway: lines, driver, chip power,
// EN_SPI. The chip runs on a manual clock and keeps no trace.
void fuzz_target_init() {
    SimBoard& board = SimBoard::Instance();
    board.Reset();
    board.SetModuleFile("/root/pinwire.ko_v6", true);
    board.SetModuleFile("/root/dev_kesa_int.ko", true);
    g_product_name = QPHY_BOARD_GATEWAY;
    g_hw_version = 12;
    board.ConfigureFor(QPHY_BOARD_GATEWAY, 12);
    FUZZ_CHECK(hal_system("insmod /root/pinwire.ko_v6") == 0, "rx_report: insmod failed");
    FUZZ_CHECK(hal_system("mknod /dev/gpio_qspi_dev c 241 0") == 0, "rx_report: mknod failed");
    gpio_init_setting();
    gpio_qspi_init();
    init_kesa_chip();
    FUZZ_CHECK(static_cast<uint32_t>(qphy_read_reg(0)) == ModemChip::kNotReady,
               "rx_report: chip not up");
    gpio_set_en_spi(1);
    ModemChip& chip = board.Chip();
    chip.SetTraceLimit(0);
    chip.SetClock(&g_clock);
    g_clock.SetNs(75000000);  // inside slot 1 of the chip's timer
    qphy_set_poll_limit(50);
    RealPhy::Instance()->SetMac(&g_mac);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzReader in(data, size);
    const FuzzPoolCounts start = FuzzPoolCounts::Now();
    ModemChip& chip = SimBoard::Instance().Chip();
    const uint8_t pos = in.u8();
    const int subfr = (pos & 0xF) % 10;
    const int slot = (pos >> 4) & 1;
    const int sel_int = (pos >> 5) & 1;
    configure(in.u8(), (pos >> 6) & 1);
    PhyGlobal& g = phy_global();
    const uint8_t dump = in.u8();
    g.g_qphy_dumpOption[DUMP_INDEX_CH] = (dump & 7) <= 5 ? dump & 7 : DUMP_OPTION_CH_NONE;
    g.g_qphy_dumpOption[DUMP_INDEX_CRC] = (dump >> 3) & 1;
    g.g_qphy_dumpOption[DUMP_INDEX_MEM] = (dump >> 4) & 1;
    const uint8_t req = in.u8();
    const auto s = static_cast<uint8_t>(subfr);
    const auto sl = static_cast<uint8_t>(slot);

    // The MAC's buffers: exactly the transport block each, so a byte past it is reported.
    std::vector<std::vector<uint8_t>> buffers;
    buffers.reserve(kMaxSch);
    for (int i = 0; i < (req & 7) % (kMaxSch + 1); i++) {
        const uint8_t car = in.u8();
        const uint8_t rb = in.u8();
        rxsch_req_t r{};
        r.subfr_rx = s;
        r.slot_rx = sl;
        r.sptr_car = car & 0xF;
        r.size_car = static_cast<uint8_t>(1 + (car >> 4));
        r.sptr_rb = rb & 0xF;
        r.size_rb = static_cast<uint8_t>(1 + (rb >> 4));
        r.morder = in.u8() % 3;
        r.c_rate = in.u8();
        r.scramble_id = in.u8();
        const int tb = GetTBSize(r.size_rb, r.size_car, r.morder, r.c_rate, 24);
        r.size_tb8 = static_cast<uint16_t>(tb > 0 ? tb / 8 : 0);
        buffers.emplace_back(r.size_tb8);
        r.ptr_tb8 = buffers.back().data();
        r.handle = g_mac.Add(Request::kSch, r.size_tb8);
        // A second request over an element still armed in this slot is refused (busy): the
        // first keeps it, and the refused one is answered by nothing.
        const int rc = RxSCH_req(r);
        FUZZ_CHECK(rc == 0 || rc == 2 || rc == PHY_REQ_BAD_INDEX || rc == PHY_REQ_BUSY,
                   "rx_report: RxSCH_req gave %d", rc);
    }
    if (req & 8) {
        const uint8_t x = in.u8();
        const uint8_t y = in.u8();
        RxACK_req(g_mac.Add(Request::kAck), s, sl, x % (kNumAck + 1), y % (kNumCarriers + 1));
    }
    if (req & 16) {
        const uint8_t x = in.u8();
        const uint8_t y = in.u8();
        RxSR_req(g_mac.Add(Request::kSr), s, sl, x % 3, y % (kNumSr / 2 + 1), 0);
    }
    if (req & 32) {
        const uint8_t x = in.u8();
        const uint8_t y = in.u8();
        RxCQI_req(g_mac.Add(Request::kCqi), s, sl, x % 3, y % (kNumCqi / 2 + 1));
    }
    const std::vector<uint8_t> report = in.bytes(in.remaining());
    chip.ForceRxReport(report.data(), report.size());

    qphy_rx_proc(0, 0, subfr, slot, sel_int);

    const bool rach_due = g.PHY_SysInfo.rach_en == 1 && subfr == 0 && slot == 1 && sel_int == 1;
    FUZZ_CHECK(g_mac.rach == (rach_due ? 1 : 0), "rx_report: %d preamble reports", g_mac.rach);
    if (subfr == 0 && slot == 0 && sel_int == 1)
        FUZZ_CHECK(level_ok(g.g_qphy_nos0), "rx_report: broadcast-slot noise %d dBm",
                   g.g_qphy_nos0);
    while (PhyDumpTask::Instance()->Service() == 0) {
    }
    chip.ClearRxReport();
    g_mac.Clear();
    reset_phy_global();
    fuzz_expect_pools(start, "rx_report");
    return 0;
}
