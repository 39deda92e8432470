// kesagw's RRC console on the stand-in board, on the IoT and the metering map: the reports and
// commands answer, the dump files land in the run directory, and bad lines change nothing.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "kesagw_run.h"

namespace fs = std::filesystem;

namespace {

constexpr int kTimeoutMs = 120000;

std::string file_text(const std::string& path) {
    std::ifstream in(path);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

class KesagwRrcCommands : public ::testing::Test {
protected:
    void Boot(bool metering) {
        if (metering) {
            std::string text = file_text(run_.Dir() + "/config/system.conf");
            text.replace(text.find("service_mode=1"), 14, "service_mode=0");
            run_.WriteConfig("system.conf", text);
        }
        ASSERT_EQ(run_.Start(), 0);
        int seen = Proc().WaitForAny({"GW> ", "board access not in the build"}, kTimeoutMs);
        ASSERT_EQ(seen, 0) << Proc().Output();
        // The map is laid out when the system configuration goes to the MAC with the MIB.
        ASSERT_TRUE(Proc().WaitFor("hfn sfn op ref", kTimeoutMs)) << Proc().Output();
    }
    ChildProcess& Proc() { return run_.Proc(); }
    // Sends one console line and waits for text in what follows it; with prompt, also for the
    // prompt after it (a command that gw_rrc runs answers after the prompt).
    void Send(const std::string& line, const std::string& answer, bool prompt = true) {
        size_t from = Proc().Output().size();
        ASSERT_EQ(Proc().Write(line), 0);
        ASSERT_TRUE(Proc().WaitFor(answer, kTimeoutMs, from)) << line << " gave:\n"
                                                              << Proc().Output().substr(from);
        if (!prompt)
            return;
        size_t at = Proc().Output().find(answer, from) + answer.size();
        ASSERT_TRUE(Proc().WaitFor("GW> ", kTimeoutMs, at)) << Proc().Output().substr(from);
    }
    // What a line printed up to the prompt after it.
    std::string Answer(const std::string& line) {
        size_t from = Proc().Output().size();
        EXPECT_EQ(Proc().Write(line), 0);
        EXPECT_TRUE(Proc().WaitFor("GW> ", kTimeoutMs, from));
        return Proc().Output().substr(from);
    }
    void Quit() {
        ASSERT_EQ(Proc().Write("quit\n"), 0);
        EXPECT_EQ(Proc().WaitExit(kTimeoutMs), 0) << Proc().Output();
    }

    KesagwRun run_;
};

TEST_F(KesagwRrcCommands, IotMapAnswersAndSurvivesBadLines) {
    Boot(false);
    Send("rsc\n", "src 0:all 1:sps 2:cqi 3:sr 4:Relay 5:rlr\n");
    Send("rsc 3\n", "MainLink SR\n");
    Send("rsc 2\n", "MainLink CQI max=24\n");
    Send("rsc 0\n", "===================== RLR");
    Send("show_slot\n", "mode is not AMI\n");
    Send("show_slot 2\n", "  relay :used=   0/3600 remained=3600\n");
    Send("rrc\n", " rrc context[0]\n");
    Send("dev_hist\n", "DeviceHistory.size=0\n");
    Send("t\n", "================= Time ==================\nhfn=");
    Send("rs\n", "");
    Send("support_def_conf\n", "support_default_conf=1\n");
    Send("dev_reboot_req 1\n", "dev_reboot_req=1\n");
    Send("use_app_crc 0\n", "use_app_crc=0\n");
    Send("use_app_crc 1\n", "use_app_crc=1\n");
    Send("test_gw_reboot 1 3\n", "test_gw_reboot=1 test_gw_reboot_count=3\n");
    Send("test_gw_reboot 0\n", "test_gw_reboot=0 test_gw_reboot_count=3\n");
    Send("show_msg6\n", "RrcConnectionConfiguration(Message 6)");
    Send("wr_conf msg6\n", "write msg6.conf");
    Send("rd_conf msg6\n", "read msg6 OK\n");

    // The dump beside the program, written again (truncated) by a second run.
    const std::string dump = run_.Dir() + "/ResourceMap_FDD_full_IoT.txt";
    Send("show_rsc\n", "max_dev=24\n");
    const std::string first = file_text(dump);
    EXPECT_NE(first.find("sr_num =1\n"), std::string::npos) << first;
    Send("show_rsc\n", "max_dev=24\n");
    EXPECT_EQ(file_text(dump), first);

    // Bad lines: a line why, or nothing, and the gateway goes on.
    Send("t_sps\n", "t_sps   [tier] [meter_num] ex) tslot 1 5\n");
    Send("t_sps 16 5\n", "a tier is 0 to 15, nothing done");
    Send("t_sps 1 99\n", "at most 30 meters, nothing done");
    Send("t_sps 3 5 3fe\n", "nothing done");
    Send("rel\n", "rel [rnti] [cause]");
    Send("rel 400\n", "rnti=0x400: a C-RNTI is below 0x400, nothing done");
    Send("rel fffffffffffffffffffffff 1\n", "nothing done");
    Send("dereg ffff 1\n", "nothing done");
    const std::string alone = Answer("dereg 5\n");
    EXPECT_EQ(alone.find("dereg]"), std::string::npos) << alone;
    Send("rel 5 1\n", "rel] r=0x5: no context\n", false);
    Send("dereg 5 7\n", "dereg] r=0x5: no context\n", false);
    // A number that is not one, or out of the command's range, is refused with the usage line.
    Send("rsc zz\n", "rsc] selection=zz is not a decimal number, nothing done\nsrc 0:all");
    Send("show_slot 99999999999999999999\n", "nothing done");
    Send("dev_hist zz\n", "dev_hist] equip_id=zz is not a hexadecimal number, nothing done\n");
    Send("rrc ffffffff 9\n", "nothing done\nusage: rrc [rnti] [detail]");
    Send("use_app_crc 2\n", "use_app_crc] flag=2 is not a decimal number from 0 to 1");
    Send("use_app_crc\n", "use_app_crc=1\n");
    Send("rsc " + std::string(80, '3') + "\n", "console line longer than");

    Send("test_rsc\n", "need to reboot", false);
    const std::string all = file_text(run_.Dir() + "/ResourceMap_FDD_full_IoT_all_table.txt");
    EXPECT_NE(all.find("\nca=6 sr_period=10sf cqi_period=120fr duplex=full\n"), std::string::npos);
    Send("t_sps 1 5 a\n", "tier=1 num_of_meter=5 rnti=10\n", false);
    // The test chain holds resources of the map: the map is not laid out again under it.
    Send("test_rsc\n", "test_rsc] 2 contexts hold resources of the map, nothing done", false);
    Send("rsc 3\n", "MainLink SR\n");
    Quit();
}

TEST_F(KesagwRrcCommands, MeteringMapShowsTheRelayLink) {
    Boot(true);
    Send("rsc 0\n", "RelayLink ODD SR\n");
    Send("rsc 4\n", "============= SPS-Relay ============\n");
    Send("show_slot 0\n", "(rrach=900(300) rsync=900) remained=7500\n");
    Send("show_slot 1\n", "  main :used=   0/9000 remained=9000\n");
    // A test chain's slots: the MAC gets no SPS slot from then on.
    Send("t_sps 0 4 20\n", "tier=0 num_of_meter=4 rnti=32\n", false);
    Send("show_slot 1\n", "rnti=32 num_of_slot=");
    Send("rsc 1\n", "============= SPS-Main =============\n");
    Send("show_rsc\n", "max_dev=");
    const std::string text = file_text(run_.Dir() + "/ResourceMap_FDD_full_relay.txt");
    EXPECT_NE(text.find("max_relay_dev="), std::string::npos) << text;
    Send("clear_rlr\n", "");
    Send("rsc 5\n", "===================== RLR");
    Quit();
}

}  // namespace
