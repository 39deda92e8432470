// DdcDatagramAnswers: what one received datagram may bring back to its source. DDC answers a
// service registration, a device-information request and a service echo at the request's
// source address, and a datagram may hold many frames: each of these commands is answered once
// a datagram (and so once a sender, the datagram's one source), its repeats in the same
// datagram are dropped and counted. One datagram thus brings back at most one service-
// registration response (8,215 bytes at 1,024 devices), one device-information response and
// one service echo response.
#pragma once

#include <stdint.h>
#include <string.h>

#include "ddc_frame.h"

class DdcDatagramAnswers {
public:
    // A new datagram: nothing answered yet.
    void Start() {
        memset(seen_, 0, sizeof(seen_));
        dropped_ = 0;
    }
    // Whether a frame of cmd may be handed on: true for a command not answered at the source,
    // and for the first frame of one that is; false (and counted) for its repeats.
    bool Take(uint8_t cmd) {
        if (!AnsweredAtSource(cmd))
            return true;
        const uint32_t bit = 1u << (cmd % 32);
        if ((seen_[cmd / 32] & bit) != 0) {
            dropped_++;
            return false;
        }
        seen_[cmd / 32] |= bit;
        return true;
    }
    // The repeats dropped in this datagram.
    uint32_t dropped() const { return dropped_; }
    static bool AnsweredAtSource(uint8_t cmd) {
        return cmd == GWAPP_SVC_REG_REQ || cmd == GWAPP_DEVICE_INFO_REQ ||
               cmd == GWAPP_SVC_ECHO_REQ;
    }

private:
    uint32_t seen_[8] = {};
    uint32_t dropped_ = 0;
};
