/*
 * Checks how GatewaySystemDB turns a key=value text file into members, derives the SPS layout from
 * them, validates the result and writes it back out. Most tests follow one path: WriteConf puts
 * text in a scratch directory, ReadConf parses it while capturing the output, and the members or
 * CheckOutput are then compared. Read does not stop at a bad value: it remembers the refusal, and
 * Check reports it later, so Read has to come first. The parameterized suites hold one file text
 * per case along with the expected members or message.
 */
#include "gateway_system_db.h"

#include <dirent.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "test_param_name.h"

namespace {

// A scratch directory with a config/ directory in it, removed afterwards.
class SystemConfTest : public ::testing::Test {
protected:
    // mkdtemp rewrites the template in place, so it needs a writable array. path_ is only a name
    // at this point: a test that does not call WriteConf starts with config/ empty and no
    // system.conf.
    void SetUp() override {
        char tmpl[] = "/tmp/sysdb_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        std::filesystem::create_directories(dir_ + "/config");
        path_ = dir_ + "/config/system.conf";
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    // The temporary stream is destroyed at the end of the statement, which flushes and closes the
    // file before a following Read opens it. Earlier content is truncated.
    void WriteConf(const std::string& text) { std::ofstream(path_) << text; }
    // Reads the file into a fresh configuration; returns what was printed.
    std::string ReadConf(GatewaySystemDB& db) {
        testing::internal::CaptureStdout();
        db.Read(path_.c_str());
        fflush(stdout);
        return testing::internal::GetCapturedStdout();
    }
    std::vector<std::string> ListConfig() {
        std::vector<std::string> names;
        DIR* d = opendir((dir_ + "/config").c_str());
        while (dirent* e = readdir(d)) {
            // Skips "." and "..", which readdir also returns, so that the size of the list is the
            // number of files.
            if (e->d_name[0] != '.')
                names.push_back(e->d_name);
        }
        closedir(d);
        return names;
    }

    std::string dir_;
    std::string path_;
};

std::string CheckOutput(const GatewaySystemDB& db, int* rc) {
    // One call to Check yields both results: the text is returned and the return code goes out
    // through rc.
    testing::internal::CaptureStdout();
    *rc = db.Check();
    fflush(stdout);
    return testing::internal::GetCapturedStdout();
}

TEST_F(SystemConfTest, DefaultsWhenFileMissing) {
    // No file is written, so the values below are what Read leaves when it cannot open its file,
    // derived members included, not just what the constructor sets.
    GatewaySystemDB db;
    std::string out = ReadConf(db);
    EXPECT_NE(out.find(path_ + " open err"), std::string::npos) << out;
    EXPECT_EQ(db.m_cell_id, 0x64);
    EXPECT_EQ(db.m_ch_index, 10);
    EXPECT_EQ(db.m_num_ch, 1);
    EXPECT_EQ(db.m_num_fr, 900);
    EXPECT_EQ(db.m_num_sf, 10);
    EXPECT_EQ(db.m_rf_band, 380);
    EXPECT_EQ(db.m_rx_pwr, -80);
    EXPECT_EQ(db.m_op_mode, 1);
    EXPECT_EQ(db.m_max_tier_depth, 8);
    EXPECT_EQ(db.m_service_mode, 1);
    EXPECT_EQ(db.m_pre_init_target_pwr, 6);
    EXPECT_EQ(db.m_pre_trans_max, 7);
    EXPECT_EQ(db.m_tx_pwr, 20);
    EXPECT_EQ(db.m_size_pre, 10);
    EXPECT_EQ(db.m_relay_tx_pwr, 20);
    EXPECT_EQ(db.m_txp_offset, -37);
    EXPECT_EQ(db.m_rxp_offset, -74);
    EXPECT_EQ(db.m_duplex_mode, _RM__FULL_DUPLEX);
    EXPECT_EQ(db.m_rx_pwr_max, -70);
    EXPECT_EQ(db.m_rx_pwr_min, -100);
    // Service mode 1 removes the relay subframes: both SPS regions empty.
    EXPECT_EQ(db.m_num_sf_relay, 0);
    EXPECT_EQ(db.m_num_sf_relay_sps, 0);
    // The offsets are the subframe count less the relay counts. With both relay counts zeroed, 10
    // - 0 = 10 for each, one past the last subframe, 9.
    EXPECT_EQ(db.m_main_sps_offset, 10);
    EXPECT_EQ(db.m_relay_sps_offset, 10);
    EXPECT_EQ(db.m_num_sf_main_sps, 0);
    int rc = 0;
    CheckOutput(db, &rc);
    EXPECT_EQ(rc, 0);
}

// Every member of two configurations is equal.
void ExpectSame(const GatewaySystemDB& a, const GatewaySystemDB& b) {
// The member's name is turned into text for the failure message, and EXPECT lets the remaining
// members be compared after a mismatch. A member added to the class has to be added to this list
// by hand, or a difference in it goes unnoticed.
#define SAME(m) EXPECT_EQ(a.m, b.m) << #m
    SAME(m_cell_id);
    SAME(m_ch_index);
    SAME(m_num_ch);
    SAME(m_num_fr);
    SAME(m_num_sf);
    SAME(m_num_sf_relay);
    SAME(m_num_sf_relay_sps);
    SAME(m_rf_band);
    SAME(m_rx_pwr);
    SAME(m_op_mode);
    SAME(m_max_tier_depth);
    SAME(m_service_mode);
    SAME(m_pre_init_target_pwr);
    SAME(m_pre_trans_max);
    SAME(m_tx_pwr);
    SAME(m_size_pre);
    SAME(m_relay_tx_pwr);
    SAME(m_txp_offset);
    SAME(m_rxp_offset);
    SAME(m_duplex_mode);
    SAME(m_rx_pwr_max);
    SAME(m_rx_pwr_min);
    SAME(m_main_sps_offset);
    SAME(m_relay_sps_offset);
    SAME(m_num_sf_main_sps);
#undef SAME
}

#ifdef KESA_DEFAULT_CONFIG_DIR
// Built only when the build defines KESA_DEFAULT_CONFIG_DIR. It ties the shipped file to the
// defaults in the code: changing a default in one place and not in the other fails here.
TEST(DefaultSystemConf, HoldsEveryKeyWithItsDefault) {
    const std::string path = std::string(KESA_DEFAULT_CONFIG_DIR) + "/system.conf";
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    for (const char* key :
         {"cell_id=", "rf_band=", "ch_index=", "num_ch=", "num_fr=", "num_sf=", "num_sf_relay=",
          "num_sf_relay_sps=", "rx_pwr=", "relay_tx_power=", "op_mode=", "max_tier_depth=",
          "service_mode=", "duplex_mode=", "pre_init_target_pwr=", "pre_trans_max=", "tx_pwr=",
          "txp_offset=", "rxp_offset="}) {
        // The leading newline demands the key at the start of a line, so "# num_ch=" does not
        // count, and neither does a key that merely ends in the same letters. A key on the very
        // first line of the file would not be found.
        EXPECT_NE(text.str().find(std::string("\n") + key), std::string::npos) << key;
    }
    GatewaySystemDB from_file;
    GatewaySystemDB defaults;
    testing::internal::CaptureStdout();
    from_file.Read(path.c_str());
    // This path cannot be opened, so Read leaves the defaults but still derives the SPS members,
    // which makes the two objects comparable member by member.
    defaults.Read("/nonexistent/system.conf");
    testing::internal::GetCapturedStdout();
    // Both sides hold zero relay counts under service mode 1, so this comparison cannot notice a
    // wrong relay number in the file. The two text checks after it cover that.
    ExpectSame(from_file, defaults);
    // The relay subframe keys keep their defaults in the file although service mode 1 zeroes
    // them in use.
    EXPECT_NE(text.str().find("\nnum_sf_relay=5\n"), std::string::npos);
    EXPECT_NE(text.str().find("\nnum_sf_relay_sps=2\n"), std::string::npos);
}
#endif

// Each value differs from its default, so a key that is ignored or stored in the wrong member
// shows up. Check is not called: the cell id 0x1A2 is 418, above the 196 it accepts.
TEST_F(SystemConfTest, EveryKeyIsRead) {
    WriteConf(
        "cell_id=0x1A2\nrf_band=940\nch_index=12\nnum_ch=3\nnum_fr=600\nnum_sf=8\n"
        "num_sf_relay=3\nnum_sf_relay_sps=1\nrx_pwr=-90\nrelay_tx_power=17\nop_mode=2\n"
        "max_tier_depth=4\nservice_mode=0\nduplex_mode=0\npre_init_target_pwr=9\n"
        "pre_trans_max=5\ntx_pwr=15\ntxp_offset=-30\nrxp_offset=-60\n");
    GatewaySystemDB db;
    ReadConf(db);
    EXPECT_EQ(db.m_cell_id, 0x1A2);
    EXPECT_EQ(db.m_rf_band, 940);
    EXPECT_EQ(db.m_ch_index, 12);
    EXPECT_EQ(db.m_num_ch, 3);
    EXPECT_EQ(db.m_num_fr, 600);
    EXPECT_EQ(db.m_num_sf, 8);
    EXPECT_EQ(db.m_num_sf_relay, 3);
    EXPECT_EQ(db.m_num_sf_relay_sps, 1);
    EXPECT_EQ(db.m_rx_pwr, -90);
    EXPECT_EQ(db.m_relay_tx_pwr, 17);
    EXPECT_EQ(db.m_op_mode, 2);
    EXPECT_EQ(db.m_max_tier_depth, 4);
    EXPECT_EQ(db.m_service_mode, 0);
    EXPECT_EQ(db.m_duplex_mode, _RM__HALF_DUPLEX);
    EXPECT_EQ(db.m_pre_init_target_pwr, 9);
    EXPECT_EQ(db.m_pre_trans_max, 5);
    EXPECT_EQ(db.m_tx_pwr, 15);
    EXPECT_EQ(db.m_txp_offset, -30);
    EXPECT_EQ(db.m_rxp_offset, -60);
    // Service mode 0 keeps the relay subframes, so the derived members follow the file: main
    // offset 8 - 3 = 5, relay offset 8 - 1 = 7, and the main SPS region is as long as
    // num_sf_relay, 3.
    EXPECT_EQ(db.m_main_sps_offset, 5);
    EXPECT_EQ(db.m_relay_sps_offset, 7);
    EXPECT_EQ(db.m_num_sf_main_sps, 3);
}

// One file text and the five members it is expected to leave. The initializers below are
// positional, so the order of the int fields matters.
struct LineCase {
    const char* text;
    int cell_id, num_ch, service_mode, tx_pwr, rx_pwr;
};
// GoogleTest finds this overload through the argument's namespace and prints the file text instead
// of the raw bytes of the struct.
void PrintTo(const LineCase& c, std::ostream* os) {
    *os << ::testing::PrintToString(c.text);
}

class SystemConfLines : public SystemConfTest, public ::testing::WithParamInterface<LineCase> {};

TEST_P(SystemConfLines, Parse) {
    const LineCase& c = GetParam();
    WriteConf(c.text);
    GatewaySystemDB db;
    ReadConf(db);
    EXPECT_EQ(db.m_cell_id, c.cell_id);
    EXPECT_EQ(db.m_num_ch, c.num_ch);
    EXPECT_EQ(db.m_service_mode, c.service_mode);
    EXPECT_EQ(db.m_tx_pwr, c.tx_pwr);
    EXPECT_EQ(db.m_rx_pwr, c.rx_pwr);
}

// Members that a row's text does not set are expected at their defaults, 0x64, 1, 1, 20 and -80,
// so a key spilling into another member is caught. Within one line the fixed lookup order decides,
// not the position: in "tx_pwr=12 ref_signal_pwr=9" the 9 is stored first and the 12 replaces it,
// although 12 is written first. Across lines the file order decides. Out of range receive power is
// clamped rather than refused, so -120 becomes -100.
INSTANTIATE_TEST_SUITE_P(
    Cases, SystemConfLines,
    ::testing::Values(
        // cell id is hexadecimal with or without the prefix
        LineCase{"cell_id=1F\n", 0x1F, 1, 1, 20, -80},
        LineCase{"cell_id=0x2b\n", 0x2B, 1, 1, 20, -80},
        // a line holding '#' anywhere is skipped whole
        LineCase{"# num_ch=4\n", 0x64, 1, 1, 20, -80},
        LineCase{"num_ch=4 #comment\n", 0x64, 1, 1, 20, -80},
        // keys anywhere in a line; several per line
        LineCase{"xx num_ch=3 yy cell_id=0x10 tx_pwr=11\n", 0x10, 3, 1, 11, -80},
        // "service_app=" sets the service mode as "service_mode=" does, and wins on one line
        LineCase{"service_app=0\n", 0x64, 1, 0, 20, -80},
        LineCase{"service_mode=0 service_app=2\n", 0x64, 1, 2, 20, -80},
        // "tx_pwr=" is looked up after "ref_signal_pwr="
        LineCase{"ref_signal_pwr=9\n", 0x64, 1, 1, 9, -80},
        LineCase{"tx_pwr=12 ref_signal_pwr=9\n", 0x64, 1, 1, 12, -80},
        // a later line wins
        LineCase{"num_ch=2\nnum_ch=5\n", 0x64, 5, 1, 20, -80},
        // receive power clamped into [-100, -70]
        LineCase{"rx_pwr=-120\n", 0x64, 1, 1, 20, -100},
        LineCase{"rx_pwr=-50\n", 0x64, 1, 1, 20, -70},
        LineCase{"rx_pwr=-100\n", 0x64, 1, 1, 20, -100},
        // a number may stand behind blanks and before the line's end
        LineCase{"num_ch= 4\r\n", 0x64, 4, 1, 20, -80},
        LineCase{"tx_pwr=255 num_ch=6", 0x64, 6, 1, 255, -80}),
    [](const ::testing::TestParamInfo<LineCase>& info) {
        // GoogleTest wants unique names made of letters, digits and underscores, while these texts
        // hold '=', blanks and line ends, so they cannot serve as names unchanged.
        return test_param_name(info.index, info.param.text);
    });

// A reader that took lines in fixed pieces would see the tail of the second line as a line of its
// own, without its '#', and would set num_fr to 1000. The expected 900 is the default and shows
// that the tail stayed part of the comment.
TEST_F(SystemConfTest, LongLineIsOneLine) {
    // The key sits past the first 255 characters of a line: still found. A comment line of
    // the same length is skipped whole, its tail too.
    WriteConf(std::string(300, 'x') + " num_ch=4\n#" + std::string(300, 'c') + " num_fr=1000\n");
    GatewaySystemDB db;
    ReadConf(db);
    EXPECT_EQ(db.m_num_ch, 4);
    EXPECT_EQ(db.m_num_fr, 900);
}

TEST_F(SystemConfTest, LineHoldingANulIsRefused) {
    const char text[] = "num_ch=3\nnum_fr=800\0 num_ch=5\n";
    // sizeof(text) - 1 drops just the terminator and keeps the NUL inside the text. WriteConf
    // would not do here: a string built from this array ends at the first NUL. The whole second
    // line is lost, even num_fr=800 in front of the NUL, while the first line still counts.
    std::ofstream(path_, std::ios::binary).write(text, sizeof(text) - 1);
    GatewaySystemDB db;
    std::string out = ReadConf(db);
    EXPECT_EQ(db.m_num_ch, 3);
    EXPECT_EQ(db.m_num_fr, 900);
    EXPECT_NE(out.find(path_ + ":2 holds a NUL byte"), std::string::npos) << out;
}

// Values that do not fit their member are refused whole, never cut into another value; the
// same on a 32-bit build as on a 64-bit one.
struct RefusedCase {
    const char* text;
    // The exact text expected after the "path:2: " prefix, without the line end.
    const char* message;
};
void PrintTo(const RefusedCase& c, std::ostream* os) {
    *os << ::testing::PrintToString(c.text);
}

class SystemConfRefused : public SystemConfTest,
                          public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(SystemConfRefused, EndsTheStartWithTheValueNamed) {
    const RefusedCase& c = GetParam();
    WriteConf(std::string("num_ch=2\n") + c.text + "\n");
    GatewaySystemDB db;
    ReadConf(db);
    int rc = 0;
    // The output of Read was dropped above, so the message compared here is the one Check prints.
    // It is compared whole, colour codes included, so a second message would fail the case.
    std::string out = CheckOutput(db, &rc);
    EXPECT_EQ(rc, -1);
    // The line names the file and the line of the value.
    EXPECT_EQ(out, std::string("\033[1;31m") + path_ + ":2: " + c.message + "\n\033[0m");
    // The other lines were taken.
    EXPECT_EQ(db.m_num_ch, 2);
}

// Many of these numbers would turn into believable settings if cut to the member's width: 65916 -
// 65536 and -65156 + 65536 are both 380, the default band; 66436 - 65536 and 4294968196 -
// 4294967296 are both 900, the default frame count; 262 - 256 is 6, a permitted num_ch; and
// 0x10064 would shrink to 0x64. The number of twenty nines does not fit 64 bits either. In the
// last case num_sf is looked up before duplex_mode, so its refusal is the one reported even though
// it stands second on the line.
INSTANTIATE_TEST_SUITE_P(
    Cases, SystemConfRefused,
    ::testing::Values(RefusedCase{"rf_band=65916", "rf_band=65916: out of range 0..65535"},
                      RefusedCase{"rf_band=-65156", "rf_band=-65156: out of range 0..65535"},
                      RefusedCase{"num_fr=66436", "num_fr=66436: out of range 0..65535"},
                      RefusedCase{"num_fr=4294968196", "num_fr=4294968196: out of range 0..65535"},
                      RefusedCase{"num_fr=99999999999999999999",
                                  "num_fr=99999999999999999999: out of range 0..65535"},
                      RefusedCase{"num_ch=262", "num_ch=262: out of range 0..255"},
                      RefusedCase{"op_mode=257", "op_mode=257: out of range 0..255"},
                      RefusedCase{"cell_id=0x10064", "cell_id=0x10064: out of range 0..65535"},
                      RefusedCase{"cell_id=-1", "cell_id=-1: out of range 0..65535"},
                      RefusedCase{"tx_pwr=-5", "tx_pwr=-5: out of range 0..255"},
                      RefusedCase{"ref_signal_pwr=256", "ref_signal_pwr=256: out of range 0..255"},
                      RefusedCase{"max_tier_depth=-1", "max_tier_depth=-1: out of range 0..255"},
                      RefusedCase{"txp_offset=200", "txp_offset=200: out of range -128..127"},
                      RefusedCase{"rxp_offset=-129", "rxp_offset=-129: out of range -128..127"},
                      RefusedCase{"rx_pwr=2147483648",
                                  "rx_pwr=2147483648: out of range -2147483648..2147483647"},
                      RefusedCase{"service_app=300", "service_app=300: out of range 0..255"},
                      // no digits, or more than digits in the value's word
                      RefusedCase{"num_ch=", "num_ch=: not a whole number"},
                      RefusedCase{"num_sf=8x", "num_sf=8x: not a whole number"},
                      RefusedCase{"cell_id=0x", "cell_id=0x: not a hexadecimal number"},
                      // only the first refusal is reported (keys of a line in their lookup order)
                      RefusedCase{"duplex_mode=1.5 num_sf=300", "num_sf=300: out of range 0..255"}),
    [](const ::testing::TestParamInfo<RefusedCase>& info) {
        return test_param_name(info.index, info.param.text);
    });

TEST_F(SystemConfTest, NegativeSpsOffsetsKeepOldValuesAndFailCheck) {
    // With the default ten subframes and two relay SPS subframes the offsets come to 10 - 12 = -2
    // and 10 - 2 = 8. One negative offset is enough to reject both, so the usable 8 is not stored
    // either.
    WriteConf("service_mode=0\nnum_sf_relay=12\n");
    GatewaySystemDB db;
    std::string out = ReadConf(db);
    EXPECT_NE(out.find("main_sps_offset=-2\n relay_sps_offset=8"), std::string::npos) << out;
    EXPECT_EQ(db.m_main_sps_offset, 0);
    EXPECT_EQ(db.m_relay_sps_offset, 0);
    // The region length is stored even though the offsets were rejected. That is what lets Check
    // fail afterwards, since 12 exceeds the ten subframes.
    EXPECT_EQ(db.m_num_sf_main_sps, 12);
    int rc = 0;
    out = CheckOutput(db, &rc);
    EXPECT_EQ(rc, -1);
    EXPECT_NE(out.find("main_sps_sf=12 max=10"), std::string::npos) << out;
}

// A file text and a part of the message Check must print for it.
struct CheckCase {
    const char* text;
    const char* message;  // nullptr: the check passes
};
// The case's file text in the test's listing.
void PrintTo(const CheckCase& c, std::ostream* os) {
    *os << ::testing::PrintToString(c.text);
}

class SystemConfCheck : public SystemConfTest, public ::testing::WithParamInterface<CheckCase> {};

TEST_P(SystemConfCheck, FirstViolation) {
    const CheckCase& c = GetParam();
    WriteConf(c.text);
    GatewaySystemDB db;
    ReadConf(db);
    int rc = 0;
    std::string out = CheckOutput(db, &rc);
    // A passing configuration has to be silent as well as return 0.
    if (c.message == nullptr) {
        EXPECT_EQ(rc, 0) << out;
        EXPECT_EQ(out, "");
    } else {
        EXPECT_EQ(rc, -1);
        // The message is searched for, not compared whole, because a colour code surrounds it. The
        // check after it wants the first newline directly in front of the four-character reset
        // code, which leaves room for a single line.
        EXPECT_NE(out.find(c.message), std::string::npos) << out;
        // Only the first violation is reported.
        EXPECT_EQ(out.find('\n'), out.size() - 1 - strlen("\033[0m")) << out;
    }
}

// Rows with two faults pin down the order of the checks: the cell id comes before the frame count,
// and the frame count before the SPS regions. The cell id has holes inside its range: 64, 128 and
// 192 are refused with the same message as 197, while 69 and 196 pass. The main SPS region may
// fill the frame but not exceed it, so with num_sf=4 a value of 4 passes and 5 fails. The relay
// region is limited to 4 and also to the frame, which gives max=3 when num_sf=3.
INSTANTIATE_TEST_SUITE_P(
    Cases, SystemConfCheck,
    ::testing::Values(
        CheckCase{"num_fr=900\n", nullptr}, CheckCase{"num_fr=1000\n", "frame(/hfn)=1000 max=900"},
        // the gateway ids the PHY's detections refuse
        CheckCase{"cell_id=0\n", "cell_id=0x0(0) range=[1,196]"},
        CheckCase{"cell_id=0x40\n", "cell_id=0x40(64) range=[1,196]"},
        CheckCase{"cell_id=0x80\n", "cell_id=0x80(128) range=[1,196]"},
        CheckCase{"cell_id=0xC0\n", "cell_id=0xC0(192) range=[1,196]"},
        CheckCase{"cell_id=0xC5\n", "cell_id=0xC5(197) range=[1,196]"},
        CheckCase{"cell_id=0x3FF num_fr=1000\n", "cell_id=0x3FF(1023) range=[1,196]"},
        CheckCase{"cell_id=0x1\n", nullptr}, CheckCase{"cell_id=0x45\n", nullptr},
        CheckCase{"cell_id=0xC4\n", nullptr},
        CheckCase{"num_fr=1000 num_sf_relay=12 service_mode=0\n", "frame(/hfn)=1000 max=900"},
        CheckCase{"service_mode=0 num_sf_relay_sps=5\n", "relay_sps_sf=5 max=4"},
        CheckCase{"service_mode=0 num_sf_relay_sps=4\n", nullptr},
        // service mode 1 removes the relay subframes before the check
        CheckCase{"service_mode=1 num_sf_relay_sps=5\n", nullptr},
        CheckCase{"num_fr=0\n", "frame(/hfn)=0 min=1"},
        CheckCase{"num_ch=0\n", "num_ch=0 range=[1,6]"},
        CheckCase{"num_ch=7\n", "num_ch=7 range=[1,6]"}, CheckCase{"num_ch=6\n", nullptr},
        CheckCase{"op_mode=0\n", nullptr}, CheckCase{"op_mode=4\n", "op_mode=4 range=[0,3]"},
        CheckCase{"op_mode=3\n", nullptr}, CheckCase{"rf_band=500\n", "rf_band=500 unknown"},
        CheckCase{"rf_band=917\n", nullptr}, CheckCase{"rf_band=940\n", nullptr},
        // what the layers cannot take: no subframes or more than a position can pack, a
        // duplex mode other than half or full, SPS regions larger than the frame
        CheckCase{"num_sf=0\n", "num_sf=0 range=[1,32]"},
        CheckCase{"num_sf=33\n", "num_sf=33 range=[1,32]"}, CheckCase{"num_sf=32\n", nullptr},
        CheckCase{"num_sf=1\n", nullptr}, CheckCase{"duplex_mode=2\n", "duplex_mode=2 range=[0,1]"},
        CheckCase{"duplex_mode=0\n", nullptr},
        CheckCase{"num_sf=4 num_sf_relay=5 service_mode=0\n", "main_sps_sf=5 max=4"},
        CheckCase{"num_sf=4 num_sf_relay=4 service_mode=0\n", nullptr},
        CheckCase{"num_sf=3 num_sf_relay=2 num_sf_relay_sps=4 service_mode=0\n",
                  "relay_sps_sf=4 max=3"},
        CheckCase{"num_sf=4 num_sf_relay=5 service_mode=1\n", nullptr},
        // the service modes the MAC knows, and the tiers it serves
        CheckCase{"service_mode=7\n", "service_mode=7 range=[0,1]"},
        CheckCase{"service_app=2\n", "service_mode=2 range=[0,1]"},
        CheckCase{"service_mode=0\n", nullptr},
        CheckCase{"max_tier_depth=200\n", "max_tier_depth=200 max=8"},
        CheckCase{"max_tier_depth=9\n", "max_tier_depth=9 max=8"},
        CheckCase{"max_tier_depth=8\n", nullptr}, CheckCase{"max_tier_depth=1\n", nullptr}),
    [](const ::testing::TestParamInfo<CheckCase>& info) {
        return test_param_name(info.index, info.param.text);
    });

// Compares the whole table, so column widths and blanks are part of the expectation. The relay
// counts of 0 and the offsets of 10 are the values in use after Read under service mode 1, not the
// defaults of 5 and 2 for those keys.
TEST_F(SystemConfTest, ShowPrintsTheTable) {
    GatewaySystemDB db;
    ReadConf(db);
    testing::internal::CaptureStdout();
    db.Show();
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out,
              " cell op  ban  ch num  fr sf relay sps tier mod init preamb TxP rTxPwr RxPwr  txp "
              " rxp\n"
              "0x064  1  380  10   1 900 10     0   0    8   1    6      7  20     20   -80  -37 "
              " -74\n"
              " rxpwr(min,max) m_sps_ofs r_sps_ofs duplex\n"
              "     (-100,-70)        10        10   full\n");
}

TEST_F(SystemConfTest, WriteMakesANewFileThatReadsBack) {
    WriteConf("cell_id=0x3C\nnum_ch=2\nrx_pwr=-95\nop_mode=3\ntxp_offset=-5\nrf_band=917\n");
    // Must stay byte for byte the text passed to WriteConf above, as the file in use is compared
    // with it after the write.
    const std::string original =
        "cell_id=0x3C\nnum_ch=2\nrx_pwr=-95\nop_mode=3\ntxp_offset=-5\n"
        "rf_band=917\n";
    GatewaySystemDB db;
    ReadConf(db);
    testing::internal::CaptureStdout();
    ASSERT_EQ(db.write_system_config(path_.c_str()), 0);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("write system.conf"), std::string::npos);

    // The file in use is untouched; a second file carries the date and time.
    std::ifstream in(path_);
    std::stringstream ss;
    ss << in.rdbuf();
    EXPECT_EQ(ss.str(), original);
    std::vector<std::string> names = ListConfig();
    // Exactly two files: the one in use and the new one. With more, the loop below would keep
    // whichever came last.
    ASSERT_EQ(names.size(), 2u);
    std::string written;
    for (const auto& n : names) {
        if (n != "system.conf")
            written = n;
    }
    // The prefix takes 12 characters and the date 8, which puts the second underscore at index 20,
    // in front of the six digits of the time.
    ASSERT_EQ(written.size(), strlen("system.conf_YYYYmmdd_HHMMSS")) << written;
    EXPECT_EQ(written.compare(0, 12, "system.conf_"), 0);
    EXPECT_EQ(written[20], '_');

    std::ifstream wf(dir_ + "/config/" + written);
    std::stringstream ws;
    ws << wf.rdbuf();
    // The heading holds '#', so Read skips it when the file is loaded again.
    EXPECT_EQ(ws.str().rfind("### Build=77\n", 0), 0u);
    EXPECT_NE(ws.str().find("cell_id=0x3C\n\n"), std::string::npos);

    GatewaySystemDB back;
    testing::internal::CaptureStdout();
    back.Read((dir_ + "/config/" + written).c_str());
    testing::internal::GetCapturedStdout();
    // Equality covers the derived members too, which Read computes again from the values written.
    ExpectSame(back, db);
}

// The name for a write at time t.
std::string written_name(const std::string& conf, time_t t) {
    struct tm tm;
    // Local time, as the names have to match the ones write_system_config builds. With UTC the
    // files made below would block nothing outside that zone.
    localtime_r(&t, &tm);
    char name[512];
    // tm_year counts from 1900 and tm_mon from 0, so a tm_mon of 0 has to print as 01.
    snprintf(name, sizeof(name), "%s_%04d%02d%02d_%02d%02d%02d", conf.c_str(), tm.tm_year + 1900,
             tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
    return name;
}

TEST_F(SystemConfTest, WriteNeverReplacesAnExistingFile) {
    // Files already stand under every name the next seconds give: the write fails and keeps
    // each of them.
    time_t now = time(nullptr);
    std::vector<std::string> taken;
    // Covers the current second and the next four. The write picks its name from the clock a
    // moment later, so it meets one of these files as long as it starts within that span.
    for (int s = 0; s < 5; s++) {
        taken.push_back(written_name(path_, now + s));
        std::ofstream(taken.back()) << "kept\n";
    }
    GatewaySystemDB db;
    testing::internal::CaptureStdout();
    EXPECT_EQ(db.write_system_config(path_.c_str()), -1);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("open err"), std::string::npos) << out;
    // The success line must not appear when the file could not be created.
    EXPECT_EQ(out.find("write system.conf"), std::string::npos) << out;
    for (const auto& name : taken) {
        std::ifstream in(name);
        std::stringstream ss;
        ss << in.rdbuf();
        // Unchanged content rules out both truncating and appending, which the return code alone
        // would not show.
        EXPECT_EQ(ss.str(), "kept\n") << name;
    }
}

TEST_F(SystemConfTest, WriteFailsOnMissingDirectory) {
    GatewaySystemDB db;
    testing::internal::CaptureStdout();
    // The write does not create directories, so a path through a missing one is reported as an
    // open error with -1.
    EXPECT_EQ(db.write_system_config((dir_ + "/nodir/system.conf").c_str()), -1);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("open err"), std::string::npos) << out;
}

// A directory in place of the file is as missing as no file: said so, defaults kept.
TEST_F(SystemConfTest, DirectoryInPlaceOfTheFileIsSaidAsAMissingOne) {
    // Makes a directory called system.conf. On Linux fopen can open a directory for reading and
    // only the read fails, so a successful open does not prove that a file is there.
    std::filesystem::create_directories(path_);
    GatewaySystemDB db;
    std::string out = ReadConf(db);
    EXPECT_NE(out.find(path_ + " open err"), std::string::npos) << out;
    EXPECT_EQ(db.m_cell_id, 0x64);
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof(cwd)), nullptr);
    // is_exist_system_config takes no path, so the working directory has to lead it to the scratch
    // config/. The directory belongs to the whole process and is put back before the output is
    // judged; otherwise later tests would run in a removed directory.
    ASSERT_EQ(chdir(dir_.c_str()), 0);
    testing::internal::CaptureStdout();
    db.is_exist_system_config(true);
    out = testing::internal::GetCapturedStdout();
    ASSERT_EQ(chdir(cwd), 0);
    EXPECT_NE(out.find("config/system.conf not exist"), std::string::npos) << out;
}

TEST_F(SystemConfTest, MissingFileEndsTheProcessWithoutDefaults) {
    // The default path resolves against the working directory when the program's directory
    // is empty.
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof(cwd)), nullptr);
    // Has to come before the exit check, which runs its statement in a child process that inherits
    // this directory. The atexit handler is registered in that child alone, and its text on stderr
    // would give away an orderly exit.
    ASSERT_EQ(chdir(dir_.c_str()), 0);
    GatewaySystemDB db;
    // The process ends at once: no handler of an orderly exit runs (static objects are not
    // torn down under the task threads).
    EXPECT_EXIT(
        {
            atexit([] { fputs("orderly exit\n", stderr); });
            db.is_exist_system_config(false);
        },
        ::testing::ExitedWithCode(1), ::testing::Not(::testing::HasSubstr("orderly exit")));
    testing::internal::CaptureStdout();
    db.is_exist_system_config(true);  // defaults allowed: goes on
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("config/system.conf not exist"), std::string::npos) << out;
    WriteConf("num_ch=1\n");
    testing::internal::CaptureStdout();
    // With the file in place the strict call returns without a word. Were the file not found, this
    // call would end the whole test program rather than fail one test.
    db.is_exist_system_config(false);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    ASSERT_EQ(chdir(cwd), 0);
}

}  // namespace
