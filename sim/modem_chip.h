// Model of the radio modem chip's register file: 16384 32-bit words addressed by 14 bits,
// with behaviour where the gateway depends on it (version word, latched timers, busy
// registers, UART, indirect access, phase engine, receive sample memory). Every other
// register stores what is written. Keeps a trace of the register accesses that reach it.
//
// The transmit accelerator (tx_accelerator.h) follows its operations and hands what each
// slot sent to the air port (air_port.h) at the slot's end on the chip's timer.
//
// Each engine has a busy phase of a settable number of polls of its busy register after the
// write that starts it (0: done at once): the transmit and receive accelerators (73, 96), the
// decoder (117), the sample capture (172), the serial engine that loads the RF slots (180 bit
// 1) and the phase engine (32 bit 31). A result read before its engine is done is not there
// yet. The UART's transmit FIFO (free places in 44) sends its characters at the baud rate of
// register 45 on the chip's clock.
#pragma once

#include <stdint.h>

#include <atomic>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "air_port.h"
#include "chip_busy_phase.h"
#include "chip_clock.h"
#include "rf_front_model.h"
#include "rx_accelerator.h"
#include "tx_accelerator.h"

struct RegAccess {
    uint32_t addr;
    uint32_t value;
    bool write;
};

class ModemChip {
public:
    static constexpr uint32_t kRegCount = 16384;
    static constexpr uint32_t kNotReady = 0x99999999u;
    static constexpr uint32_t kDefaultVersion = 0x20190219u;
    static constexpr uint32_t kUartFifoPlaces = 255;
    // The UART's clock: the divisor in register 45 gives the baud rate 130 MHz / divisor.
    static constexpr uint64_t kUartClockHz = 130000000;
    static constexpr int kDefaultBusyPolls = 2;

    enum Reg : uint32_t {
        kRegVersion = 0,
        kRegIndirectData = 7,
        kRegIndirectCtrl = 11,
        kRegPhaseCtrl = 32,
        kRegPhaseIn = 33,
        kRegPhaseOut = 34,
        kRegUartCtrl = 44,
        kRegUartBaud = 45,
        kRegUartTx = 46,
        kRegUartRx = 47,
        kRegTxOp = 64,
        kRegTxBusy = 73,
        kRegRxMemCtrl = 80,
        kRegRxMemAddr = 81,
        kRegMagIn = 36,
        kRegMagOut = 37,
        kRegAckDecision = 97,
        kRegAckCorr0 = 99,
        kRegAckCorr1 = 100,
        kRegDetFlag0 = 103,  // to 106
        kRegFreqMeasure = 107,
        kRegDecoderOut = 8192,  // decoded bytes, then the peak table
        kRegPeakTable = 8392,   // peak of candidate i at 8392 + 2 i, i from 0 to 49
        kRegPeakTableEnd = 8492,
        kRegRxBusy = 96,
        kRegRxMemData = 98,
        kRegRxResult = 101,
        kRegDecoderOp = 108,
        kRegDecoderBusy = 117,
        kRegDecoderCrc = 118,
        kRegTimerLatch = 128,
        kRegFrameConfig = 129,
        kRegGlobalTimer = 148,
        kRegTxTimer = 149,
        kRegRxTimer = 150,
        kRegStrobe = 152,
        kRegAfc = 168,
        kRegMeasureBusy = 172,
        kRegRfSerial = 180,
    };

    ModemChip();

    // nullptr selects the host's monotonic clock. The timers restart from its present.
    void SetClock(ChipClock* clock);
    void SetVersionWord(uint32_t word);

    // Power switch: a rising edge clears all state and restarts the timers.
    void SetPower(bool on);
    bool Powered();
    void SetEnSpi(bool on);
    // The board's lines in one step: SetPower(power), then SetEnSpi(en_spi) while powered. Gives
    // whether the chip was powered before.
    bool SetLines(bool power, bool en_spi);

    // Polls each engine stays busy after its start (kDefaultBusyPolls until set).
    void SetBusyPolls(int polls);
    // Polls the receive accelerator alone stays busy after its start (-1: as every engine).
    void SetRxBusyPolls(int polls);
    // Characters written to the UART while its FIFO was full: lost.
    uint32_t UartLost();

    // Register access as the bus delivers it (traced).
    uint32_t Read(uint32_t addr);
    void Write(uint32_t addr, uint32_t value);

    // Direct views for tests and neighbouring models (not traced, no behaviour).
    uint32_t Peek(uint32_t addr);
    void Poke(uint32_t addr, uint32_t value);
    // Makes reads of a register answer a fixed value (a stuck busy bit, for example).
    void SetStuck(uint32_t addr, uint32_t value);
    void ClearStuck(uint32_t addr);

    // Test hook: the receive chain's reports answer the given bytes instead of the model. Each
    // read of a report register (IsRxReportReg) takes the next four bytes, low byte first (bytes
    // missing at the end read 0), whatever was written or is running; once the bytes are used
    // up the model answers again. A new call replaces what is left; none ends it.
    void ForceRxReport(const uint8_t* bytes, size_t size);
    void ClearRxReport();
    // Bytes not yet read.
    size_t RxReportLeft();
    // The registers of the receive reports and the data read with them: the phase engine's and
    // magnitude unit's results (34, 37), the ACK decision and correlations (97, 99, 100), the
    // sample memory's data (98), the mean or power (101), the detection flags (103-106), the
    // frequency measurement (107), the decoder's CRC (118), the decoded bytes and the peak table
    // (8192 to 8491). Busy and timer registers are not among them.
    static bool IsRxReportReg(uint32_t addr);

    uint8_t RtcReg(uint32_t addr);
    uint16_t AddaReg(uint32_t addr);
    void SetSample(uint32_t bank, uint32_t addr, uint32_t word);

    // Characters written to the UART: kept, and handed to the sink if one is set. Once as many
    // are kept as SetUartKept says (default 1 MiB), the older half goes; a run of hours keeps
    // fewer (what is kept over the new bound goes at once).
    void SetUartSink(std::function<void(char)> sink);
    void SetUartKept(size_t chars);
    static constexpr size_t kDefaultUartKept = size_t{1} << 20;
    std::string UartOutput();
    void ClearUartOutput();
    void PushUartRx(char c);

    // What the chip sent, slot by slot (safe to read from any thread).
    AirPort& Air() { return air_; }

    // Why the receive decoder's last decode failed ("" after a good one).
    std::string LastDecodeFailure();

    // The RF transceiver, slots, DC measurement and front-end set-up behind the chip.
    RfFrontModel& RfFront() { return rf_front_; }

    // Register accesses that reached the chip over the bus (Read and Write), traced or not,
    // since the model was made.
    uint64_t Accesses() const { return accesses_.load(std::memory_order_relaxed); }

    void SetTraceLimit(size_t limit);
    std::vector<RegAccess> Trace();
    void ClearTrace();

private:
    uint32_t ReadLocked(uint32_t addr);
    void WriteLocked(uint32_t addr, uint32_t value);
    void Latch();
    void RunPhaseEngine();
    uint32_t PollBusy(ChipBusyPhase& phase, uint32_t busy_value);
    void StartEngines(uint32_t addr, uint32_t prev, uint32_t value);
    void IndirectStrobe(uint32_t prev, uint32_t value);
    void ClearState();
    // The power line, under lock_: a chip powered up starts from its reset state.
    void PowerLocked(bool on);
    void Record(uint32_t addr, uint32_t value, bool write);
    uint64_t NowNs() const;

    std::mutex lock_;
    RealChipClock real_clock_;
    ChipClock* clock_ = &real_clock_;
    std::vector<uint32_t> regs_;
    uint32_t version_word_ = kDefaultVersion;
    bool powered_ = false;
    bool en_spi_ = false;
    uint64_t epoch_ns_ = 0;
    uint8_t rtc_[256] = {};
    uint16_t adda_[256] = {};
    std::map<uint32_t, uint32_t> samples_;
    std::map<uint32_t, uint32_t> stuck_;
    std::vector<uint8_t> forced_report_;
    size_t forced_pos_ = 0;
    int busy_polls_ = kDefaultBusyPolls;
    int rx_busy_polls_ = -1;
    void SendEndedSlots();
    ChipBusyPhase rx_busy_, decoder_busy_, capture_busy_, serial_busy_, phase_busy_, uart_busy_;
    bool phase_pending_ = false;
    // The transmit FIFO drains at the baud rate on the chip's clock (with no divisor set, once
    // its busy phase is over).
    void DrainUart(bool poll);   // poll: a read of register 44
    uint32_t uart_fifo_ = 0;     // characters in the transmit FIFO
    uint64_t uart_mark_ns_ = 0;  // when the character at its head began to go out
    uint32_t uart_lost_ = 0;
    size_t uart_kept_ = kDefaultUartKept;
    std::deque<char> uart_rx_;
    std::string uart_out_;
    std::function<void(char)> uart_sink_;
    std::atomic<uint64_t> accesses_{0};
    size_t trace_limit_ = 200000;
    std::deque<RegAccess> trace_;
    RfFrontModel rf_front_;
    TxAccelerator tx_{regs_};
    RxAccelerator rx_{regs_};
    // The slot (frame, subframe, slot) that slot buffer `buffer` holds: the latest of its parity
    // begun on the timer; false before the first.
    bool BufferSlot(int buffer, int* frame, int* subframe, int* slot);
    uint64_t slots_sent_ = 0;  // slots of the timer whose end was handed to the air port
    AirPort air_;
};
