// How long the soak waits for its devices, and how many of them the gateway can take in.
//
// A frame is a second of the host's clock. All coming at once, the devices' random access
// collides most of the time until the crowd thins: 100 devices take about 40 frames to attach
// and register, 1,001 about 2,100 (the capacity road's figures, without faults). The soak waits
// half as long again, 150 + 3 frames a device, and never less than 300 s.
#pragma once

#include "mac_types.h"

// RNTIs run from 1 to MAC_MAX_RNTI, the cell's own id never handed out.
constexpr int kSoakRntis = MAC_MAX_RNTI - 1;

constexpr int soak_attach_seconds(int devices) {
    const int frames = 150 + 3 * devices;
    return frames > 300 ? frames : 300;
}

// Releasing every device from the console: a quarter of a second a device more than 120 s.
constexpr int soak_release_seconds(int devices) {
    return 120 + devices / 4;
}

// The seconds between two data SDUs of a device: 2, or more with many devices. The metering
// cell carried about 90 SDUs a second to DDC with 1,000 devices connected (and fell behind
// the 500 a second they sent every 2 s): 50 a second of all the devices together at most.
constexpr int soak_send_seconds(int devices) {
    return devices / 50 > 2 ? devices / 50 : 2;
}

// The devices that can be connected at once: those past the RNTIs find none left.
constexpr int soak_admitted(int devices) {
    return devices < kSoakRntis ? devices : kSoakRntis;
}
