// config/msg6.conf: the defaults, the shipped file, clamps and SR rules, the RLC range checks
// that end the program, the written file read back, the shell's re-read, and
// config/relay_master.conf.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "gateway_rrc.h"
#include "gateway_system_db.h"
#include "mw_block_pool.h"
#include "mw_hooks.h"
#include "mw_init.h"
#include "mw_print.h"
#include "rrc_msg6_config.h"
#include "rrc_print.h"

namespace fs = std::filesystem;

namespace {

// Gives each test its own temporary directory, made the program's exec path, so that
// config/msg6.conf and config/relay_master.conf resolve to files the test wrote itself. The system
// configuration is a global that tests change freely, so it is reset both before and after a test.
class Msg6ConfigTest : public ::testing::Test {
protected:
    void SetUp() override {
        MwInit::Instance();
        // The tests compare captured stdout, so the print masks are set before a configuration is
        // loaded.
        rrc_register_print_mask();
        MwPrintMask::EnableBlk(MW_BLK_RLC, MW_MASK_ALL, "RLC");
        MwPrintMask::SetBlkMask(MW_BLK_RLC, 1);
        gatewaySystemDB = GatewaySystemDB();
        // Process id and test name together keep parallel runs and neighbouring tests apart, as in
        // msg6_4242_BadValuesAndLongLines.
        dir = fs::temp_directory_path() /
              ("msg6_" + std::to_string(getpid()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir / "config");
        // A fatal failure here skips the test body, which would otherwise read files from some
        // other path; TearDown still runs.
        ASSERT_EQ(mw_set_exec_path(dir.c_str()), 0);
    }
    void TearDown() override {
        mw_set_exec_path("");
        fs::remove_all(dir);
        gatewaySystemDB = GatewaySystemDB();
    }
    // Replaces the file whole, so a loop case sees its own text alone. The stream is a temporary,
    // closed and flushed at the end of the statement, before the code under test opens the file.
    void write(const std::string& name, const std::string& text) {
        std::ofstream(dir / "config" / name) << text;
    }
    // Looks a setting up by its name in the key table and reads it through that entry's getter.
    // The names carry their "=", as in "sr.period=", and must match exactly; an unknown one
    // records a failure and gives -1, and the test goes on.
    static long long value(const RrcMsg6Config& c, const char* key) {
        size_t n = 0;
        const RrcMsg6Key* keys = rrc_msg6_keys(&n);
        for (size_t i = 0; i < n; ++i)
            if (std::string(keys[i].key) == key)
                return keys[i].get(c);
        ADD_FAILURE() << key;
        return -1;
    }
    // Returns what get_msg6_config() printed. googletest allows one stdout capture at a time, so
    // the caller must not have one open.
    std::string load(GatewayRrc& rrc) {
        testing::internal::CaptureStdout();
        rrc.get_msg6_config();
        return testing::internal::GetCapturedStdout();
    }
    fs::path dir;
};

TEST_F(Msg6ConfigTest, ShippedFileGivesExactlyTheDefaults) {
    fs::copy_file(fs::path(KESA_DEFAULT_CONFIG_DIR) / "msg6.conf", dir / "config" / "msg6.conf");
    // Read before the RRC loads its configuration, since pRelayOut is compared below with the
    // relay power this file sets.
    gatewaySystemDB.Read((fs::path(KESA_DEFAULT_CONFIG_DIR) / "system.conf").c_str());
    GatewayRrc rrc;
    const std::string out = load(rrc);
    EXPECT_NE(out.find("get_msg6_config] pdcp_Config.m.discardTimerPresent=0 discardTimer=7->7"),
              std::string::npos)
        << out;
    const RrcMsg6Config c = rrc.current_msg6();
    size_t n = 0;
    const RrcMsg6Key* keys = rrc_msg6_keys(&n);
    // Pins the size of the key table: adding or removing a key means changing this number as well
    // as the shipped file.
    EXPECT_EQ(n, 61u);
    for (size_t i = 0; i < n; ++i)
        EXPECT_EQ(keys[i].get(c), keys[i].def) << keys[i].key;
    const TimerConstantValue& tc = c.m6.m_radioResourceConfigDedicated.timerConstant;
    EXPECT_EQ(tc.pRelayOut, gatewaySystemDB.m_relay_tx_pwr);
    EXPECT_EQ(tc.pRelayIn, 10);
    // Needs the configuration loaded above: the derived values checked next are read after this
    // call.
    rrc.InitConfig();
    // The period itself, not its code: 900 is entry 7, the last, of the list
    // {30,60,90,150,180,300,450,900} that a written file shows.
    EXPECT_EQ(rrc._sps_period, 900u);
    EXPECT_EQ(rrc.m_num_of_multi_session, 2);
    // The shipped defaults (IoT mode, SR every 2 subframes, CQI every 2 frames) serve 24.
    EXPECT_EQ(rrc.resource_map().m_maxDevNum, 24u);
    EXPECT_EQ(rrc.resource_map().m_maxRelayDevNum, 0u);
}

TEST_F(Msg6ConfigTest, MissingFileKeepsTheDefaultsOrEndsTheProgram) {
    // No file has been written, so the open fails; with m_support_default_conf left as
    // constructed, the RRC carries on with its defaults.
    GatewayRrc rrc;
    const std::string out = load(rrc);
    EXPECT_NE(out.find("config/msg6.conf open err"), std::string::npos) << out;
    EXPECT_EQ(rrc.m_sps_data_margin_size, 60);
    EXPECT_EQ(value(rrc.current_msg6(), "srb.t_PollRetransmit="), 6);

    // The statement runs in a child process, so its exit leaves this test alive and the RRC above
    // untouched. With m_support_default_conf at 0 the same missing file is fatal.
    EXPECT_EXIT(
        {
            GatewayRrc strict;
            strict.m_support_default_conf = 0;
            strict.get_msg6_config();
        },
        ::testing::ExitedWithCode(1), "");
}

// A layout the resource map refuses ends the start-up as its other exits do: at once, without
// tearing static objects down under the task threads.
TEST_F(Msg6ConfigTest, ARefusedLayoutEndsTheStartUpAtOnce) {
    GatewayRrc rrc;
    load(rrc);
    // Changed after a good load, so that it is InitConfig() which meets the refused layout and not
    // the reading of the file.
    gatewaySystemDB.m_num_ch = 7;
    // The handler is registered in the child alone. An exit through exit() would run it and put
    // its marker on stderr, which the matcher searches; an immediate exit runs no handlers.
    EXPECT_EXIT(
        {
            atexit([] { fputs("orderly exit\n", stderr); });
            rrc.InitConfig();
        },
        ::testing::ExitedWithCode(1), ::testing::Not(::testing::HasSubstr("orderly exit")));
}

TEST_F(Msg6ConfigTest, ClampsAndSrRules) {
    // Here expect is the code held after the load and line a part of what is printed; an empty
    // line means that no sr_config message may appear. The same sr.period=1 shows the relay rule:
    // with 10 subframes, a main SPS offset of 8 raises it to 3, while an offset of 10 leaves it at
    // 1.
    const struct {
        const char* text;
        uint8_t duplex, main_sps_offset;
        const char* key;
        long long expect;
        const char* line;
    } cases[] = {
        {"sr.period=5\n", 1, 10, "sr.period=", 3, "sr_config.sr_period=5 max=3"},
        {"sr.period=0\n", 0, 10, "sr.period=", 1, "sr_config.sr_period=0 if half-min=1"},
        {"sr.period=1\n", 1, 8, "sr.period=", 3,
         "sr_config.sr_period=1 raised to 3: the relay subframes of metering mode take an SR "
         "every 10 subframes"},
        {"sr.period=1\n", 1, 10, "sr.period=", 1, ""},
        {"n320=9\n", 1, 10, "n320=", 7, "timer_config.n320=9 max=7"},
        {"sps_period=12\n", 1, 10, "sps_period=", 7, "m_sps_period=12 max=7"},
        {"cqi.period=200\n", 1, 10, "cqi.period=", 7, "cqi_config.cqi_period=200 max=7"},
        // Codes the gateway indexes its tables with.
        {"n312=8\n", 1, 10, "n312=", 7, "timer_config.n312=8 max=7"},
        {"mac.maxARQTx=16\n", 1, 10, "mac.maxARQTx=", 15, "mac_config.maxHARQ_Tx=16 max=15"},
        {"drb.discardTimerPresent=1\ndrb.discardTimer=9\n", 1, 10, "drb.discardTimer=", 7,
         "drb.pdcp_Config.discardTimer=9 max=7"},
        {"sps.discardTimer=8\n", 1, 10, "sps.discardTimer=", 7, "sps.pdcp_Config.discardTimer=8"},
        {"drb.n=4\n", 1, 10, "drb.n=", 3, "drb.n=4 max=3"},
    };
    for (const auto& c : cases) {
        write("msg6.conf", c.text);
        // The SR rules depend on the duplex mode and the subframe layout, so these are set before
        // the load.
        gatewaySystemDB.m_duplex_mode = c.duplex;
        gatewaySystemDB.m_num_sf = 10;
        gatewaySystemDB.m_main_sps_offset = c.main_sps_offset;
        GatewayRrc rrc;
        const std::string out = load(rrc);
        EXPECT_EQ(value(rrc.current_msg6(), c.key), c.expect) << c.text;
        if (c.line[0] != '\0')
            EXPECT_NE(out.find(c.line), std::string::npos) << c.text << out;
        else
            EXPECT_EQ(out.find("sr_config"), std::string::npos) << out;
    }
}

// An RLC code past its table is refused as it is read, naming the file, the line and the setting
// as written; the check that ends the program holds the codes set otherwise.
TEST_F(Msg6ConfigTest, RlcCodesOutOfRangeAreRefusedWhereTheyStand) {
    const struct {
        const char* text;
        const char* line;
    } cases[] = {
        {"srb.t_Reordering=31\n", "srb.t_Reordering=31: out of range 0..30"},
        {"srb.pollPDU=8\n", "srb.pollPDU=8: out of range 0..7"},
        {"drb.t_PollRetransmit=64\n", "drb.t_PollRetransmit=64: out of range 0..63"},
        {"srb.pollByte=16\n", "srb.pollByte=16: out of range 0..15"},
        {"srb.pollByte=-1\n", "srb.pollByte=-1: out of range 0..15"},
        {"drb.maxRetxThreshold=8\n", "drb.maxRetxThreshold=8: out of range 0..7"},
        {"drb.t_StatusProhibit=64\n", "drb.t_StatusProhibit=64: out of range 0..63"},
    };
    // The full path, because the refusal line begins with the path exactly as it was handed to the
    // reader.
    const std::string path = (dir / "config/msg6.conf").string();
    for (const auto& c : cases) {
        RrcMsg6Config cfg;
        rrc_msg6_set_default(cfg, gatewaySystemDB);
        write("msg6.conf", std::string("# a comment\n") + c.text);
        testing::internal::CaptureStdout();
        EXPECT_EQ(rrc_msg6_read(cfg, path.c_str()), 1) << c.text;
        const std::string out = testing::internal::GetCapturedStdout();
        // The closing newline makes the match reach the end of the message, so a range of 0..300
        // would not pass for 0..30.
        EXPECT_NE(out.find(path + ":2: " + c.line + "\n"), std::string::npos) << out;
        // The code kept is the default, which the check takes.
        EXPECT_EQ(rrc_msg6_check_rlc(cfg, "f"), 0) << c.text;
    }
    RrcMsg6Config cfg;
    rrc_msg6_set_default(cfg, gatewaySystemDB);
    // Set straight in the structure, past the reader's range check, so that rrc_msg6_check_rlc()
    // itself has to find 31 above its maximum of 30.
    cfg.m6.m_radioResourceConfigDedicated.srb_ToAddModList.elem.rlc_Config.u.am.t_Reordering = 31;
    testing::internal::CaptureStdout();
    EXPECT_EQ(rrc_msg6_check_rlc(cfg, "f"), -1);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("srb.t_reordering=31 max=30"),
              std::string::npos);
    // At the start a refusal ends the program with 1.
    write("msg6.conf", "srb.pollPDU=8\n");
    // Unlike a missing file, which the defaults can stand in for, a refused RLC code ends the
    // program even with m_support_default_conf as constructed.
    EXPECT_EXIT(
        {
            GatewayRrc rrc;
            rrc.get_msg6_config();
        },
        ::testing::ExitedWithCode(1), "");
}

// A number past what its key takes is refused with a line naming the file, the line and the key,
// and the field keeps its value: no field holds the wrap of a wider number, and a flag is 0 or 1.
TEST_F(Msg6ConfigTest, NumbersOutOfTheirKeysRangeAreRefusedNamingTheFile) {
    // The kept values are the defaults. Some inputs would wrap to just that default: 257 in 8 bits
    // is 1, 17 in 4 bits is 1, and 4294967302 in 32 bits is 6. Others would show: 300 in 8 bits is
    // 44.
    const struct {
        const char* text;
        const char* key;
        long long kept;
        const char* line;
    } cases[] = {
        {"cqi.period=300\n", "cqi.period=", 1, "cqi.period=300: out of range 0..255"},
        {"drb.n=257\n", "drb.n=", 1, "drb.n=257: out of range 0..255"},
        {"sps_data_size=70000\n", "sps_data_size=", 500,
         "sps_data_size=70000: out of range 0..65535"},
        {"sps_mcs_adjust_level=2147483648\n", "sps_mcs_adjust_level=", 10,
         "sps_mcs_adjust_level=2147483648: out of range -2147483648..2147483647"},
        {"srb.t_PollRetransmit=4294967302\n", "srb.t_PollRetransmit=", 6,
         "srb.t_PollRetransmit=4294967302: out of range 0..63"},
        {"drb.pollPDU=-2147483649\n", "drb.pollPDU=", 7,
         "drb.pollPDU=-2147483649: out of range 0..7"},
        {"cqi.period=-1\n", "cqi.period=", 1, "cqi.period=-1: out of range 0..255"},
        {"num_of_relay_device=17\n", "num_of_relay_device=", 1,
         "num_of_relay_device=17: out of range 0..15"},
        {"spsPresent=2\n", "spsPresent=", 1, "spsPresent=2: out of range 0..1"},
        {"t310=99999999999999999999\n", "t310=", 2, "t310=99999999999999999999: out of range"},
        {"sps_data_margin_size=12abc\n", "sps_data_margin_size=", 60,
         "sps_data_margin_size=12abc: not a whole number"},
    };
    const std::string path = (dir / "config/msg6.conf").string();
    for (const auto& c : cases) {
        write("msg6.conf", std::string("# a comment\n") + c.text);
        RrcMsg6Config cfg;
        rrc_msg6_set_default(cfg, gatewaySystemDB);
        testing::internal::CaptureStdout();
        EXPECT_EQ(rrc_msg6_read(cfg, path.c_str()), 1) << c.text;
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(value(cfg, c.key), c.kept) << c.text;
        // For inputs whose wrap equals the default, this line is the sole proof of a refusal. It
        // matches without a newline because the t310 case, too long for 64 bits, gives just the
        // start of its message.
        EXPECT_NE(out.find(path + ":2: " + c.line), std::string::npos) << c.text << out;
    }
    // The largest and smallest numbers a key takes are taken.
    write("msg6.conf", "sps_data_size=65535\nspsPresent=0\nnum_of_relay_device=15\n");
    GatewayRrc rrc;
    const std::string out = load(rrc);
    EXPECT_EQ(out.find("out of range"), std::string::npos) << out;
    EXPECT_EQ(rrc.m_sps_data_size, 65535);
    EXPECT_EQ(value(rrc.current_msg6(), "spsPresent="), 0);
    EXPECT_EQ(value(rrc.current_msg6(), "num_of_relay_device="), 15);
}

TEST_F(Msg6ConfigTest, BadValuesAndLongLines) {
    // The comment is over 300 characters long and ends in what looks like a setting. A reader that
    // cut lines at a smaller fixed buffer would take its tail as sps_data_size=7.
    const std::string long_comment = "# " + std::string(300, 'x') + " sps_data_size=7\n";
    write("msg6.conf", "sps_data_size=abc\n" + long_comment + std::string(300, ' ') +
                           "sps_data_margin_size=33\n");
    RrcMsg6Config cfg;
    rrc_msg6_set_default(cfg, gatewaySystemDB);
    testing::internal::CaptureStdout();
    // The result is 1 for the refused abc, although the later line of the same file is still
    // applied.
    EXPECT_EQ(rrc_msg6_read(cfg, (dir / "config/msg6.conf").c_str()), 1);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find(":1: sps_data_size=abc: not a whole number"), std::string::npos) << out;
    // Still the default: neither a number made from abc nor the 7 inside the long comment. The
    // margin of 33 shows that a key behind 300 blanks is read.
    EXPECT_EQ(cfg.sps_data_size, 500);
    EXPECT_EQ(cfg.sps_data_margin_size, 33);
}

TEST_F(Msg6ConfigTest, WrittenFileReadsBackEveryKeyedValue) {
    RrcMsg6Config c;
    rrc_msg6_set_default(c, gatewaySystemDB);
    size_t n = 0;
    // The values set below flip the default's parity, so they differ from it: a default of 7
    // becomes 0+2=2 and 6 becomes 1+2=3. Keys with "Present" in their name get no 2 added and stay
    // flags, 1 becoming 0 and 0 becoming 1.
    const RrcMsg6Key* keys = rrc_msg6_keys(&n);
    // Values unlike the defaults, inside every field's width.
    for (size_t i = 0; i < n; ++i)
        keys[i].set(c, (keys[i].def + 1) % 2 +
                           (std::string(keys[i].key).find("Present") == std::string::npos ? 2 : 0));
    const std::string base = (dir / "config/msg6.conf").string();
    testing::internal::CaptureStdout();
    ASSERT_EQ(rrc_msg6_write(c, base.c_str()), 0);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("write msg6.conf\n"), std::string::npos);
    std::string written;
    // The directory is fresh and this test puts no file there, so the one entry found is the file
    // just written.
    for (const auto& e : fs::directory_iterator(dir / "config"))
        written = e.path().string();
    // Searching back from position 0 tests for a prefix: the writer adds "_" and a suffix to the
    // name it is given, so a msg6.conf in use is not overwritten.
    ASSERT_EQ(written.rfind(base + "_", 0), 0u) << written;
    // Not filled with the defaults first: the values compared below have to come from the file.
    RrcMsg6Config back;
    rrc_msg6_read(back, written.c_str());
    for (size_t i = 0; i < n; ++i)
        EXPECT_EQ(keys[i].get(back), keys[i].get(c)) << keys[i].key;
    std::ifstream in(written);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("#sps_period[8]={30,60,90,150,180,300,450,900}\n"), std::string::npos);
    EXPECT_NE(text.find("#sr[8]={1,5,10,15,20,30,50,100}\nn312="), std::string::npos);
}

TEST_F(Msg6ConfigTest, ShellReReadIsCheckedAndAppliedOnTheRrcThread) {
    // Taken before the re-reads, to show at the end that the message block carrying the new
    // configuration went back to the pool.
    const size_t free_before = MwMsgBlockPool::Instance()->FreeMsgBlocks();
    GatewayRrc rrc;
    load(rrc);
    // A good setting beside a refused one: the file is taken whole or not at all, so sps_data_size
    // stays at 500.
    write("msg6.conf", "sps_data_size=321\nsrb.t_Reordering=31\n");
    testing::internal::CaptureStdout();
    EXPECT_EQ(rrc.read_msg6_config(), -1);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("refused: configuration in use kept"), std::string::npos) << out;
    EXPECT_EQ(rrc.m_sps_data_size, 500);

    // A code of 9 for sr.period is clamped to 3 and not refused, so this file is accepted.
    write("msg6.conf", "sps_data_size=321\nsr.period=9\n");
    testing::internal::CaptureStdout();
    EXPECT_EQ(rrc.read_msg6_config(), 0);
    out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("sr_config.sr_period=9 max=3"), std::string::npos) << out;
    // Nothing changes until the task applies it between two blocks.
    EXPECT_EQ(rrc.m_sps_data_size, 500);
    // Serves the queued configuration here, in place of the RRC task; until this call the old
    // values hold.
    EXPECT_EQ(rrc.Service(), 0);
    EXPECT_EQ(rrc.m_sps_data_size, 321);
    EXPECT_EQ(value(rrc.current_msg6(), "sr.period="), 3);
    EXPECT_EQ(MwMsgBlockPool::Instance()->FreeMsgBlocks(), free_before);
}

TEST_F(Msg6ConfigTest, RelayMasterListIsLowerCaseHex) {
    GatewayRrc rrc;
    testing::internal::CaptureStdout();
    EXPECT_EQ(rrc.read_relay_master_config(0xab12), 0u);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("relay_master.conf open err"),
              std::string::npos);
    // The first line is a comment and the second does not match, as the key is looked for in lower
    // case. The third gives 1f, read as hexadecimal, and ends the search before the 2 of the last
    // line.
    write("relay_master.conf", "#0xab12=5\n0xAB12=7\n0xab12=1f\n0xab12=2\n");
    EXPECT_EQ(rrc.read_relay_master_config(0xab12), 0x1fu);
    // A device the file does not list gets 0, as when the file is missing.
    EXPECT_EQ(rrc.read_relay_master_config(0xcd), 0u);
}

// A relay master's C-RNTI is read whole and within 16 bits, or refused with a line: the device
// then has none.
TEST_F(Msg6ConfigTest, RelayMasterValueIsReadWholeOrRefusedWithALine) {
    GatewayRrc rrc;
    // Trailing blanks and a carriage return are accepted, but a leading blank ends the value at
    // once, so " 5" is reported as empty. 1ffff needs 17 bits and would be cut to ffff if it were
    // not refused; the 17 digits of the last case do not fit in 64 bits.
    const struct {
        const char* value;
        uint32_t rnti;
        const char* line;  // nullptr: none
    } cases[] = {
        {"ffff", 0xffff, nullptr},
        {"0x1f", 0x1f, nullptr},
        {"1f \r", 0x1f, nullptr},
        {"1ffff", 0, "0xab12=1ffff out of range [0,0xffff], kept 0"},
        {"zz", 0, "0xab12=zz is not a number, kept 0"},
        {"1fz", 0, "0xab12=1fz is not a number, kept 0"},
        {"", 0, "0xab12= is not a number, kept 0"},
        {"-1", 0, "0xab12=-1 is not a number, kept 0"},
        {" 5", 0, "0xab12= is not a number, kept 0"},
        {"0x", 0, "0xab12=0x is not a number, kept 0"},
        {"fffffffffffffffff", 0, "0xab12=fffffffffffffffff out of range [0,0xffff], kept 0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        // The second line holds a good value for the same device. A refused first line must still
        // give 0, so a result of 2 would mean the search went on past it.
        write("relay_master.conf", std::string("0xab12=") + c.value + "\n0xab12=2\n");
        testing::internal::CaptureStdout();
        EXPECT_EQ(rrc.read_relay_master_config(0xab12), c.rnti);
        const std::string out = testing::internal::GetCapturedStdout();
        if (c.line == nullptr)
            EXPECT_EQ(out.find("relay master"), std::string::npos) << out;
        else
            EXPECT_NE(out.find(std::string("line 1: ") + c.line), std::string::npos) << out;
    }
}

}  // namespace
