// The air between the chip model and the simulated devices: every slot the chip sent is heard
// by every device, and what they send goes into the port's injecting half as the radio would
// deliver it. Two bursts on one carrier and overlapping blocks of one slot garble each other:
// both arrive as blocks that do not decode. Preambles on one shift add up to one detection.
#pragma once

#include <stdint.h>

#include <memory>
#include <vector>

#include "air_device.h"
#include "air_port.h"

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

    uint64_t SlotsHeard() const { return slots_; }
    uint64_t Collisions() const { return collisions_; }

private:
    void Deliver(std::vector<AirRxItem>& items);

    AirPort& port_;
    std::vector<std::unique_ptr<AirDevice>> devices_;
    uint64_t slots_ = 0;
    uint64_t collisions_ = 0;
};
