// The device parameter store through the console: its commands appear with the first factory
// reset, the file config/device.conf is read line by line and replaced whole.
#include "vorel_flash.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "device_param_text.h"
#include "device_rrc.h"
#include "gateway_rrc.h"
#include "gw_commands.h"
#include "mw_hooks.h"
#include "mw_init.h"
#include "mw_shell.h"
#include "vorel_flash_linux.h"

namespace fs = std::filesystem;

namespace {

std::string file_text(const std::string& path) {
    std::ifstream in(path);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// What a console line prints.
std::string run(const char* line) {
    testing::internal::CaptureStdout();
    MwShell::InputCommandProc(line);
    return testing::internal::GetCapturedStdout();
}

bool has_command(const char* name) {
    MwShell* shell = MwShell::Instance();
    for (int i = 0; i < shell->GetCommandCount(); i++) {
        if (strcmp(shell->GetCommand(i)->_commandString, name) == 0)
            return true;
    }
    return false;
}

Kesa_device_param_t factory() {
    Kesa_device_param_t p;
    memset(&p, 0, sizeof(p));
    device_param_set_factory(&p);
    return p;
}

// The program's directory is a run directory of the test's own, with config/ in it.
class DeviceStore : public ::testing::Test {
protected:
    void SetUp() override {
        MwInit::Instance();
        // kesagw's start-up registers the console's "factoryreset".
        static bool registered = false;
        if (!registered) {
            testing::internal::CaptureStdout();
            gw_register_commands();
            testing::internal::GetCapturedStdout();
            registered = true;
        }
        char tmpl[] = "/tmp/vorel_flash_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        fs::create_directories(dir_ + "/config");
        ASSERT_EQ(mw_set_exec_path(dir_.c_str()), 0);
        conf_ = dir_ + "/config/device.conf";
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    // Names in config/ other than device.conf: a write leaves none behind.
    std::string others_in_config() const {
        std::string names;
        for (const auto& e : fs::directory_iterator(dir_ + "/config")) {
            if (e.path().filename() != "device.conf")
                names += e.path().filename().string() + " ";
        }
        return names;
    }
    std::string dir_;
    std::string conf_;
};

// First in this file: until the first factory reset the record is zero and there are no
// commands.
TEST_F(DeviceStore, CommandsAppearWithTheFirstFactoryReset) {
    if (has_command("wrpa"))
        GTEST_SKIP() << "an earlier test of this process made the store";
    Kesa_device_param_t zero;
    memset(&zero, 0, sizeof(zero));
    ASSERT_EQ(memcmp(&g_device_param, &zero, sizeof(zero)), 0);
    EXPECT_NE(run("shpa\n").find(" shpa : Not defined command"), std::string::npos);

    // "factoryreset" is registered once, however often the registration runs.
    testing::internal::CaptureStdout();
    gw_register_commands();
    gw_register_commands();
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out.find("[factoryreset]"), std::string::npos) << out;

    out = run("factoryreset\n");
    EXPECT_NE(out.find("VorelResetFactoryFlash\nFactoryReset]\nVorelFlash::Init\n"),
              std::string::npos)
        << out;
    MwShell* shell = MwShell::Instance();
    int first = -1;
    for (int i = 0; i < shell->GetCommandCount(); i++) {
        if (strcmp(shell->GetCommand(i)->_commandString, "wrpa") == 0)
            first = i;
    }
    ASSERT_GE(first, 0);
    const char* names[][2] = {{"wrpa", "write"}, {"rdpa", "read"},    {"spa", "set"},
                              {"shpa", "show"},  {"init_pa", "init"}, {"er_pa", "erase"}};
    for (int i = 0; i < 6; i++) {
        const MwCommand* c = shell->GetCommand(first + i);
        ASSERT_NE(c, nullptr);
        EXPECT_STREQ(c->_commandString, names[i][0]);
        EXPECT_STREQ(c->_commentString, names[i][1]);
    }
    // The zero equipment id is kept; the record is written back.
    Kesa_device_param_t want = factory();
    want.equipment_id = 0;
    want.mon_svc_id = 0;
    EXPECT_EQ(memcmp(&g_device_param, &want, sizeof(want)), 0);
    EXPECT_EQ(file_text(conf_), device_param_file_text(want));
    EXPECT_EQ(others_in_config(), "");

    // A second reset makes no second store.
    VorelFlash* store = VorelFlash::Instance();
    VorelResetFactoryFlash();
    EXPECT_EQ(VorelFlash::Instance(), store);
}

TEST_F(DeviceStore, FactoryResetKeepsTheEquipmentId) {
    VorelResetFactoryFlash();
    std::string out = run("spa equip_id 1234\n");
    EXPECT_NE(out.find("equip_id = 0x00001234\n"), std::string::npos) << out;
    EXPECT_NE(file_text(conf_).find("equip_id=0x00001234\n"), std::string::npos);
    run("spa gw_id 7\n");
    run("factoryreset\n");
    EXPECT_EQ(g_device_param.equipment_id, 0x1234u);
    EXPECT_EQ(g_device_param.mon_svc_id, 0x1234u);
    EXPECT_EQ(g_device_param.gw_id, 100);
    std::string text = file_text(conf_);
    EXPECT_NE(text.find("equip_id=0x00001234\nmeter"), std::string::npos) << text;
    EXPECT_NE(text.find("mon_svc_id=1234\n"), std::string::npos) << text;
    EXPECT_NE(text.find("gw_id=64\n"), std::string::npos) << text;
}

// A value that is not read whole is refused with the value kept: the field and the file stay.
TEST_F(DeviceStore, RefusedValueChangesNeitherTheFieldNorTheFile) {
    VorelResetFactoryFlash();
    run("spa num_ch 2\n");
    const std::string before = file_text(conf_);
    const std::string out = run("spa num_ch 100x\n");
    EXPECT_NE(out.find("num_ch 100x is not a whole decimal number of 32 bits, kept num_car = 2\n"),
              std::string::npos)
        << out;
    EXPECT_EQ(out.find("argv[0]"), std::string::npos) << out;
    EXPECT_EQ(g_device_param.num_ch, 2);
    EXPECT_EQ(file_text(conf_), before);
}

// "spa" has a device role read its settings again; it asks the RRC slot and never fills it.
TEST_F(DeviceStore, SetFieldRereadsTheDeviceRolesSettingsOnly) {
    VorelResetFactoryFlash();
    run("spa gw_id 7\n");
    EXPECT_EQ(*Rrc::Instance(), nullptr);

    testing::internal::CaptureStdout();
    DeviceRrc* device = (*DeviceRrc::Instance())->device_role();
    testing::internal::GetCapturedStdout();
    ASSERT_NE(device, nullptr);
    run("spa gw_id 0x12345\n");
    run("spa sps_period 300\n");
    EXPECT_EQ(device->m_devDB.m_cell_id, 0x2345);
    EXPECT_EQ(device->_sps_period, 300u);
    testing::internal::CaptureStdout();
    DeviceRrc::ReleaseInstance();
    testing::internal::GetCapturedStdout();

    // The gateway role has no device settings: the field is set and nothing else happens.
    ASSERT_NE(*GatewayRrc::Instance(), nullptr);
    run("spa gw_id 9\n");
    EXPECT_EQ(g_device_param.gw_id, 9);
    GatewayRrc::ReleaseInstance();
}

TEST_F(DeviceStore, EraseIsNotWrittenAndInitKeepsTheCalibrationWords) {
    VorelResetFactoryFlash();
    std::string before = file_text(conf_);
    run("er_pa\n");
    std::string out = run("shpa\n");
    EXPECT_NE(out.find(" head        = 0xFFFFFFFF\n"), std::string::npos) << out;
    EXPECT_NE(out.find(" gw_id       = -1(0xffffffff)\n"), std::string::npos) << out;
    EXPECT_NE(out.find(" rxp_offset  = -1\n rf_cal      = valid\n"), std::string::npos) << out;
    EXPECT_EQ(file_text(conf_), before);
    EXPECT_EQ(VorelFlash::Instance()->is_write_flash_enable, 0);

    out = run("init_pa\n");
    EXPECT_NE(out.find("VorelFlash::Init\n"), std::string::npos);
    Kesa_device_param_t want = factory();
    memset(want.rsvd, 0xFF, sizeof(want.rsvd));
    memset(want.rf_cal_table, 0xFF, sizeof(want.rf_cal_table));
    EXPECT_EQ(memcmp(&g_device_param, &want, sizeof(want)), 0);
    EXPECT_EQ(file_text(conf_), device_param_file_text(want));
}

TEST_F(DeviceStore, SetShowsOrRefuses) {
    VorelResetFactoryFlash();
    for (const char* line : {"spa\n", "spa ver\n", "spa ver 13 14\n"}) {
        std::string out = run(line);
        EXPECT_NE(out.find("======== g_device        ============="), std::string::npos) << line;
    }
    Kesa_device_param_t before = g_device_param;
    std::string text = file_text(conf_);
    std::string out = run("spa max_tx_pow_linear 25\n");
    EXPECT_EQ(out, "argv[0]=max_tx_pow_linear argv[1]=25\n");
    EXPECT_EQ(memcmp(&g_device_param, &before, sizeof(before)), 0);
    EXPECT_EQ(file_text(conf_), text);

    EXPECT_EQ(run("spa tl_period 0\n"), "tl_period=1\n");
    EXPECT_EQ(run("spa max_tx_pow 23\n"), "max_tx_pow=0x23\n");
    EXPECT_EQ(run("spa ver 13\n"), "ver = 13\n");
    text = file_text(conf_);
    EXPECT_NE(text.find("tl_period=1\n"), std::string::npos) << text;
    EXPECT_NE(text.find("max_tx_pow=23\n"), std::string::npos) << text;

    // "wrpa" writes the record as it stands.
    run("er_pa\n");
    run("wrpa\n");
    EXPECT_NE(file_text(conf_).find("head=0xffffffff\n"), std::string::npos);
}

TEST_F(DeviceStore, ReadTakesGoodLinesAndSkipsBadOnes) {
    VorelResetFactoryFlash();
    std::string text =
        "# ver=1 in a comment\n"
        "ver=13\n"
        "x_rf_band=917\n"
        "gw_id=1f # a comment after the value\n"
        "tier=\n"
        "meter=99999999999\n"
        "tl_period=5\n" +
        std::string(300, 'a') + " ta=1\n" + std::string("num_sf=3\0num_fr=1\n", 18) +
        " rf_cal_table=1,2,3,4,5,6,7,8,9\n"
        "no key at all\n"
        "max_tx_gain=60";
    std::ofstream(conf_, std::ios::binary) << text;
    Kesa_device_param_t want = g_device_param;
    want.ver = 19;
    want.rf_band = 917;
    want.tl_period = 5;
    std::string out = run("rdpa\n");
    want.max_tx_gain = 60;
    EXPECT_EQ(memcmp(&g_device_param, &want, sizeof(want)), 0) << out;
    for (const char* said :
         {"device.conf:5 tier= needs", "device.conf:6 meter= needs", "device.conf:8 longer than",
          "device.conf:9 holds a NUL", "device.conf:10 rf_cal_table= must begin"})
        EXPECT_NE(out.find(said), std::string::npos) << said << "\n" << out;
    // The comment on the gw_id line makes it a comment line.
    EXPECT_EQ(g_device_param.gw_id, 100);
}

TEST_F(DeviceStore, DirectoryInPlaceOfTheFileIsReportedAsAMissingOne) {
    VorelResetFactoryFlash();
    fs::remove(conf_);
    fs::create_directory(conf_);
    Kesa_device_param_t before = g_device_param;
    std::string out = run("rdpa\n");
    fs::remove(conf_);
    EXPECT_EQ(out, "\033[1;31m" + conf_ + " FILE Open Error! \n\033[0m");
    EXPECT_EQ(memcmp(&g_device_param, &before, sizeof(before)), 0);
}

TEST_F(DeviceStore, MissingFileIsReportedAndTheRecordKept) {
    VorelResetFactoryFlash();
    fs::remove(conf_);
    run("spa meter 4\n");  // written again ...
    fs::remove(conf_);     // ... and gone
    Kesa_device_param_t before = g_device_param;
    std::string out = run("rdpa\n");
    EXPECT_EQ(out, "\033[1;31m" + conf_ + " FILE Open Error! \n\033[0m");
    EXPECT_EQ(memcmp(&g_device_param, &before, sizeof(before)), 0);
    // The store still answers.
    EXPECT_NE(run("shpa\n").find(" meter       = 4\n"), std::string::npos);
}

TEST_F(DeviceStore, FailedWriteLeavesTheOldFileWhole) {
    VorelResetFactoryFlash();
    VorelFlash* store = VorelFlash::Instance();
    // The old "file" cannot be replaced: it is a directory with a file in it.
    fs::remove(conf_);
    fs::create_directories(conf_);
    std::ofstream(conf_ + "/keep") << "old\n";
    std::string out = run("spa meter 7\n");
    EXPECT_NE(out.find(conf_ + " not written: rename failed"), std::string::npos) << out;
    EXPECT_NE(out.find("the file is kept as it was\n\033[0m"), std::string::npos) << out;
    EXPECT_EQ(file_text(conf_ + "/keep"), "old\n");
    EXPECT_EQ(others_in_config(), "");
    // Still marked: the next write that succeeds takes the change.
    EXPECT_EQ(store->is_write_flash_enable, 1);
    fs::remove_all(conf_);
    EXPECT_EQ(store->WriteBack(), 0);
    EXPECT_NE(file_text(conf_).find("meter=7\n"), std::string::npos);

    // Without config/ no new file can be made.
    fs::remove_all(dir_ + "/config");
    store->WriteEnable();
    testing::internal::CaptureStdout();
    EXPECT_EQ(store->WriteBack(), -1);
    out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("not written: creating its new file failed"), std::string::npos) << out;
}

// config/device.conf a link to the persistent copy elsewhere: the copy is what changes, and the
// link stays a link; a link to nothing is refused with a line.
TEST_F(DeviceStore, WritesThroughALinkToItsTarget) {
    const std::string persist = dir_ + "/persist";
    fs::create_directories(persist);
    const std::string target = persist + "/device.conf";
    std::ofstream(target) << "tier=0\n";
    fs::create_symlink(target, conf_);
    VorelResetFactoryFlash();
    run("spa tier 3\n");
    EXPECT_TRUE(fs::is_symlink(conf_));
    EXPECT_NE(file_text(target).find("tier=3\n"), std::string::npos) << file_text(target);
    EXPECT_EQ(others_in_config(), "");
    size_t in_persist = 0;
    for (const auto& e : fs::directory_iterator(persist))
        in_persist += e.path().filename() == "device.conf" ? 0 : 1;
    EXPECT_EQ(in_persist, 0u);

    fs::remove(target);
    const std::string out = run("spa tier 4\n");
    EXPECT_NE(out.find(conf_ + " not written: finding the file its link names failed"),
              std::string::npos)
        << out;
    EXPECT_TRUE(fs::is_symlink(conf_));
    EXPECT_FALSE(fs::exists(target));
}

TEST_F(DeviceStore, WrittenFileReadsBack) {
    VorelResetFactoryFlash();
    run("spa relay_target 0xabc\n");
    run("spa rpt_interval 30\n");
    Kesa_device_param_t written = g_device_param;
    run("er_pa\n");
    run("rdpa\n");
    // size_pre and relay_master are not in what is read.
    written.size_pre = -1;
    written.relay_master = 0xFFFFFFFF;
    memset(written.rsvd, 0xFF, sizeof(written.rsvd));
    EXPECT_EQ(memcmp(&g_device_param, &written, sizeof(written)), 0);
}

TEST_F(DeviceStore, ShippedFileHoldsTheFactoryValues) {
    VorelResetFactoryFlash();
    std::string shipped = file_text(std::string(KESA_DEFAULT_CONFIG_DIR) + "/device.conf");
    Kesa_device_param_t p = factory();
    EXPECT_EQ(shipped, device_param_file_text(p));
}

}  // namespace
