// The refusals of strangers' datagrams: said once per sender, then counted, with a summary of
// the count now and then.
#include <gtest/gtest.h>

#include "ddc_refusals.h"

namespace {

TEST(DdcRefusals, EachSenderIsSaidOnceThenCountedAndSummedUpNowAndThen) {
    DdcRefusals r;
    uint32_t unsaid = 0;
    // Two ports of one address, alternating: each said once.
    EXPECT_EQ(r.Refuse(1, 100, 0, &unsaid), DdcRefusals::SAY_SENDER);
    EXPECT_EQ(r.Refuse(1, 101, 0, &unsaid), DdcRefusals::SAY_SENDER);
    for (uint32_t i = 0; i < 20000; i++)
        EXPECT_EQ(r.Refuse(1, static_cast<uint16_t>(100 + i % 2), i / 4, &unsaid),
                  DdcRefusals::SAY_NOTHING)
            << i;
    // The summary falls due 10 s after the first refusal it counts, with its count.
    EXPECT_EQ(r.Refuse(1, 100, 10000, &unsaid), DdcRefusals::SAY_SUMMARY);
    EXPECT_EQ(unsaid, 20001u);
    EXPECT_EQ(r.Refuse(1, 101, 10001, &unsaid), DdcRefusals::SAY_NOTHING);
    EXPECT_EQ(r.Refuse(1, 101, 19999, &unsaid), DdcRefusals::SAY_NOTHING);
    EXPECT_EQ(r.Refuse(1, 100, 20001, &unsaid), DdcRefusals::SAY_SUMMARY);
    EXPECT_EQ(unsaid, 3u);
    EXPECT_EQ(r.total(), 20006u);
}

// A burst that ends is summed up once its summary's time has come, with no refusal after it;
// nothing is due before that, nor when nothing was counted.
TEST(DdcRefusals, ABurstThatEndsIsSummedUpOnceItsTimeHasCome) {
    DdcRefusals r;
    uint32_t unsaid = 0;
    EXPECT_FALSE(r.Due(50000, &unsaid));
    EXPECT_EQ(r.Refuse(1, 100, 1000, &unsaid), DdcRefusals::SAY_SENDER);
    EXPECT_FALSE(r.Due(20000, &unsaid));
    for (uint32_t t = 1000; t < 1005; t++)
        EXPECT_EQ(r.Refuse(1, 100, t, &unsaid), DdcRefusals::SAY_NOTHING);
    unsaid = 0;
    EXPECT_FALSE(r.Due(10999, &unsaid));
    EXPECT_TRUE(r.Due(11000, &unsaid));
    EXPECT_EQ(unsaid, 5u);
    // Said once: the count starts afresh.
    EXPECT_FALSE(r.Due(30000, &unsaid));
    EXPECT_EQ(r.Refuse(1, 100, 30000, &unsaid), DdcRefusals::SAY_NOTHING);
    EXPECT_TRUE(r.Due(40000, &unsaid));
    EXPECT_EQ(unsaid, 1u);
    EXPECT_EQ(r.total(), 7u);
}

TEST(DdcRefusals, SendersBeyondTheNamedOnesAreOnlyCounted) {
    DdcRefusals r;
    uint32_t unsaid = 0;
    int said = 0;
    for (uint32_t port = 1; port <= 60000; port++)
        said += r.Refuse(7, static_cast<uint16_t>(port), 0, &unsaid) == DdcRefusals::SAY_SENDER;
    EXPECT_EQ(said, DdcRefusals::kSenders);
    EXPECT_EQ(r.said(), DdcRefusals::kSenders);
    // The clock wraps after 49 days: the period is still measured right.
    DdcRefusals w;
    EXPECT_EQ(w.Refuse(7, 1, 0xFFFFFF00u, &unsaid), DdcRefusals::SAY_SENDER);
    EXPECT_EQ(w.Refuse(7, 1, 0xFFFFFF00u, &unsaid), DdcRefusals::SAY_NOTHING);
    EXPECT_EQ(w.Refuse(7, 1, 100, &unsaid), DdcRefusals::SAY_NOTHING);
    EXPECT_EQ(w.Refuse(7, 1, 10000, &unsaid), DdcRefusals::SAY_SUMMARY);
    EXPECT_EQ(unsaid, 3u);
}

}  // namespace
