// The air roads' main: kesagw's threads run to the end of the process, so it ends as kesagw
// does, without running the static destructors the threads still rely on.
#include <gtest/gtest.h>

#include "gw_exit.h"

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    gw_exit(RUN_ALL_TESTS());
}
