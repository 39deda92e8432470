// The chip model's air port: what the modem chip sent, slot by slot, for tests and for the
// simulated devices that listen to the gateway.
//
// The chip sends each 50 ms slot from one of its two slot buffers (buffer = slot number). The
// transmit accelerator records, from the register operations alone, what each operation
// sequence put into a buffer: the sync sequence and one record per channel (broadcast,
// control, shared). A buffer's record runs from the fill that clears it to the end of its
// slot on the chip's timer; at that moment the port receives a copy of it as one AirSlot.
// A buffer that is not cleared again is sent again as it stands.
//
// A channel whose operations do not add up is still recorded, flagged `malformed` with the
// first reason found (a device would not decode it).
//
// The port is bounded: it keeps at most `capacity` slots, dropping the oldest (and counting
// them) when nobody takes them. Every operation is safe from any thread. Reading brings the
// port up to the chip's present first, so the slots whose end has passed on the chip's clock
// (real or manual) are there.
#pragma once

#include <stdint.h>

#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

enum class AirChannelKind : uint8_t {
    kBroadcast,  // convolutional, CRC-16, not flagged as control channel
    kControl,    // flagged in register 69
    kShared,     // CRC-24
};

struct AirChannel {
    AirChannelKind kind = AirChannelKind::kShared;
    int buffer = 0;         // slot buffer written
    int first_carrier = 0;  // register 69's carriers
    int num_carriers = 0;
    int first_x = 0;   // first position, preamble included
    int size_x = 0;    // positions, preamble and postamble included
    int size_pre = 0;  // preamble (and postamble) positions
    int first_rb = 0;  // first_x / 198 and size_x / 198
    int num_rb = 0;
    int bits_per_symbol = 0;
    int symbols = 0;      // symbol mapper's count (all carriers)
    int scale = 0;        // amplitude scale of the data symbols (register 72 >> 16)
    int source_bits = 0;  // transport block / payload bits, without CRC
    int crc_bits = 0;
    bool turbo = false;
    int code_blocks = 0;
    uint32_t seed = 0;             // scrambling seed of the data symbols
    uint32_t crc = 0;              // the CRC the chip computed over the payload
    std::vector<uint8_t> payload;  // source_bits / 8 bytes, as the CRC operation read them
    // Broadcast channel: the fields of the first payload word (most significant bit first:
    // hyperframe 2, frame 10, two MAC bits, transmit power 5 in dBm, MAC 13).
    int hyperframe = 0;
    int frame = 0;
    int tx_power = 0;

    bool malformed = false;
    std::string reason;
};

struct AirSlot {
    uint64_t index = 0;  // slots since the chip's timer started
    int frame = 0;       // on the chip's timer
    int subframe = 0;
    int slot = 0;
    bool has_sync = false;
    std::vector<uint32_t> sync;  // the 13 sync words
    bool sync_malformed = false;
    std::string sync_reason;
    std::vector<AirChannel> channels;  // in the order they were written

    const AirChannel* Broadcast() const { return First(AirChannelKind::kBroadcast); }
    const AirChannel* Control() const { return First(AirChannelKind::kControl); }
    std::vector<const AirChannel*> Shared() const;

private:
    const AirChannel* First(AirChannelKind kind) const;
};

// What a device sends to the gateway in one slot on one carrier: an item of the injecting half.
// Levels are in chip dB (10 log10 of the power mean at the chip's input; the MAC sees level +
// offset_rxp - rx_gain); frequency offsets are in the PHY's unit (2^24 is 20 kHz).
enum class AirRxKind : uint8_t {
    kBurst,       // an uplink shared-channel transmission
    kPreamble,    // a random-access preamble: candidate 0-48 and timing offset 0-2
    kAck,         // an ACK (ack 1) or NACK (ack 0) at position 0-3
    kSr,          // a scheduling request on shift 0-23 at position 0-1
    kCqi,         // a channel-quality report: value 0-63 and timing direction -1, 0, 1
    kNoiseFloor,  // the receiver's noise on the carrier (else the model's default)
};

struct AirRxItem {
    AirRxKind kind = AirRxKind::kBurst;
    int frame = 0;  // on the chip's timer
    int subframe = 0;
    int slot = 0;
    int carrier = 0;  // first carrier
    double level_db = 60.0;
    double snr_db = 20.0;
    int32_t foffset = 0;
    int gw_id = 0x25;  // the gateway addressed: seeds and roots follow from it
    // Burst: carriers, resource blocks, bits per symbol, scrambling seed, preamble length and the
    // transport block's bytes; crc_fail sends a block that does not decode.
    int num_carriers = 1;
    int first_rb = 0;
    int num_rb = 1;
    int bits_per_symbol = 2;
    uint32_t seed = 0;
    int size_pre = 8;
    std::vector<uint8_t> bytes;
    bool crc_fail = false;
    bool sps = false;  // sent in a semi-persistent slot, on no grant (the chip does not look)
    // Detections.
    int position = 0;   // ACK 0-3, SR and CQI 0-1
    int candidate = 0;  // preamble candidate, SR shift
    int timing = 0;     // preamble timing offset 0-2; CQI timing direction -1, 0, 1
    int lean = 0;       // CQI on time (timing 0) but leaning early (1) or late (-1)
    int ack = 0;
    int cqi = 0;
};

class AirPort {
public:
    static constexpr size_t kDefaultCapacity = 256;

    AirPort() = default;
    AirPort(const AirPort&) = delete;
    AirPort& operator=(const AirPort&) = delete;

    // Reader side.
    // Takes the oldest slot kept: false when none.
    bool PopSent(AirSlot* out);
    // Takes every slot kept, oldest first.
    std::vector<AirSlot> TakeSent();
    size_t Pending();
    uint64_t SentCount();               // slots sent since the last Clear
    uint64_t DroppedCount();            // of them, dropped unread because the port was full
    void SetCapacity(size_t capacity);  // at least 1; the oldest beyond it are dropped
    size_t Capacity();
    void Clear();  // kept slots and counters

    // Injecting side: what devices send. The items of a slot stay until they are read or until
    // more than `capacity` items wait (the oldest are dropped and counted unread).
    void Inject(AirRxItem item);
    size_t InjectedPending();
    uint64_t UnreadCount();  // items dropped or cleared without the chip reading them
    void ClearInjected();

    // Chip side.
    void PushSent(AirSlot&& slot);
    // The items of one slot (frame, subframe, slot), in the order injected; `read` marks them
    // read (the chip used them).
    std::vector<AirRxItem> ItemsOf(int frame, int subframe, int slot);
    void MarkRead(int frame, int subframe, int slot);
    // Slots that passed while the chip was not asked, beyond what the port holds: sent and
    // dropped unread.
    void CountUnsent(uint64_t slots);
    // Run (without the port's lock) before every read: the chip sends the slots that ended.
    void SetCatchUp(std::function<void()> catch_up);

private:
    void CatchUp();
    void TrimLocked();

    std::mutex lock_;
    std::function<void()> catch_up_;
    std::deque<AirSlot> sent_;
    size_t capacity_ = kDefaultCapacity;
    uint64_t sent_count_ = 0;
    uint64_t dropped_ = 0;
    struct Injected {
        AirRxItem item;
        bool read = false;
    };
    std::deque<Injected> injected_;
    uint64_t unread_ = 0;
};
