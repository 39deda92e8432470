// What an end of a link says of the datagrams it refuses to strangers: the first refusal of
// each kind of each sender (address and port) is said with a line, later ones are counted, and
// the count goes out in a summary line now and then. So a stranger who sends without end, from as
// many ports as he likes, makes a bounded number of lines; a burst that ends is summed up once the
// summary's time has come, without waiting for a refusal after it. State only, no I/O: the end
// writes the lines it is told to. Used by one thread (the end's receiving thread).
#pragma once

#include <stdint.h>
#include <time.h>

class DdcRefusals {
public:
    static constexpr int kSenders = 32;            // refusals said by name; later ones counted
    static constexpr uint32_t kSummaryMs = 10000;  // least time between two summary lines

    enum Say : uint8_t {
        SAY_SENDER,   // the first refusal of this sender: the end says who and why
        SAY_NOTHING,  // counted
        SAY_SUMMARY,  // counted, and the count of refusals said by no line is due
    };

    // One refused datagram of ip:port at now_ms (a monotonic clock in milliseconds); what is
    // the end's own code of the kind of refusal (a bad frame, an unknown command, ...), each
    // kind of a sender said once. With SAY_SUMMARY, *unsaid holds the refusals counted without
    // a line since the last summary (this one included), and the count starts afresh.
    Say Refuse(uint32_t ip, uint16_t port, uint32_t now_ms, uint32_t* unsaid, uint8_t what = 0) {
        total_++;
        for (int i = 0; i < said_; i++) {
            if (ip_[i] == ip && port_[i] == port && what_[i] == what)
                return Count(now_ms, unsaid);
        }
        if (said_ < kSenders) {
            ip_[said_] = ip;
            port_[said_] = port;
            what_[said_] = what;
            said_++;
            return SAY_SENDER;
        }
        return Count(now_ms, unsaid);
    }

    // The same at the monotonic clock's now: true when the caller says this refusal with its own
    // line; otherwise counted, and *summary holds the count for a summary line when one is due
    // (else 0).
    bool ShouldSay(uint32_t ip, uint16_t port, uint8_t what, uint32_t* summary) {
        *summary = 0;
        uint32_t unsaid = 0;
        switch (Refuse(ip, port, clock_(), &unsaid, what)) {
            case SAY_SENDER:
                return true;
            case SAY_SUMMARY:
                *summary = unsaid;
                return false;
            case SAY_NOTHING:
                break;
        }
        return false;
    }

    // The summary of refusals counted without a line, once its time has come even when no
    // refusal followed them (the end asks now and then, and after every datagram): true with
    // *unsaid set, and the count starts afresh; false while none is due.
    bool Due(uint32_t now_ms, uint32_t* unsaid) {
        if (unsaid_ == 0 || now_ms - last_ms_ < kSummaryMs)
            return false;
        *unsaid = unsaid_;
        unsaid_ = 0;
        last_ms_ = now_ms;
        return true;
    }
    bool Due(uint32_t* unsaid) { return Due(clock_(), unsaid); }

    // The clock of ShouldSay and Due (NowMs unless a test gives its own).
    void SetClock(uint32_t (*clock)()) { clock_ = clock != nullptr ? clock : &NowMs; }

    // Refusals since the start, said or not.
    uint64_t total() const { return total_; }
    // Refusals said by name so far (one per sender and kind).
    int said() const { return said_; }

    static uint32_t NowMs() {
        timespec t;
        clock_gettime(CLOCK_MONOTONIC, &t);
        return static_cast<uint32_t>(t.tv_sec * 1000u + t.tv_nsec / 1000000);
    }

private:
    Say Count(uint32_t now_ms, uint32_t* unsaid) {
        if (unsaid_++ == 0) {
            last_ms_ = now_ms;  // the period of a summary begins with its first refusal
            return SAY_NOTHING;
        }
        if (now_ms - last_ms_ < kSummaryMs)
            return SAY_NOTHING;
        *unsaid = unsaid_;
        unsaid_ = 0;
        last_ms_ = now_ms;
        return SAY_SUMMARY;
    }

    uint32_t ip_[kSenders] = {};
    uint16_t port_[kSenders] = {};
    uint8_t what_[kSenders] = {};
    int said_ = 0;
    uint32_t unsaid_ = 0;
    uint32_t last_ms_ = 0;
    uint64_t total_ = 0;
    uint32_t (*clock_)() = &NowMs;
};
