// The AM data SDUs the devices send for DDC on their data bearers, against the data indications
// DDC logs. A connection (a device on its C-RNTI, from its first SDU on) numbers its SDUs from
// 0, and the k-th has the payload length PayloadLength(k), a cycle of kLengths lengths: the
// lengths DDC logs for the C-RNTI, in order, must be the lengths sent, each once. An SDU that
// arrives after a later one of its connection, or not at all, did not reach DDC in order; one
// whose length is not among those awaited is unexpected (a repeat, or data nobody sent).
//
// A connection the gateway released keeps what DDC logs for its C-RNTI until a new connection
// on the same C-RNTI sends its first SDU; what it sent and DDC did not take is lost by the
// release, counted apart from what was lost while the device stayed connected.
#pragma once

#include <stdint.h>

#include <deque>
#include <map>
#include <string>

class SoakAm {
public:
    static constexpr int kLengths = 32;
    // DDC's header before the payload.
    static constexpr int kHeaderLength = 2;
    // DDC's bearer id of the data the soak sends (its meters' readings come on bearers of
    // their own).
    static constexpr int kDataEbId = 1;

    static uint16_t PayloadLength(uint64_t k) {
        return static_cast<uint16_t>(24 + 3 * static_cast<int>(k % kLengths));
    }

    // An SDU is sent on the connection of rnti: its number there (the connection starts with
    // it when rnti has none, or only a released one).
    uint64_t Sent(uint16_t rnti);
    // DDC took an SDU of sdu_len bytes (its header included) from rnti.
    void Reached(uint16_t rnti, int sdu_len);
    // The gateway released the connection of rnti.
    void Released(uint16_t rnti);
    // A line of the gateway's log: true when it was DDC's data indication of the data bearer
    // (and was counted).
    bool Line(const std::string& line);

    // Whether no connection the gateway kept awaits an SDU (each reached DDC, or a later one
    // did first).
    bool AllReached() const;

    uint64_t SdusSent() const;
    uint64_t SdusReached() const;
    // Sent on connections that stayed, and taken by DDC in order of those.
    uint64_t SentStayed() const;
    uint64_t ReachedStayed() const;
    uint64_t LostConnected() const { return SentStayed() - ReachedStayed(); }
    // Sent on connections the gateway released, and not taken by DDC in order.
    uint64_t LostByRelease() const;
    // Taken by DDC after a later SDU of their connection (so counted lost), and data
    // indications that match no SDU awaited.
    uint64_t OutOfOrder() const { return out_of_order_; }
    uint64_t Unexpected() const { return unexpected_; }
    uint64_t Releases() const { return releases_; }

private:
    struct Connection {
        uint64_t sent = 0;
        uint64_t reached = 0;
        bool released = false;
        // The payload lengths sent and not yet taken, oldest first.
        std::deque<uint16_t> awaited;
    };

    std::map<uint16_t, Connection> connections_;
    // Of the released connections a new one replaced.
    uint64_t released_sent_ = 0;
    uint64_t released_reached_ = 0;
    uint64_t out_of_order_ = 0;
    uint64_t unexpected_ = 0;
    uint64_t releases_ = 0;
};
