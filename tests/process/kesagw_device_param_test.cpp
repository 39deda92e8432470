// kesagw's device parameter store on the stand-in board: the console's factory reset makes its
// commands, which keep config/device.conf in the run directory and survive bad lines and files.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "kesagw_run.h"

namespace fs = std::filesystem;

namespace {

constexpr int kTimeoutMs = 120000;

const char kShowEnd[] = "rf_cal_table=";

std::string file_text(const std::string& path) {
    std::ifstream in(path);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

class KesagwDeviceParam : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(run_.Start(), 0);
        int seen = Proc().WaitForAny({"GW> ", "board access not in the build"}, kTimeoutMs);
        ASSERT_EQ(seen, 0) << Proc().Output();
        conf_ = run_.Dir() + "/config/device.conf";
    }
    ChildProcess& Proc() { return run_.Proc(); }
    // Sends one console line and waits for text in what follows it, then for the prompt that
    // the console gives when the line has run.
    void Send(const std::string& line, const std::string& answer) {
        size_t from = Proc().Output().size();
        ASSERT_EQ(Proc().Write(line), 0);
        ASSERT_TRUE(Proc().WaitFor(answer, kTimeoutMs, from)) << line << " gave:\n"
                                                              << Proc().Output().substr(from);
        size_t at = Proc().Output().find(answer, from) + answer.size();
        ASSERT_TRUE(Proc().WaitFor("GW> ", kTimeoutMs, at)) << Proc().Output().substr(from);
    }
    // Names in config/ that the store may have left behind.
    std::string leftovers() const {
        std::string names;
        for (const auto& e : fs::directory_iterator(run_.Dir() + "/config")) {
            if (e.path().filename().string().rfind("device.conf.", 0) == 0)
                names += e.path().filename().string() + " ";
        }
        return names;
    }
    void Quit() {
        ASSERT_EQ(Proc().Write("quit\n"), 0);
        EXPECT_EQ(Proc().WaitExit(kTimeoutMs), 0) << Proc().Output();
    }

    KesagwRun run_;
    std::string conf_;
};

TEST_F(KesagwDeviceParam, FactoryResetMakesTheCommandsThatKeepTheFile) {
    Send("shpa\n", " shpa : Not defined command");
    size_t from = Proc().Output().size();
    Send("factoryreset\n", "\nVorelFlash::Init\n");
    // The reset's line ends before the store's start-up line begins; another thread's line may
    // come between them.
    const std::string reset_line = "FactoryReset]\n";
    const size_t reset = Proc().Output().find(reset_line, from);
    ASSERT_NE(reset, std::string::npos) << Proc().Output().substr(from);
    EXPECT_NE(Proc().Output().find("\nVorelFlash::Init\n", reset + reset_line.size() - 1),
              std::string::npos)
        << Proc().Output().substr(from);
    EXPECT_NE(Proc().Output().find("VorelResetFactoryFlash\n", from), std::string::npos);
    // The record was zero: its equipment id 0 is kept and is the monitoring service id.
    std::string text = file_text(conf_);
    EXPECT_NE(text.find("head=0x1f2f3f4f\n"), std::string::npos) << text;
    EXPECT_NE(text.find("equip_id=0x00000000\n"), std::string::npos) << text;
    EXPECT_NE(text.find("mon_svc_id=0\n"), std::string::npos) << text;

    Send("spa equip_id 1234\n", "equip_id = 0x00001234\n");
    Send("spa tl_period 0\n", "tl_period=1\n");
    Send("shpa\n", kShowEnd);
    text = file_text(conf_);
    EXPECT_NE(text.find("equip_id=0x00001234\n"), std::string::npos) << text;
    EXPECT_NE(text.find("tl_period=1\n"), std::string::npos) << text;
    Send("factoryreset\n", "VorelFlash::Init\n");
    Send("shpa\n", " mon_svc_id  = 0x1234\n");
    EXPECT_NE(file_text(conf_).find("mon_svc_id=1234\n"), std::string::npos);

    // Erased but not written.
    text = file_text(conf_);
    Send("er_pa\n", "");
    Send("shpa\n", " head        = 0xFFFFFFFF\n");
    EXPECT_EQ(file_text(conf_), text);
    Send("rdpa\n", "");
    Send("shpa\n", " equip_id    = 0x1234\n");
    EXPECT_EQ(leftovers(), "");
    Quit();
}

TEST_F(KesagwDeviceParam, SurvivesBadLinesAndFiles) {
    Send("factoryreset\n", "VorelFlash::Init\n");
    Send("spa\n", kShowEnd);
    Send("spa ver\n", kShowEnd);
    Send("spa no_such_key 5\n", "argv[0]=no_such_key argv[1]=5\n");
    Send("spa max_tx_pow_linear 25\n", "argv[0]=max_tx_pow_linear argv[1]=25\n");
    Send("spa meter zz\n", "meter=0\n");
    Send("spa " + std::string(100, 'k') + " 1\n", "console line longer than");

    // A file of bad lines: each is reported, the good ones taken.
    run_.WriteConfig("device.conf", "ver=13\n#meter=5\ntier=\n" + std::string(400, 'x') + "\n" +
                                        std::string("ta=\0\n", 5) +
                                        " rf_cal_table=1,2,3,4,5,6,7,8,9\nrf_cal_table=1,2\n"
                                        "x_rf_band=917\n");
    size_t from = Proc().Output().size();
    Send("rdpa\n", "rf_cal_table= needs 9");
    Send("shpa\n", " band        = 917\n");
    EXPECT_NE(Proc().Output().find(" ver         = 0x13\n", from), std::string::npos);
    EXPECT_NE(Proc().Output().find(" meter       = 0\n", from), std::string::npos);

    // No file: a red line and the record kept.
    fs::remove(conf_);
    Send("rdpa\n", conf_ + " FILE Open Error! \n\033[0m");
    Send("shpa\n", " band        = 917\n");

    // A directory in place of the file: read as a missing file, and the write says it cannot
    // replace it.
    fs::create_directories(conf_);
    Send("rdpa\n", conf_ + " FILE Open Error! \n\033[0m");
    Send("spa meter 3\n", "the file is kept as it was");
    EXPECT_TRUE(fs::is_directory(conf_));
    EXPECT_EQ(leftovers(), "");
    fs::remove_all(conf_);
    Send("wrpa\n", "");
    EXPECT_NE(file_text(conf_).find("meter=3\n"), std::string::npos);
    Quit();
}

}  // namespace
