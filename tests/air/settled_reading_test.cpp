// The reading a road's memory and pool reports settle on over a few frames at rest.
#include "settled_reading.h"

#include <gtest/gtest.h>

namespace {

using Reading = std::vector<uint32_t>;

// Ten readings of steady, the fifth of them dip.
std::vector<Reading> steady_with_dip(const Reading& steady, const Reading& dip) {
    std::vector<Reading> r(10, steady);
    r[4] = dip;
    return r;
}

}  // namespace

// A block a thread gives up for a moment (the socket thread's receive block between a datagram
// and its next wait) makes a reading the stack at rest never gets back to: the reading seen most
// often is the settled one, not the one with the least in use.
TEST(SettledReading, IsTheReadingSeenMostOftenNotAMomentsDip) {
    struct Case {
        const char* what;
        std::vector<Reading> readings;
        bool counts_free;
        Reading settled;
    };
    const Case cases[] = {
        {"memory report, one dip", steady_with_dip({3, 3152}, {3, 332}), false, {3, 3152}},
        {"pool report, one block more free",
         steady_with_dip({100, 50}, {100, 51}),
         true,
         {100, 50}},
        {"equally often: the least held",
         {{3, 3152}, {3, 3000}, {3, 3152}, {3, 3000}},
         false,
         {3, 3000}},
        {"equally often: the most free", {{100, 50}, {100, 51}}, true, {100, 51}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(settled_reading(c.readings, c.counts_free), c.settled) << c.what;
}
