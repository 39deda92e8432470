/*
 * Gives the PHY its access to the modem chip's registers, with helpers built on it for timers,
 * AFC, phase measurement, indirect register sets and waiting. Timer reads pulse a latch register
 * first, and indirect accesses go through one control and one data register, so their steps must
 * stay in order. Waiting comes in two kinds: plain polls bounded by a process-wide atomic limit,
 * and interval waits that also share a per-thread budget and a list of registers that already ran
 * out. That per-thread state is reset when the outermost QphyIntervalWaits object starts and again
 * when it ends.
 */
#include "qphy_cm_drv.h"

#include <stdio.h>

#include <atomic>

#include "gpio_qspi.h"
#include "phy_board.h"
#include "phy_log.h"

namespace {

enum {
    kRegIndirectData = 7,
    kRegIndirectCtrl = 11,
    kRegPhaseCtrl = 32,
    kRegPhaseIn = 33,
    kRegPhaseOut = 34,
    kRegTimerLatch = 128,
    kRegGlobalTimer = 148,
    kRegTxTimer = 149,
    kRegRxTimer = 150,
    kRegAfc = 168,
    kRegMeasureBusy = 172,
};

// The global timer's turn: 300 ms of 5.12 MHz counts.
constexpr uint32_t kGlobalTimerWrap = 1536000;

// About ten seconds of polling on the board's bus; far beyond any chip operation.
std::atomic<int32_t> g_poll_limit{1000000};

// Raises and drops the latch bit. Each timer reader calls this just before its register read,
// since without a fresh pulse it would read the previously latched count.
void latch_timers() {
    qphy_write_reg(kRegTimerLatch, 32);
    qphy_write_reg(kRegTimerLatch, 0);
}

// The control word goes out with its strobe bits still zero, so address and data are in place
// before the strobe rises. The read-back keeps the other bits of the register while exactly one
// strobe of the group is set.
void indirect_access(int32_t control, uint32_t strobe, uint32_t strobes) {
    qphy_write_reg(kRegIndirectCtrl, control);
    uint32_t v = static_cast<uint32_t>(qphy_read_reg(kRegIndirectCtrl));
    qphy_write_reg(kRegIndirectCtrl, static_cast<int32_t>((v & ~strobes) | strobe));
}

void indirect_clear(uint32_t strobes) {
    uint32_t v = static_cast<uint32_t>(qphy_read_reg(kRegIndirectCtrl));
    qphy_write_reg(kRegIndirectCtrl, static_cast<int32_t>(v & ~strobes));
}

// An invalid position or size gives an empty mask, so nothing is cleared. Size 32 is handled apart
// because shifting a 32-bit value by 32 is undefined. For example, loc 4 and size 3 give 7 << 4 =
// 0x70.
uint32_t field_mask(int32_t loc, int32_t size) {
    if (size <= 0 || loc < 0 || loc > 31) {
        return 0;
    }
    uint32_t bits = size >= 32 ? 0xFFFFFFFFu : (1u << size) - 1u;
    return bits << loc;
}

// The field of size bits at bit loc cleared, then data << loc OR-ed in (data is not masked).
int32_t replace_field(uint32_t v, int32_t loc, int32_t size, int32_t data) {
    uint32_t shifted = (loc >= 0 && loc < 32) ? static_cast<uint32_t>(data) << loc : 0;
    return static_cast<int32_t>((v & ~field_mask(loc, size)) | shifted);
}

// The volatile counter makes every decrement observable, so the empty loop is not removed.
void busy_wait(int32_t n) {
    volatile int32_t count = n;
    while (count-- > 0) {
    }
}

}  // namespace

void qphy_write_reg(int32_t reg, int32_t value) {
    gpio_qspi_write(reg, value);
}

int32_t qphy_read_reg(int32_t reg) {
    return gpio_qspi_read(reg);
}

int qphy_write_reg_burst(int32_t reg, const void* buf, int32_t bytes) {
    return gpio_qspi_write_burst(reg, buf, bytes);
}

int qphy_read_reg_burst(int32_t reg, void* buf, int32_t bytes) {
    return gpio_qspi_read_burst(reg, buf, bytes);
}

// Bits 15-14 are dropped. For example, 0x00052064 splits into subframe count 5, quarter 2 and
// sample 100.
TIMING split_timing(uint32_t word) {
    TIMING t;
    t.cnt_subfr = static_cast<int32_t>(word >> 16);
    t.subfr_p3 = static_cast<int32_t>((word >> 12) & 3u);
    t.sample = static_cast<int32_t>(word & 0xFFFu);
    return t;
}

TIMING read_rxtime() {
    latch_timers();
    return split_timing(static_cast<uint32_t>(qphy_read_reg(kRegRxTimer)));
}

TIMING read_txtime() {
    latch_timers();
    return split_timing(static_cast<uint32_t>(qphy_read_reg(kRegTxTimer)));
}

uint32_t read_gtime() {
    latch_timers();
    return static_cast<uint32_t>(qphy_read_reg(kRegGlobalTimer));
}

// Centres the value on 1536 and clamps it to the 12-bit range: 0 writes 1536, while anything from
// 2559 up writes 4095. The sum is 64-bit so that an extreme input cannot overflow before the
// clamp.
void Set_AFC(int32_t afc_value) {
    int64_t v = static_cast<int64_t>(afc_value) + 1536;
    if (v < 0) {
        v = 0;
    } else if (v > 4095) {
        v = 4095;
    }
    qphy_write_reg(kRegAfc, static_cast<int32_t>(v));
}

int32_t qphy_cm_get_freq(int32_t diff_x, int32_t reg_diff, int* wait) {
    // Through the PHY's access seam: the receive chain runs it on whatever the PHY reaches.
    phy_write_reg(kRegPhaseIn, reg_diff);
    phy_write_reg(kRegPhaseCtrl, 1);
    int r = qphy_wait_reg_clear(kRegPhaseCtrl, 0x80000000u, kQphyBusyPollLimit);
    if (wait != nullptr)
        *wait = r;
    if (r != 0) {
        if (wait == nullptr) {
            printf("%s: register %d still busy after %d polls\n", __func__, kRegPhaseCtrl,
                   qphy_poll_limit() < kQphyBusyPollLimit ? qphy_poll_limit() : kQphyBusyPollLimit);
            fflush(stdout);
        }
        return 0;
    }
    // The result is a 12-bit two's complement number: 0xFFF becomes -1 and 0x800 becomes -2048.
    // The scaled product below therefore stays within 32 bits.
    int32_t phase = phy_read_reg(kRegPhaseOut) & 0xFFF;
    if (phase & 0x800) {
        phase -= 0x1000;
    }
    // Tested only after the engine has run, so a zero diff_x still reports the wait's own result
    // through `wait`.
    if (diff_x == 0) {
        if (wait != nullptr) {
            phy_print(PHY_ERR, "%s: diff_x 0, no frequency\n", __func__);  // in the PHY step
        } else {
            printf("%s: diff_x 0, no frequency\n", __func__);
            fflush(stdout);
        }
        return 0;
    }
    return phase * 4096 / diff_x;
}

int32_t qphy_cm_get_freq(int32_t diff_x, int64_t diff_i, int64_t diff_q, int* wait) {
    int64_t i = diff_i;
    int64_t q = diff_q;
    // Both parts are halved together until each fits a signed 16-bit half of the input register,
    // which keeps their ratio, and so the angle, nearly unchanged. For example, (100000, -40000)
    // becomes (25000, -10000) after two passes.
    while (i >= 32768 || i <= -32768 || q >= 32768 || q <= -32768) {
        i >>= 1;
        q >>= 1;
    }
    return qphy_cm_get_freq(
        diff_x,
        static_cast<int32_t>(qphy_pack_iq_reg(static_cast<int32_t>(i), static_cast<int32_t>(q))),
        wait);
}

// The casts to int16_t restore the signs: 0xFFFF0002 gives re -1 and im 2.
icomplx convert_reg2iq(uint32_t word) {
    icomplx c;
    c.re = static_cast<int16_t>(word >> 16);
    c.im = static_cast<int16_t>(word & 0xFFFFu);
    return c;
}

// Only im needs the mask: its sign bits would otherwise overwrite re. For example, (1, -1) packs
// to 0x0001FFFF.
uint32_t qphy_pack_iq_reg(int32_t re, int32_t im) {
    return static_cast<uint32_t>(re) << 16 | (static_cast<uint32_t>(im) & 0xFFFFu);
}

uint32_t qphy_pack_iq_reg(icomplx c) {
    return qphy_pack_iq_reg(c.re, c.im);
}

int32_t qphy_cm_norm2(icomplx c) {
    int64_t n = static_cast<int64_t>(c.re) * c.re + static_cast<int64_t>(c.im) * c.im;
    return static_cast<int32_t>(static_cast<uint32_t>(n));
}

// The address sits from bit 8 and the data from bit 16, so an address above 255 would run into the
// data bits.
void write_rtc(int32_t addr, int32_t data) {
    indirect_access(
        static_cast<int32_t>(static_cast<uint32_t>(addr) << 8 | static_cast<uint32_t>(data) << 16),
        1u, 3u);
    indirect_clear(3u);
}

uint8_t read_rtc(int32_t addr) {
    indirect_access(static_cast<int32_t>(static_cast<uint32_t>(addr) << 8), 2u, 3u);
    // The data register is read while the read strobe is still set; the strobes are dropped only
    // afterwards.
    uint8_t v = static_cast<uint8_t>(qphy_read_reg(kRegIndirectData) & 0xFF);
    indirect_clear(3u);
    return v;
}

void write_adda(int32_t addr, int32_t data) {
    indirect_access(
        static_cast<int32_t>(static_cast<uint32_t>(addr) << 8 | static_cast<uint32_t>(data) << 16),
        4u, 12u);
    indirect_clear(12u);
}

// Unlike read_rtc, the value comes from the upper half of the data register.
uint16_t read_adda(int32_t addr) {
    indirect_access(static_cast<int32_t>(static_cast<uint32_t>(addr) << 8), 8u, 12u);
    uint16_t v =
        static_cast<uint16_t>(static_cast<uint32_t>(qphy_read_reg(kRegIndirectData)) >> 16);
    indirect_clear(12u);
    return v;
}

// Reads the whole register, replaces the field and writes it back, leaving the other bits as read.
// With loc 4, size 2 and data 3, 0x0F becomes 0x3F.
void write_rtc_bit(int32_t addr, int32_t loc, int32_t size, int32_t data) {
    write_rtc(addr, replace_field(read_rtc(addr), loc, size, data));
}

void write_adda_bit(int32_t addr, int32_t loc, int32_t size, int32_t data) {
    write_adda(addr, replace_field(read_adda(addr), loc, size, data));
}

void qphy_delay(int32_t n) {
    busy_wait(n + 1);
}

void Delay(int32_t n) {
    busy_wait(n + 1);
}

int qphy_delay_us(int32_t us) {
    // Pieces well inside one turn of the timer, so that the elapsed count is never ambiguous.
    constexpr int32_t kPieceUs = 200000;
    for (int32_t left = us; left > 0; left -= kPieceUs) {
        int32_t piece = left < kPieceUs ? left : kPieceUs;
        // 5.12 counts per microsecond, rounded down: a full piece of 200000 us is 1024000 counts,
        // below the wrap at 1536000.
        uint32_t counts = static_cast<uint32_t>(static_cast<int64_t>(piece) * 512 / 100);
        uint32_t start = read_gtime();
        int32_t limit = g_poll_limit.load();
        int32_t i = 0;
        // Adding the wrap before subtracting keeps the unsigned difference right across a turn:
        // start 1535000 and now 500 give 1500 elapsed counts.
        while (i < limit && (read_gtime() + kGlobalTimerWrap - start) % kGlobalTimerWrap < counts) {
            i++;
        }
        if (i == limit) {
            printf("\033[1;31m%s: global timer stood still over %d polls\033[0m\n", __func__,
                   limit);
            fflush(stdout);
            return -1;
        }
    }
    return 0;
}

// A limit below 1 is raised to 1, so plain polls read the register at least once. The returned
// value lets a caller restore the old limit.
int32_t qphy_set_poll_limit(int32_t polls) {
    return g_poll_limit.exchange(polls > 0 ? polls : 1);
}

int32_t qphy_poll_limit() {
    return g_poll_limit.load();
}

// Reads the chip directly and ignores the interval budget, so inside interval work it can still
// take the full board limit.
int qphy_poll_clear(int32_t reg, uint32_t mask, const char* who) {
    int32_t limit = g_poll_limit.load();
    uint32_t v = 0;
    for (int32_t i = 0; i < limit; i++) {
        v = static_cast<uint32_t>(qphy_read_reg(reg));
        if ((v & mask) == 0) {
            return 0;
        }
    }
    printf("\033[1;31m%s: register %d still busy (0x%08X) after %d polls\033[0m\n", who, reg, v,
           limit);
    fflush(stdout);
    return -1;
}

namespace {

// The busy registers that ran out in the calling thread's interval work under way.
constexpr int kMaxRunOut = 8;
thread_local int t_interval_depth = 0;
thread_local int t_run_out_count = 0;
thread_local int32_t t_run_out[kMaxRunOut];
// Slow polls the interval's waits have taken, and whether its budget of them is spent.
thread_local int32_t t_slow_polls = 0;
thread_local bool t_budget_spent = false;

bool ran_out_before(int32_t reg) {
    for (int i = 0; i < t_run_out_count; i++) {
        if (t_run_out[i] == reg)
            return true;
    }
    return false;
}

bool masked_clear(uint32_t value, uint32_t mask) {
    return (value & mask) == 0;
}

// Records each register once. When the table is full, further registers go unrecorded and are
// polled again by later waits.
void note_run_out(int32_t reg) {
    if (t_interval_depth > 0 && t_run_out_count < kMaxRunOut && !ran_out_before(reg))
        t_run_out[t_run_out_count++] = reg;
}

void reset_interval_waits() {
    t_run_out_count = 0;
    t_slow_polls = 0;
    t_budget_spent = false;
}

}  // namespace

QphyIntervalWaits::QphyIntervalWaits() {
    if (t_interval_depth++ == 0)
        reset_interval_waits();
}

QphyIntervalWaits::~QphyIntervalWaits() {
    if (--t_interval_depth == 0)
        reset_interval_waits();
}

bool qphy_in_interval_work() {
    return t_interval_depth > 0;
}

int qphy_wait_reg(int32_t reg, int32_t cap, bool (*done)(uint32_t value, uint32_t arg),
                  uint32_t arg, uint32_t* last) {
    const bool in_interval = t_interval_depth > 0;
    // Returns before `last` is written, so on -2 the caller's variable keeps its old content.
    if (in_interval && ran_out_before(reg))
        return -2;
    int32_t limit = g_poll_limit.load();
    if (limit > cap)
        limit = cap;
    // With the budget spent, a wait keeps its quick polls: a healthy engine is done within them,
    // so one slow engine costs the interval what waits on it, not the rest of its work.
    const bool spent = in_interval && t_budget_spent;
    if (spent && limit > kQphyQuickPolls)
        limit = kQphyQuickPolls;
    uint32_t v = 0;
    for (int32_t i = 0; i < limit; i++) {
        v = static_cast<uint32_t>(phy_read_reg(reg));
        if (done(v, arg)) {
            if (last != nullptr)
                *last = v;
            return 0;
        }
        // Beyond the few polls a working engine needs, the wait draws on the interval's budget.
        if (in_interval && !spent && i + 1 >= kQphyQuickPolls &&
            ++t_slow_polls >= kQphyIntervalSlowPolls) {
            // Counting starts at a wait's eighth unsuccessful poll. A wait stuck for 1000 polls
            // thus draws 993, and the next slow one spends the remaining 7 at its fourteenth poll.
            // Later waits see the flag and stop counting, so the message appears once per
            // interval.
            t_budget_spent = true;
            phy_print(PHY_ERR,
                      "interval's %d polls of busy engines spent (register %d): the rest of "
                      "its receptions and detections fail\n",
                      kQphyIntervalSlowPolls, reg);
            break;
        }
    }
    if (last != nullptr)
        *last = v;
    // Reached both when the polls run out and when the budget is spent, so either way later waits
    // on this register in the interval return -2.
    note_run_out(reg);
    return -1;
}

int qphy_wait_reg_clear(int32_t reg, uint32_t mask, int32_t cap) {
    return qphy_wait_reg(reg, cap, masked_clear, mask);
}

int WAIT_DONE_AI() {
    return qphy_poll_clear(kRegMeasureBusy, 0xFu, __func__);
}
