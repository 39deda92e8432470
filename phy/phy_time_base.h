// The radio time base: interval-event detection on the chip's receive timer and the PHY main
// step that serves each event (receive processing, the MAC's slot indication, transmit
// preparation, in this order, under the PHY mutex).
#pragma once

#include <stdint.h>

#include "phy_board.h"
#include "radio_time.h"

// Where the time base hands its tick and its slot indication. The default does nothing;
// the PHY task installs the real one (middleware timer, MAC).
class PhyLoopHooks {
public:
    virtual ~PhyLoopHooks() = default;
    // One give of the timer service's semaphore: the 50 ms tick.
    virtual void give_tick() {}
    virtual void slot_ind(uint8_t hf, uint16_t frame, uint8_t subframe, uint8_t slot, uint8_t sel) {
        (void)hf;
        (void)frame;
        (void)subframe;
        (void)slot;
        (void)sel;
    }
};

PhyLoopHooks& phy_loop_hooks();
void phy_set_loop_hooks(PhyLoopHooks* hooks);  // nullptr: the default again

// Interval-event detection on one timer value.
void check_slot_int(TIMING rxtime);
// The PHY loop's first poll lands anywhere in a slot: when interval 0's window has already
// passed, interval 1 is the first one expected, so no interval is reported lost that nobody
// was waiting for.
void expect_first_interval(const TIMING& rxtime);
// One PHY step: reads the chip timer, detects and serves an interval event.
void MainLoop();
// MainLoop on a given timer value (the step after the timer read).
void main_loop_step(const TIMING& rxtime);
// The part of the step under the PHY mutex (the caller holds it): serves the interval event
// waiting when the PHY is still started.
void serve_interval_event();

int qphy_msr_adc_output(TIMING& t);

// The positions an interval event at `cur` receives and prepares.
RadioTime rx_position(const RadioTime& cur);
RadioTime tx_position(const RadioTime& cur);

// The current position of the time base.
RadioTime current_radio_time();
