// The air between the chip model and the simulated devices: every slot the chip sent is heard
// by every device, and what they send goes into the port's injecting half as the radio would
// deliver it. Two bursts on one carrier and overlapping blocks of one slot garble each other:
// both arrive as blocks that do not decode. Preambles on one shift add up to one detection.
// Radio faults, drawn from a seeded generator in the order devices hear and send (the same seed
// gives the same faults): a device misses a slot, a preamble or an ACK/NACK is lost, a burst
// arrives spoiled, a device's SPS slot is lost whole.
#pragma once

#include <stdint.h>

#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "air_device.h"
#include "air_port.h"
#include "air_random.h"

struct AirFaults {
    uint32_t seed = 1;
    int dl_miss_pct = 0;        // a device does not hear a slot at all
    int preamble_loss_pct = 0;  // a preamble is not detected
    int ack_loss_pct = 0;       // an ACK or NACK is not detected
    int ul_spoil_pct = 0;       // a burst arrives as a block that does not decode
    // Burst loss, per device and direction: a device's slot missed (dl_miss_pct) starts a run
    // of burst_slots missed slots; with ul_burst_pct a slot starts a run of burst_slots in
    // which every burst the device sends arrives spoiled.
    int burst_slots = 1;
    int ul_burst_pct = 0;
    // A downlink block a device hears arrives spoiled (the device NACKs its PDU), and a NACK is
    // heard as an ACK (the gateway takes the PDU as delivered: its RLC PDUs are lost).
    int dl_block_loss_pct = 0;
    int nack_as_ack_pct = 0;
    // A slot in which a device sends SPS transmissions loses all of them (the gateway receives
    // none), drawn once per device and slot.
    int sps_slot_loss_pct = 0;
};

class AirMedium {
public:
    explicit AirMedium(AirPort& port) : port_(port) {}
    AirMedium(const AirMedium&) = delete;
    AirMedium& operator=(const AirMedium&) = delete;

    AirDevice& Add(const AirDeviceSettings& settings);
    // Takes the device off the air, with what the air kept of its losses: false when it is not
    // one of the air's.
    bool Remove(const AirDevice* device);
    std::vector<std::unique_ptr<AirDevice>>& Devices() { return devices_; }

    // Takes every slot the chip sent, lets each device hear it and delivers what they answer:
    // the number of slots served.
    int Serve();
    void SetFaults(const AirFaults& faults);

    uint64_t SlotsHeard() const { return slots_; }
    uint64_t Collisions() const { return collisions_; }
    // What the faults took: slots missed by a device, preambles and ACK/NACKs lost, bursts
    // spoiled.
    uint64_t SlotsMissed() const { return missed_; }
    uint64_t PreamblesLost() const { return preambles_lost_; }
    uint64_t AcksLost() const { return acks_lost_; }
    uint64_t BurstsSpoiled() const { return spoiled_; }
    uint64_t BlocksLost() const { return blocks_lost_; }
    uint64_t NacksAsAcks() const { return nacks_as_acks_; }
    // By device (in the order added): slots it missed, and slots whose bursts arrived spoiled.
    uint64_t SlotsMissedBy(size_t device) const;
    uint64_t UplinkSlotsLostBy(size_t device) const;
    // By device: SPS slots the SPS-slot loss dropped, and every slot in which an SPS
    // transmission of it did not arrive whole (dropped, spoiled or garbled), in order.
    uint64_t SpsSlotsDroppedBy(size_t device) const;
    const std::vector<AirSlotAt>& SpsSlotsLostBy(size_t device) const;
    uint64_t SpsSlotsDropped() const { return sps_dropped_; }
    // In place of the seeded loss, the device's SPS slots for which lose holds are dropped,
    // and no others (null: the seeded loss again).
    void ScriptSpsLoss(size_t device, std::function<bool(const AirSlotAt&)> lose);

private:
    // Per device: what is left of its current runs of loss, and its counts.
    struct Loss {
        int dl_left = 0;
        int ul_left = 0;
        uint64_t dl_missed = 0;
        uint64_t ul_lost = 0;
        uint64_t sps_dropped = 0;
        std::vector<AirSlotAt> sps_lost;
        std::function<bool(const AirSlotAt&)> sps_script;
    };
    // Whether the next slot of a run (or a new run drawn at pct) takes it.
    bool InRun(int* left, int pct);
    // The SPS-slot loss of the device's items from `from` on.
    void DropSps(size_t device, size_t from, std::vector<AirRxItem>* items);
    void RecordSpsLoss(size_t device, const AirRxItem& item);
    // items: what devices sent, spoiled[k] set for those of a device in an uplink loss run,
    // owner[k] the device that sent it.
    void Deliver(std::vector<AirRxItem>& items, const std::vector<bool>& spoiled,
                 const std::vector<size_t>& owner);

    AirPort& port_;
    std::vector<std::unique_ptr<AirDevice>> devices_;
    uint64_t slots_ = 0;
    uint64_t collisions_ = 0;
    AirFaults faults_;
    AirRandom rng_{1};
    uint64_t missed_ = 0;
    uint64_t preambles_lost_ = 0;
    uint64_t acks_lost_ = 0;
    uint64_t spoiled_ = 0;
    uint64_t blocks_lost_ = 0;
    uint64_t nacks_as_acks_ = 0;
    uint64_t sps_dropped_ = 0;
    // By device, whichever place the vector of devices gives it (a device replaced there, as
    // the soak does, starts with counts of its own).
    std::map<const AirDevice*, Loss> loss_;
    Loss* LossOf(size_t device);
    const Loss* LossOf(size_t device) const;
};
