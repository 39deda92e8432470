/*
 * Answers register reads and writes as the chip would, deriving time from the clock reading in
 * epoch_ns_ rather than from a running thread. Read and Write first hand the slots that have ended
 * to the air port, then go through ReadLocked or WriteLocked, which start engines, count down busy
 * phases and pass writes on to the transceiver model. The accelerators work directly on regs_. The
 * public calls that touch state take lock_, which is not recursive, so the private helpers expect
 * it held and must not call back into them.
 */
#include "modem_chip.h"

#include <math.h>

#include <algorithm>

namespace {
constexpr uint64_t kSampleNs = 50000;  // 50 us per sample
// 2000 samples of 50 us make a 100 ms subframe, which is two slots of kSlotNs.
constexpr uint32_t kSamplesPerSubframe = 2000;
// 1536000 counts of 0.1953125 us come to 300 ms, after which the global timer starts again at 0.
constexpr uint32_t kGlobalTimerWrap = 1536000;  // counts of 0.1953125 us
constexpr uint64_t kSlotNs = 50000000;          // 50 ms
constexpr uint32_t kRegTxEncData = 75;
}  // namespace

ModemChip::ModemChip() : regs_(kRegCount, 0) {
    tx_.SetBusyPolls(busy_polls_);
    // These two callbacks take no lock: rx_ is operated with lock_ held, and locking again would
    // deadlock.
    rx_.SetSource(
        [this](int buffer) {
            int f = 0, sf = 0, sl = 0;
            if (!BufferSlot(buffer, &f, &sf, &sl)) {
                return std::vector<AirRxItem>();
            }
            return air_.ItemsOf(f, sf, sl);
        },
        [this](int buffer) {
            int f = 0, sf = 0, sl = 0;
            if (BufferSlot(buffer, &f, &sf, &sl)) {
                air_.MarkRead(f, sf, sl);
            }
        });
    // Unlike the callbacks above, this one locks for itself, so it must not be reached from a call
    // made while lock_ is held.
    air_.SetCatchUp([this] {
        std::lock_guard<std::mutex> g(lock_);
        SendEndedSlots();
    });
}

// Hands the air port every slot whose end has passed on the chip's timer, each as its buffer
// stood then. A long gap keeps only as many slots as the port holds; the others count as
// dropped.
void ModemChip::SendEndedSlots() {
    if (!powered_) {
        return;
    }
    // Counts whole slots since the epoch. At 170 ms it is 3: slots 0, 1 and 2 have ended and slot
    // 3 is still running.
    uint64_t ended = (NowNs() - epoch_ns_) / kSlotNs;
    if (ended <= slots_sent_) {
        return;
    }
    // With room for 100 slots, 20 sent and 250 ended, the backlog is 230: 130 are counted as
    // unsent, slots_sent_ moves to 150 and the last 100 follow.
    uint64_t keep = air_.Capacity();
    if (ended - slots_sent_ > keep) {
        uint64_t skip = ended - slots_sent_ - keep;
        air_.CountUnsent(skip);
        slots_sent_ += skip;
    }
    uint32_t wrap = regs_[kRegFrameConfig] >> 16;
    // The upper 16 bits give the number of subframes before the counter wraps. 0 stands for the
    // full 16-bit range, which also keeps the modulo below from dividing by zero.
    if (wrap == 0) {
        wrap = 65536;
    }
    for (; slots_sent_ < ended; slots_sent_++) {
        // Even slots use buffer 0 and odd ones buffer 1. Slot 47, for example, comes from buffer 1
        // and has subframe count 23 (if the wrap is larger), so frame 2, subframe 3, slot 1.
        AirSlot s = tx_.Snapshot(static_cast<int>(slots_sent_ & 1));
        uint32_t cnt = static_cast<uint32_t>((slots_sent_ / 2) % wrap);
        s.index = slots_sent_;
        s.frame = static_cast<int>(cnt / 10);
        s.subframe = static_cast<int>(cnt % 10);
        s.slot = static_cast<int>(slots_sent_ & 1);
        air_.PushSent(std::move(s));
    }
}

// Works from slots that have begun, where SendEndedSlots works from slots that have ended, so the
// slot now running counts here.
bool ModemChip::BufferSlot(int buffer, int* frame, int* subframe, int* slot) {
    uint64_t now = (NowNs() - epoch_ns_) / kSlotNs;
    uint64_t b = static_cast<uint64_t>(buffer & 1);
    // Buffer 1 has no slot until the second one begins; without this test the unsigned now - b
    // would wrap around.
    if (now < b) {
        return false;
    }
    // Steps back one slot if the running one has the other parity. With now at 7, buffer 1 gives
    // slot 7 and buffer 0 gives slot 6.
    uint64_t latest = ((now - b) & 1u) != 0 ? now - 1 : now;
    uint32_t wrap = regs_[kRegFrameConfig] >> 16;
    if (wrap == 0) {
        wrap = 65536;
    }
    uint32_t cnt = static_cast<uint32_t>((latest / 2) % wrap);
    *frame = static_cast<int>(cnt / 10);
    *subframe = static_cast<int>(cnt % 10);
    *slot = static_cast<int>(b);
    return true;
}

std::string ModemChip::LastDecodeFailure() {
    std::lock_guard<std::mutex> g(lock_);
    return rx_.LastFailure();
}

uint64_t ModemChip::NowNs() const {
    return clock_->NowNs();
}

void ModemChip::SetClock(ChipClock* clock) {
    std::lock_guard<std::mutex> g(lock_);
    // The clock is not owned, so it must outlive its use here; nullptr goes back to the built-in
    // one.
    clock_ = clock ? clock : &real_clock_;
    epoch_ns_ = NowNs();  // the timers restart from the new clock's present
    // Must restart together with the epoch: a count left over from the old clock would exceed the
    // slots ended and hold back sending until the new clock caught up.
    slots_sent_ = 0;
}

void ModemChip::SetVersionWord(uint32_t word) {
    std::lock_guard<std::mutex> g(lock_);
    version_word_ = word;
}

// Clears what the chip itself holds. Settings made from outside stay across a power cycle: stuck
// registers, the forced report, the version word and the poll counts, as do the trace and the kept
// UART output.
void ModemChip::ClearState() {
    std::fill(regs_.begin(), regs_.end(), 0);
    std::fill(rtc_, rtc_ + 256, 0);
    std::fill(adda_, adda_ + 256, 0);
    samples_.clear();
    uart_rx_.clear();
    tx_.Reset();
    rx_.Reset();
    slots_sent_ = 0;
    for (ChipBusyPhase* b :
         {&rx_busy_, &decoder_busy_, &capture_busy_, &serial_busy_, &phase_busy_, &uart_busy_}) {
        b->Reset();
    }
    phase_pending_ = false;
    uart_fifo_ = 0;
    en_spi_ = false;
    epoch_ns_ = NowNs();
    rf_front_.Reset();
}

void ModemChip::PowerLocked(bool on) {
    // Only the change from off to on clears. Switching on again while powered changes nothing, and
    // switching off leaves the registers as they are until the next power-up.
    if (on && !powered_) {
        ClearState();
    }
    powered_ = on;
}

void ModemChip::SetPower(bool on) {
    std::lock_guard<std::mutex> g(lock_);
    PowerLocked(on);
}

bool ModemChip::Powered() {
    std::lock_guard<std::mutex> g(lock_);
    return powered_;
}

void ModemChip::SetEnSpi(bool on) {
    std::lock_guard<std::mutex> g(lock_);
    en_spi_ = on;
}

bool ModemChip::SetLines(bool power, bool en_spi) {
    std::lock_guard<std::mutex> g(lock_);
    bool was = powered_;
    // Has to come before en_spi_ is set, because a power-up clears en_spi_. Both happen under one
    // lock, so no bus access falls between them.
    PowerLocked(power);
    if (power) {
        en_spi_ = en_spi;
    }
    return was;
}

void ModemChip::SetBusyPolls(int polls) {
    std::lock_guard<std::mutex> g(lock_);
    busy_polls_ = polls > 0 ? polls : 0;
    tx_.SetBusyPolls(busy_polls_);
}

void ModemChip::SetRxBusyPolls(int polls) {
    std::lock_guard<std::mutex> g(lock_);
    // Any negative value becomes -1, which makes StartEngines use busy_polls_; 0 is a setting of
    // its own and means done at once.
    rx_busy_polls_ = polls < 0 ? -1 : polls;
}

void ModemChip::DrainUart(bool poll) {
    // 10 bits a character (start, 8 data, stop) at 130 MHz / divisor.
    const uint64_t divisor = regs_[kRegUartBaud];
    if (divisor == 0) {
        // No baud rate set: the FIFO has sent its characters once its busy phase (polls of
        // register 44) is over.
        if (poll && !uart_busy_.Poll())
            uart_fifo_ = 0;
        return;
    }
    // Time on the line for one character: a divisor of 1130 gives 86923 ns.
    const uint64_t char_ns = divisor * 10 * 1000000000ull / kUartClockHz;
    const uint64_t now = NowNs();
    if (uart_fifo_ == 0 || char_ns == 0) {
        uart_fifo_ = 0;
        // An idle line keeps its mark at the present, so idle time is not later counted as
        // characters sent.
        uart_mark_ns_ = now;
        return;
    }
    const uint64_t sent = now > uart_mark_ns_ ? (now - uart_mark_ns_) / char_ns : 0;
    if (sent >= uart_fifo_) {
        uart_fifo_ = 0;
        uart_mark_ns_ = now;
    } else {
        uart_fifo_ -= static_cast<uint32_t>(sent);
        // Advances by whole characters, not to now, so the part already sent of the current
        // character still counts. At 86923 ns each, 200000 ns send 2 characters and leave 26154 ns
        // towards the third.
        uart_mark_ns_ += sent * char_ns;
    }
}

uint32_t ModemChip::UartLost() {
    std::lock_guard<std::mutex> g(lock_);
    return uart_lost_;
}

uint32_t ModemChip::PollBusy(ChipBusyPhase& phase, uint32_t busy_value) {
    return phase.Poll() ? busy_value : 0;
}

// The writes that start an engine (the register itself is stored by the caller).
void ModemChip::StartEngines(uint32_t addr, uint32_t prev, uint32_t value) {
    // Bits that went from 0 to 1. For kRegStrobe, going from 0x01 to 0x21 starts the serial engine
    // but not the capture again; software must write a bit as 0 before it can strobe it anew.
    uint32_t rising = value & ~prev;
    switch (addr) {
        case kRegTxOp:
            tx_.Operation(value);
            rx_.TxOperation(value);
            return;
        case kRegRxMemCtrl:
            // The low 12 bits hold the operation. A write that sets only the bank bits above them,
            // to choose what kRegRxMemData reads, starts nothing.
            if ((value & 0xFFFu) != 0) {
                // An operation started before the one before it or the capture is done works
                // on memory that is not filled yet. The memory selects produce nothing and
                // leave the busy register as it is.
                bool ready = !rx_busy_.Busy() && !capture_busy_.Busy();
                rf_front_.RxOperation(value & 0xFFFu, regs_.data(), ready);
                rx_.Operation(value & 0xFFFu, ready);
                if (rx_.StartsBusy(value & 0xFFFu)) {
                    rx_busy_.Start(rx_busy_polls_ >= 0 ? rx_busy_polls_ : busy_polls_);
                }
            }
            return;
        case kRegDecoderOp:
            if (value != 0) {
                // Readiness is taken before Start below, which would otherwise make the decoder
                // look busy with its own operation.
                rx_.DecoderOperation(value, !decoder_busy_.Busy());
                decoder_busy_.Start(busy_polls_);
            }
            return;
        case kRegStrobe:
            if (rising & 1u) {
                capture_busy_.Start(busy_polls_);
            }
            if (rising & (0x1FFu << 5)) {
                serial_busy_.Start(busy_polls_);  // the slot words go to the transceiver
            }
            return;
        case kRegMagIn:
            rx_.Magnitude(value);
            return;
        default:
            return;
    }
}

void ModemChip::Record(uint32_t addr, uint32_t value, bool write) {
    // Counted before the trace limit is looked at, so Accesses goes on counting with tracing off.
    // It is atomic because Accesses reads it without lock_.
    accesses_.fetch_add(1, std::memory_order_relaxed);
    if (trace_limit_ == 0) {
        return;
    }
    if (trace_.size() >= trace_limit_) {
        trace_.pop_front();
    }
    trace_.push_back({addr, value, write});
}

uint32_t ModemChip::Read(uint32_t addr) {
    std::lock_guard<std::mutex> g(lock_);
    addr %= kRegCount;
    // Comes before the access, so slots that ended earlier are handed over before a read can use
    // up a poll or change state.
    SendEndedSlots();
    uint32_t v = ReadLocked(addr);
    Record(addr, v, false);
    return v;
}

void ModemChip::Write(uint32_t addr, uint32_t value) {
    std::lock_guard<std::mutex> g(lock_);
    addr %= kRegCount;
    // Slots that ended before this write must be captured first; otherwise the new value could
    // show up in a slot that was already over.
    SendEndedSlots();
    // Records the value as the bus carried it, even where the register ignores the write, as
    // kRegVersion does.
    Record(addr, value, true);
    WriteLocked(addr, value);
}

uint32_t ModemChip::ReadLocked(uint32_t addr) {
    // A stuck value wins over the forced report and the model, and returning here skips side
    // effects: no busy poll is used and no UART character is taken.
    auto stuck = stuck_.find(addr);
    if (stuck != stuck_.end()) {
        return stuck->second;
    }
    if (forced_pos_ < forced_report_.size() && IsRxReportReg(addr)) {
        uint32_t w = 0;
        for (int b = 0; b < 4 && forced_pos_ < forced_report_.size(); b++) {
            // The bytes 11 22 33 44 (hex) read as 0x44332211; if only 11 22 are left, the word is
            // 0x2211.
            w |= static_cast<uint32_t>(forced_report_[forced_pos_++]) << (8 * b);
        }
        return w;
    }
    uint32_t v = regs_[addr];
    switch (addr) {
        case kRegVersion:
            return en_spi_ ? version_word_ : kNotReady;
        case kRegPhaseCtrl:
            if (phase_busy_.Poll()) {
                return v | 0x80000000u;
            }
            if (phase_pending_) {
                // The input register is taken now, not at the start, and kRegPhaseOut keeps its
                // former value until this poll.
                RunPhaseEngine();  // the result is there from the poll that reads done
                phase_pending_ = false;
            }
            return v & ~0x80000000u;
        case kRegUartCtrl:
            DrainUart(true);
            // Bits 4 to 11 give the free FIFO places and bit 1 says that a received character
            // waits. With 3 characters queued and one received, these bits read 0xFC2.
            return (v & ~0xFF6u) | ((kUartFifoPlaces - uart_fifo_) << 4) |
                   (uart_rx_.empty() ? 0u : 2u);
        case kRegUartRx: {
            if (uart_rx_.empty()) {
                return 0;
            }
            char c = uart_rx_.front();
            uart_rx_.pop_front();
            // Going through uint8_t keeps characters from 0x80 up from being sign-extended into
            // the upper bits.
            return static_cast<uint8_t>(c);
        }
        case kRegTxBusy:
            return tx_.ReadBusy();
        case kRegTxEncData:
            return tx_.ReadEncData();
        case kRegRxBusy:
            return PollBusy(rx_busy_, 1);
        case kRegDecoderBusy:
            return PollBusy(decoder_busy_, 1);
        case kRegRxResult:
            return rx_busy_.Busy() ? 0 : v;  // not there before the operation is done
        case kRegDecoderCrc:
            return decoder_busy_.Busy() ? 1 : v;
        case kRegMeasureBusy:
            return (v & ~0xFu) | PollBusy(capture_busy_, 1);
        case kRegRfSerial:
            return rf_front_.SerialIn(v) | PollBusy(serial_busy_, 2);
        case kRegRxMemData: {
            if (rx_busy_.Busy()) {
                return 0;  // the memory is the running operation's
            }
            uint32_t bin = 0;
            // A bin measured by the transceiver model takes precedence over samples stored with
            // SetSample.
            if (rf_front_.MeasuredBin(regs_[kRegRxMemCtrl], regs_[kRegRxMemAddr], &bin)) {
                return bin;
            }
            uint32_t ctrl = regs_[kRegRxMemCtrl];
            for (uint32_t bank = 0; bank < 16; bank++) {
                // Bits 15 to 30 select banks 0 to 15, and the lowest one set wins. Bit 17 with
                // address 5 looks up key 0x02000005; a sample that was not set reads 0.
                if (ctrl & (1u << (15 + bank))) {
                    auto it = samples_.find(bank << 24 | (regs_[kRegRxMemAddr] & 0xFFFFFFu));
                    return it == samples_.end() ? 0 : it->second;
                }
            }
            return 0;
        }
        default:
            return v;
    }
}

void ModemChip::WriteLocked(uint32_t addr, uint32_t value) {
    // Taken before the store, since the strobes below act on the change from the old value to the
    // new one.
    uint32_t prev = regs_[addr];
    switch (addr) {
        case kRegVersion:
            return;  // read-only
        case kRegIndirectCtrl:
            regs_[addr] = value;
            IndirectStrobe(prev, value);
            return;
        case kRegPhaseCtrl:
            // Bit 31 is the busy flag, which reads work out from the phase engine, so a written
            // one is not kept.
            regs_[addr] = value & ~0x80000000u;
            if (value & 1u) {
                // Every start runs the engine once.
                if (busy_polls_ == 0) {
                    // With no busy phase the result has to be in place at once, as software may
                    // read it without polling.
                    RunPhaseEngine();
                } else {
                    phase_busy_.Start(busy_polls_);
                    phase_pending_ = true;
                }
            }
            return;
        case kRegUartCtrl:
            regs_[addr] = value;
            // Clearing bit 0 drops the characters received but not yet read; the transmit FIFO is
            // left alone.
            if ((prev & 1u) && !(value & 1u)) {
                uart_rx_.clear();  // restart
            }
            return;
        case kRegUartTx: {
            // With 0 busy polls the FIFO is bypassed and no character is ever lost.
            if (busy_polls_ > 0) {
                // Frees the places of characters sent since the last look, so a writer that waits
                // by time instead of polling register 44 is not refused.
                DrainUart(false);
                if (uart_fifo_ >= kUartFifoPlaces) {
                    uart_lost_++;  // the FIFO is full: the character is lost
                    return;
                }
                if (uart_fifo_ == 0)
                    uart_mark_ns_ = NowNs();  // the line starts on this character
                uart_fifo_++;
                uart_busy_.Start(busy_polls_);
            }
            char c = static_cast<char>(value & 0xFFu);
            if (uart_out_.size() >= uart_kept_) {
                // Drops down to half the bound instead of one character, so the costly shift of
                // the string is rare. At the default bound, 1048576 characters shrink to 524288.
                uart_out_.erase(0, uart_out_.size() - uart_kept_ / 2);
            }
            uart_out_.push_back(c);
            if (uart_sink_) {
                // The sink runs with lock_ held, so it must not call back into a method that
                // locks.
                uart_sink_(c);
            }
            return;
        }
        case kRegTimerLatch:
            regs_[addr] = value;
            // Only a rising bit 5 latches, so the timer registers hold one moment until software
            // clears the bit and sets it again.
            if ((value & 0x20u) && !(prev & 0x20u)) {
                Latch();
            }
            rf_front_.AfterWrite(addr, prev, value, regs_.data());
            return;
        case RfFrontModel::kRegHostLines:
            regs_[addr] = value;
            // While the serial engine loads the slots it owns the transceiver's lines.
            if (!serial_busy_.Busy()) {
                rf_front_.AfterWrite(addr, prev, value, regs_.data());
            }
            return;
        default:
            regs_[addr] = value;
            StartEngines(addr, prev, value);
            rf_front_.AfterWrite(addr, prev, value, regs_.data());
            return;
    }
}

// Takes the time once, so the three timer registers describe the same instant. At 1.2345 s there
// are 24690 samples: subframe 12, sample 690, quarter 1, giving 0x000C12B2 if the wrap is above
// 12.
void ModemChip::Latch() {
    uint64_t elapsed = NowNs() - epoch_ns_;
    uint64_t samples = elapsed / kSampleNs;
    uint32_t sample = static_cast<uint32_t>(samples % kSamplesPerSubframe);
    uint64_t subframes = samples / kSamplesPerSubframe;
    uint32_t wrap = regs_[kRegFrameConfig] >> 16;
    if (wrap == 0) {
        wrap = 65536;
    }
    uint32_t cnt = static_cast<uint32_t>(subframes % wrap);
    uint32_t timing = cnt << 16 | (sample / 500) << 12 | sample;
    regs_[kRegRxTimer] = timing;
    regs_[kRegTxTimer] = timing;
    // 5.12 MHz counts: ns * 512 / 100000.
    regs_[kRegGlobalTimer] = static_cast<uint32_t>((elapsed * 512 / 100000) % kGlobalTimerWrap);
}

void ModemChip::RunPhaseEngine() {
    uint32_t in = regs_[kRegPhaseIn];
    // The cast to int16_t restores the sign of each half; the real part is the upper one. Real 0
    // and imaginary 100 give 1024 (0x400), imaginary -100 gives -1024 (0xC00).
    double re = static_cast<int16_t>(in >> 16);
    double im = static_cast<int16_t>(in & 0xFFFFu);
    // 12-bit phase: 2048 stands for pi.
    long phase = lround(atan2(im, re) * 2048.0 / M_PI);
    // An angle of pi rounds to 2048, one more than signed 12 bits can hold, so it becomes -2048,
    // the same direction.
    if (phase > 2047) {
        phase = -2048;
    }
    regs_[kRegPhaseOut] = static_cast<uint32_t>(phase) & 0xFFFu;
}

// Bits 8 to 15 carry the address and the bits from 16 up the data. Bits 0 and 1 write and read
// rtc_, bits 2 and 3 do the same for adda_. Writing 0x005A1001 after 0 stores 0x5A at rtc_ address
// 0x10.
void ModemChip::IndirectStrobe(uint32_t prev, uint32_t value) {
    uint32_t rising = value & ~prev;
    uint32_t a = (value >> 8) & 0xFFu;
    if (rising & 1u) {
        rtc_[a] = static_cast<uint8_t>(value >> 16);
    }
    // Follows the write, so a strobe raising both bits reads back the new byte. Only the low byte
    // of the data register changes; the adda_ value in its upper half stays.
    if (rising & 2u) {
        regs_[kRegIndirectData] = (regs_[kRegIndirectData] & ~0xFFu) | rtc_[a];
    }
    if (rising & 4u) {
        adda_[a] = static_cast<uint16_t>(value >> 16);
    }
    if (rising & 8u) {
        regs_[kRegIndirectData] =
            (regs_[kRegIndirectData] & 0xFFFFu) | static_cast<uint32_t>(adda_[a]) << 16;
    }
}

// Gives the stored word without the work of a bus read, so busy flags, the version word and free
// FIFO places do not appear as Read would show them.
uint32_t ModemChip::Peek(uint32_t addr) {
    std::lock_guard<std::mutex> g(lock_);
    return regs_[addr % kRegCount];
}

void ModemChip::Poke(uint32_t addr, uint32_t value) {
    std::lock_guard<std::mutex> g(lock_);
    regs_[addr % kRegCount] = value;
}

void ModemChip::SetStuck(uint32_t addr, uint32_t value) {
    std::lock_guard<std::mutex> g(lock_);
    // Writes still reach the register underneath, so after ClearStuck a read shows what was last
    // written or produced.
    stuck_[addr % kRegCount] = value;
}

void ModemChip::ClearStuck(uint32_t addr) {
    std::lock_guard<std::mutex> g(lock_);
    stuck_.erase(addr % kRegCount);
}

void ModemChip::ForceRxReport(const uint8_t* bytes, size_t size) {
    std::lock_guard<std::mutex> g(lock_);
    // The bytes are copied, so the caller's buffer may go away after the call.
    forced_report_.assign(bytes, bytes + size);
    forced_pos_ = 0;
}

void ModemChip::ClearRxReport() {
    std::lock_guard<std::mutex> g(lock_);
    forced_report_.clear();
    forced_pos_ = 0;
}

size_t ModemChip::RxReportLeft() {
    std::lock_guard<std::mutex> g(lock_);
    return forced_report_.size() - forced_pos_;
}

bool ModemChip::IsRxReportReg(uint32_t addr) {
    switch (addr) {
        case kRegPhaseOut:
        case kRegMagOut:
        case kRegAckDecision:
        case kRegRxMemData:
        case kRegAckCorr0:
        case kRegAckCorr1:
        case kRegRxResult:
        case kRegDecoderCrc:
            return true;
        default:
            return (addr >= kRegDetFlag0 && addr <= kRegFreqMeasure) ||
                   (addr >= kRegDecoderOut && addr < kRegPeakTableEnd);
    }
}

uint8_t ModemChip::RtcReg(uint32_t addr) {
    std::lock_guard<std::mutex> g(lock_);
    return rtc_[addr & 0xFFu];
}

uint16_t ModemChip::AddaReg(uint32_t addr) {
    std::lock_guard<std::mutex> g(lock_);
    return adda_[addr & 0xFFu];
}

void ModemChip::SetSample(uint32_t bank, uint32_t addr, uint32_t word) {
    std::lock_guard<std::mutex> g(lock_);
    // Must build the same key as the kRegRxMemData read, with the bank above 24 address bits.
    // Samples are lost at power-up, so set them after it.
    samples_[(bank & 0xFu) << 24 | (addr & 0xFFFFFFu)] = word;
}

void ModemChip::SetUartSink(std::function<void(char)> sink) {
    std::lock_guard<std::mutex> g(lock_);
    uart_sink_ = std::move(sink);
}

void ModemChip::SetUartKept(size_t chars) {
    std::lock_guard<std::mutex> g(lock_);
    uart_kept_ = chars > 0 ? chars : 1;
    // Applies the new bound at once: with 5000 characters kept and a bound of 1000, the oldest
    // 4500 go and 500 remain.
    if (uart_out_.size() >= uart_kept_) {
        uart_out_.erase(0, uart_out_.size() - uart_kept_ / 2);
        uart_out_.shrink_to_fit();
    }
}

std::string ModemChip::UartOutput() {
    std::lock_guard<std::mutex> g(lock_);
    return uart_out_;
}

void ModemChip::ClearUartOutput() {
    std::lock_guard<std::mutex> g(lock_);
    uart_out_.clear();
}

void ModemChip::PushUartRx(char c) {
    std::lock_guard<std::mutex> g(lock_);
    // Waits in a queue of its own until a read of kRegUartRx takes it; a power-up or a UART
    // restart drops it.
    uart_rx_.push_back(c);
}

void ModemChip::SetTraceLimit(size_t limit) {
    std::lock_guard<std::mutex> g(lock_);
    // A limit of 0 empties the trace below and stops recording.
    trace_limit_ = limit;
    while (trace_.size() > limit) {
        trace_.pop_front();
    }
}

std::vector<RegAccess> ModemChip::Trace() {
    std::lock_guard<std::mutex> g(lock_);
    return std::vector<RegAccess>(trace_.begin(), trace_.end());
}

void ModemChip::ClearTrace() {
    std::lock_guard<std::mutex> g(lock_);
    trace_.clear();
}
