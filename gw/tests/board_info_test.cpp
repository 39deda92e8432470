/*
 * Checks how a serial number is decoded into the board's globals and g_hardware_info, how
 * read_board_info ends the process on a serial it cannot use, and what show_board_info prints. The
 * decoding cases run from one table, and the globals are reset before each of them, because they
 * outlive a test.
 */
#include "board_info.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

#include "test_param_name.h"

namespace {

struct SerialCase {
    const char* serial;  // nullptr: unset
    int err;
    // What the globals hold afterwards; -1 or BOARD_UNKNOWN means that no value was accepted for
    // the field.
    int kind, band, pa, version;
};
// googletest finds this by its name and prints a failing case as serial and result instead of raw
// bytes.
void PrintTo(const SerialCase& c, std::ostream* os) {
    *os << ::testing::PrintToString(c.serial) << " -> " << c.err;
}

class BoardSerial : public ::testing::TestWithParam<SerialCase> {
protected:
    void SetUp() override {
        g_product_name = BOARD_UNKNOWN;
        // No accepted field decodes to -1, so one that was never stored shows.
        g_rf_band = g_rf_pa = g_hw_version = -1;
    }
};

TEST_P(BoardSerial, Decode) {
    const SerialCase& c = GetParam();
    EXPECT_EQ(decode_board_serial(c.serial), c.err);
    EXPECT_EQ(g_product_name, c.kind);
    EXPECT_EQ(g_rf_band, c.band);
    EXPECT_EQ(g_rf_pa, c.pa);
    EXPECT_EQ(g_hw_version, c.version);
    // The record is filled even when the serial is refused, so these hold for each case, a null
    // serial included.
    EXPECT_EQ(g_hardware_info.magic, 0xF1F2F3F4u);
    EXPECT_EQ(g_hardware_info.rsvd, 0u);
    EXPECT_EQ(std::string(g_hardware_info.serial),
              c.serial ? std::string(c.serial).substr(0, BOARD_SN_MAX_LEN) : std::string());
}

// In "KSTC2507" T gives the kind, C the band 940, "25" the amplifier value 1 and "07" version 7.
INSTANTIATE_TEST_SUITE_P(
    Cases, BoardSerial,
    ::testing::Values(SerialCase{"KSGA2012", 0, BOARD_GATEWAY, 380, 0, 12},
                      SerialCase{"KSTC2507", 0, BOARD_TESTDEVICE, 940, 1, 7},
                      SerialCase{"KSDB2099", 0, BOARD_DEVICE, 917, 0, 99},
                      SerialCase{"KSMA2501", 0, BOARD_MODULE, 380, 1, 1},
                      // a failing field leaves the accepted ones stored
                      SerialCase{"KSXA2012", 77, BOARD_UNKNOWN, 380, 0, 12},
                      // the band's 82 is overwritten by the amplifier's 87
                      SerialCase{"KSGZ3012", 87, BOARD_GATEWAY, -1, -1, 12},
                      SerialCase{"KSGZ2012", 82, BOARD_GATEWAY, -1, 0, 12},
                      SerialCase{"XXGA2012", 95, BOARD_UNKNOWN, -1, -1, -1},
                      SerialCase{"", 95, BOARD_UNKNOWN, -1, -1, -1},
                      SerialCase{nullptr, 51, BOARD_UNKNOWN, -1, -1, -1},
                      // short serials never read past their end
                      SerialCase{"KS", 87, BOARD_UNKNOWN, -1, -1, -1},
                      SerialCase{"KSGA2", 87, BOARD_GATEWAY, 380, -1, -1},
                      // the hardware version is two digits that end the serial
                      SerialCase{"KSGA201", 86, BOARD_GATEWAY, 380, 0, -1},
                      SerialCase{"KSGA20", 86, BOARD_GATEWAY, 380, 0, -1},
                      SerialCase{"KSGA201x", 86, BOARD_GATEWAY, 380, 0, -1},
                      SerialCase{"KSGA2012junk", 86, BOARD_GATEWAY, 380, 0, 12},
                      SerialCase{"KSTC2507xyz", 86, BOARD_TESTDEVICE, 940, 1, 7}),
    [](const ::testing::TestParamInfo<SerialCase>& info) {
        const char* s = info.param.serial;
        return test_param_name(info.index, s == nullptr ? "unset" : *s == 0 ? "empty" : s);
    });

TEST(BoardSerialCopy, LongSerialIsCutAndRefused) {
    // The 108 characters begin with a serial that decodes without error; the record keeps 63 of
    // them.
    std::string longsn = "KSGA2012" + std::string(100, 'z');
    EXPECT_EQ(decode_board_serial(longsn.c_str()), BOARD_SN_VERSION);
    EXPECT_EQ(std::string(g_hardware_info.serial), longsn.substr(0, 63));
}

// A start that fails ends with 1: the status of a stop ("quit") is 0.
TEST(BoardInfo, FailureEndsWithOneAfterTheBoardInformation) {
    // EXPECT_EXIT runs its statement in a child process, which inherits the environment set here,
    // so the test goes on after each exit.
    setenv("TOLMEX_SN", "KSXA2012", 1);
    EXPECT_EXIT(read_board_info(), ::testing::ExitedWithCode(1), "");
    setenv("TOLMEX_SN", "", 1);
    EXPECT_EXIT(read_board_info(), ::testing::ExitedWithCode(1), "");
    setenv("TOLMEX_SN", "KSGA20", 1);
    EXPECT_EXIT(read_board_info(), ::testing::ExitedWithCode(1), "");
    unsetenv("TOLMEX_SN");
    EXPECT_EXIT(read_board_info(), ::testing::ExitedWithCode(1), "");
}

TEST(BoardInfo, ShowPrintsTheRecord) {
    decode_board_serial("KSGA2512");
    // Capture starts after the decoding, so only the report is compared; "25" in the serial is
    // what shows as External.
    testing::internal::CaptureStdout();
    show_board_info();
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "\n======== Show Board Info ========\n"
              "=         SN = KSGA2512\n"
              "= Board Name = Gateway\n"
              "=    Version = 12\n"
              "=    RF_BAND = 380\n"
              "=      RF_PA = External\n"
              "=================================\n");
}

}  // namespace
