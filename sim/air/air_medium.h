// The air between the chip model and the simulated devices: every slot the chip sent is heard
// by every device, and what they send goes into the port's injecting half as the radio would
// deliver it. Two bursts on one carrier and overlapping blocks of one slot garble each other:
// both arrive as blocks that do not decode. Preambles on one shift add up to one detection.
// Radio faults, drawn from a seeded generator in the order devices hear and send (the same seed
// gives the same faults): a device misses a slot, a preamble or an ACK/NACK is lost, a burst
// arrives spoiled.
#pragma once

#include <stdint.h>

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
};

class AirMedium {
public:
    explicit AirMedium(AirPort& port) : port_(port) {}
    AirMedium(const AirMedium&) = delete;
    AirMedium& operator=(const AirMedium&) = delete;

    AirDevice& Add(const AirDeviceSettings& settings);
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

private:
    void Deliver(std::vector<AirRxItem>& items);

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
};
