#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "mw_hooks.h"
#include "support/ddc_test_support.h"

namespace {

class DdcConfigTest : public DdcTest {
protected:
    void SetUp() override {
        DdcTest::SetUp();
        char tmpl[] = "/tmp/ddc_conf_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        path_ = dir_ + "/ddc.conf";
    }
    void TearDown() override {
        unlink(path_.c_str());
        rmdir(dir_.c_str());
        DdcTest::TearDown();
    }
    void Write(const std::string& text) {
        FILE* fp = fopen(path_.c_str(), "w");
        ASSERT_NE(fp, nullptr);
        fputs(text.c_str(), fp);
        fclose(fp);
    }
    std::string dir_;
    std::string path_;
};

TEST_F(DdcConfigTest, MissingFileKeepsTheDefaultsWithARedLine) {
    mw_set_exec_path((dir_ + "/").c_str());
    DdcOutputCapture out;
    ddc_->ReadDdcConfig();
    mw_set_exec_path("");
    EXPECT_TRUE(out.Contains("\033[1;31mReadDdcConfig] ERR] file open error=" + dir_ +
                             "/config/ddc.conf\n"))
        << out.Text();
    EXPECT_STREQ(ddc_->app_peer_ip, "127.0.0.1");
    EXPECT_EQ(ddc_->app_peer_port, 50001u);
}

// A directory in place of the file opens and reads as nothing: said as a missing file.
TEST_F(DdcConfigTest, DirectoryInPlaceOfTheFileIsSaidAsAMissingOne) {
    ASSERT_EQ(mkdir(path_.c_str(), 0700), 0);
    DdcOutputCapture out;
    EXPECT_EQ(ddc_->ReadDdcConfigFile(path_.c_str()), -1);
    rmdir(path_.c_str());
    EXPECT_TRUE(out.Contains("\033[1;31mReadDdcConfig] ERR] file open error=" + path_ + "\n"))
        << out.Text();
    EXPECT_STREQ(ddc_->app_peer_ip, "127.0.0.1");
}

TEST_F(DdcConfigTest, HashLinesAreSkippedWholeAndLaterLinesOverride) {
    Write(
        "app_ip=10.0.0.1\n# app_ip=10.9.9.9\napp_port=4000 # app_port=1\n"
        "  app_ip=192.168.1.20\r\napp_port=6000\n");
    DdcOutputCapture out;
    EXPECT_EQ(ddc_->ReadDdcConfigFile(path_.c_str()), 0);
    EXPECT_STREQ(ddc_->app_peer_ip, "192.168.1.20");
    EXPECT_EQ(ddc_->app_peer_port, 6000u);
    EXPECT_TRUE(out.Contains("app_peer_port=6000\n"));
    EXPECT_FALSE(out.Contains("app_peer_port=4000"));
}

// Only the line end is cut: a last line without one keeps its last character.
TEST_F(DdcConfigTest, LastLineWithoutLineEndIsReadWhole) {
    Write("app_ip=10.1.2.3\napp_port=50001");
    ddc_->ReadDdcConfigFile(path_.c_str());
    EXPECT_EQ(ddc_->app_peer_port, 50001u);
    Write("app_port=50002\napp_ip=10.1.2.4");
    ddc_->ReadDdcConfigFile(path_.c_str());
    EXPECT_STREQ(ddc_->app_peer_ip, "10.1.2.4");
}

// A line over 255 characters is skipped whole: its tail is no line of its own.
TEST_F(DdcConfigTest, OverlongLineIsSkippedWithItsTail) {
    Write("app_port=7000\n" + std::string(250, 'x') + "app_port=1234 app_ip=1.2.3.4\n" +
          "app_ip=10.0.0.7\n");
    DdcOutputCapture out;
    ddc_->ReadDdcConfigFile(path_.c_str());
    EXPECT_EQ(ddc_->app_peer_port, 7000u);
    EXPECT_STREQ(ddc_->app_peer_ip, "10.0.0.7");
    EXPECT_TRUE(out.Contains("longer than 257 characters, line skipped")) << out.Text();
}

struct BadValue {
    const char* line;
    const char* expect;
};

// Only a dotted IPv4 address and a port 1 to 65535 are taken; others keep the earlier value.
TEST_F(DdcConfigTest, BadValuesAreRefusedKeepingTheEarlierOne) {
    const BadValue cases[] = {
        {"app_ip=1234567890123456789012", "app_ip=1234567890123456789012: not a dotted IPv4"},
        {"app_ip=localhost", "app_ip=localhost: not a dotted IPv4 address"},
        {"app_ip=10.0.0.256", "app_ip=10.0.0.256: not a dotted IPv4 address"},
        {"app_ip=", "app_ip=: not a dotted IPv4 address"},
        {"app_port=0", "app_port=0: out of range 1..65535"},
        {"app_port=65536", "app_port=65536: out of range 1..65535"},
        {"app_port=-5", "app_port=-5: out of range 1..65535"},
        {"app_port=50x", "app_port=50x: not a whole number"},
        {"app_port=", "app_port=: not a whole number"},
        {"app_port=+5", "app_port=+5: not a whole number"},
        {"app_port=99999999999999999999", "app_port=99999999999999999999: out of range"},
    };
    for (const BadValue& c : cases) {
        Write(std::string("app_ip=10.0.0.9\napp_port=5000\n") + c.line + "\n");
        DdcOutputCapture out;
        // Counted, so that start-up ends on it.
        EXPECT_EQ(ddc_->ReadDdcConfigFile(path_.c_str()), 1) << c.line;
        EXPECT_STREQ(ddc_->app_peer_ip, "10.0.0.9") << c.line;
        EXPECT_EQ(ddc_->app_peer_port, 5000u) << c.line;
        // Said where it stands: the file and the line.
        EXPECT_TRUE(out.Contains(path_ + ":3: " + c.expect)) << c.line << "\n" << out.Text();
    }
    Write("app_port=65535\napp_ip=255.255.255.255\n");
    ddc_->ReadDdcConfigFile(path_.c_str());
    EXPECT_EQ(ddc_->app_peer_port, 65535u);
    EXPECT_STREQ(ddc_->app_peer_ip, "255.255.255.255");
}

// Only the line end is cut: "\r\n", "\n", or none on the last line.
TEST_F(DdcConfigTest, LineEndsAreCutWhateverTheirForm) {
    Write("app_ip=10.0.0.8\r\n\napp_port=50001");
    ddc_->ReadDdcConfigFile(path_.c_str());
    EXPECT_STREQ(ddc_->app_peer_ip, "10.0.0.8");
    EXPECT_EQ(ddc_->app_peer_port, 50001u);
}

}  // namespace
