// config/nidd.conf: keys anywhere in a line, '#' lines skipped, later lines override, defaults.
#include <gtest/gtest.h>
#include <stdio.h>

#include <string>

#include "app_nidd_conf.h"

namespace {

// Returns the settings by value for tests that look only at the result. The defaults go in first,
// so a key that the text leaves out or the reader refuses shows its default; what the reader
// prints is captured and dropped.
app_nidd_conf_t read_text(const std::string& text) {
    app_nidd_conf_t c;
    app_nidd_conf_defaults(&c);
    FILE* f = fmemopen(const_cast<char*>(text.data()), text.size(), "r");
    testing::internal::CaptureStdout();
    app_read_nidd_conf(f, &c);
    testing::internal::GetCapturedStdout();
    fclose(f);
    return c;
}

TEST(AppNiddConf, KeysCommentsAndOverrides) {
    const app_nidd_conf_t c = read_text(
        "  proxy_ip=10.0.0.1\nnetmask_bit=24\npool_num=8\npool_num=16\n"
        "as_ip=10.1.1.1 # the lab server\ndev_port=6000\n");
    EXPECT_STREQ("10.0.0.1", c.tun_ip);
    EXPECT_EQ(0x0A000001u, c.u_tun_ip);
    EXPECT_EQ(24, c.netmask_bit);
    EXPECT_EQ(16, c.num_of_ip_pool);
    EXPECT_EQ(6000, c.dev_port);
    EXPECT_EQ(0xC0A81901u, c.as_ip) << "the commented line is skipped whole";
    EXPECT_EQ(20000, c.as_port);
}

// A prefix length or pool size the address cannot hold: a line, and the settings of a missing
// file for what it touches.
TEST(AppNiddConf, PrefixAndPoolThatTheAddressCannotHoldAreRefused) {
    struct Case {
        const char* text;
        const char* tun_ip;
        int netmask_bit;
        int pool_num;
        const char* line;  // "" for none
    };
    const Case cases[] = {
        {"proxy_ip=10.0.0.1\nnetmask_bit=24\npool_num=253\n", "10.0.0.1", 24, 253, ""},
        {"proxy_ip=10.0.0.1\nnetmask_bit=24\npool_num=254\n", "10.0.0.1", 24, 0,
         "pool_num=254 runs past the broadcast address 10.0.0.255 (at most 253 behind "
         "10.0.0.1)"},
        {"proxy_ip=10.0.0.200\nnetmask_bit=24\npool_num=60\n", "10.0.0.200", 24, 0,
         "pool_num=60 runs past the broadcast address 10.0.0.255 (at most 54 behind"},
        {"proxy_ip=10.0.0.1\nnetmask_bit=16\npool_num=70000\n", "10.0.0.1", 16, 0,
         "pool_num=70000 runs past"},
        {"proxy_ip=10.0.0.1\nnetmask_bit=24\npool_num=-4\n", "10.0.0.1", 24, 0,
         "pool_num=-4 below 0"},
        {"netmask_bit=24\npool_num=4\n", "", 24, 0, "pool_num=4 without proxy_ip"},
        {"proxy_ip=10.0.0.1\nnetmask_bit=30\npool_num=1\n", "10.0.0.1", 30, 1, ""},
        {"proxy_ip=10.0.0.1\nnetmask_bit=30\npool_num=2\n", "10.0.0.1", 30, 0,
         "broadcast address 10.0.0.3 (at most 1 behind"},
        {"proxy_ip=10.0.0.1\nnetmask_bit=0\npool_num=4\n", "", 0, 0,
         "netmask_bit=0: a prefix length is 1 to 30"},
        {"proxy_ip=10.0.0.1\npool_num=4\n", "", 0, 0, "netmask_bit=0: a prefix"},
        {"proxy_ip=10.0.0.1\nnetmask_bit=31\n", "", 0, 0, "netmask_bit=31: a prefix"},
        {"proxy_ip=10.0.0.1\nnetmask_bit=280\n", "", 0, 0, "netmask_bit=280: a prefix"},
        {"proxy_ip=10.0.0.1\nnetmask_bit=-8\n", "", 0, 0, "netmask_bit=-8: a prefix"},
    };
    for (const Case& k : cases) {
        app_nidd_conf_t c;
        app_nidd_conf_defaults(&c);
        // The stream reads straight from this buffer, so the string has to live until fclose.
        const std::string text = k.text;
        FILE* f = fmemopen(const_cast<char*>(text.data()), text.size(), "r");
        testing::internal::CaptureStdout();
        app_read_nidd_conf(f, &c);
        // Capture ends before the checks, so that their failure messages still reach the console.
        const std::string out = testing::internal::GetCapturedStdout();
        fclose(f);
        EXPECT_STREQ(k.tun_ip, c.tun_ip) << k.text;
        EXPECT_EQ(k.netmask_bit, c.netmask_bit) << k.text;
        EXPECT_EQ(k.pool_num, c.num_of_ip_pool) << k.text;
        // find("") matches at position 0 of whatever was printed, so a case without a line needs
        // its own check: no bold red escape sequence in the output.
        if (*k.line != '\0')
            EXPECT_NE(std::string::npos, out.find(k.line)) << k.text << out;
        else
            EXPECT_EQ(std::string::npos, out.find("\033[1;31m")) << k.text << out;
    }
}

// Every number and address is read whole and in range: anything else is refused with a line
// naming the key and the value, and the setting keeps what it held (the default here).
TEST(AppNiddConf, ValuesNotWholeOrOutOfRangeAreRefusedWithALine) {
    struct Case {
        // A std::string with its length given, since one case holds a NUL in its 21 bytes and a
        // plain C string would end there.
        std::string text;
        const char* line;
        const char* tun_ip;
        int netmask_bit;
    };
    // The /8 prefix leaves room for millions of addresses, so 65536 and 70000 meet the 65535 limit
    // here and not the broadcast address. The number after the file name is the line of the
    // refused key, counted from 1.
    const Case cases[] = {
        {"proxy_ip=10.0.0.1\nnetmask_bit=2x4\npool_num=4\n",
         "config/nidd.conf:2: netmask_bit=2x4: not a whole number", "", 0},
        {"proxy_ip=10.0.0.1\nnetmask_bit=8\npool_num=65536\n", "pool_num=65536 above 65535",
         "10.0.0.1", 8},
        {"proxy_ip=10.0.0.1\nnetmask_bit=8\npool_num=70000\n", "pool_num=70000 above 65535",
         "10.0.0.1", 8},
        {"proxy_ip=10.0.0.1\nnetmask_bit=24\npool_num=4x\n",
         "config/nidd.conf:3: pool_num=4x: not a whole number", "10.0.0.1", 24},
        {"dev_port=99999\n", "config/nidd.conf:1: dev_port=99999: out of range 1..65535", "", 0},
        {"dev_port=-1\n", "dev_port=-1: out of range 1..65535", "", 0},
        {"dev_port=\n", "dev_port=: not a whole number", "", 0},
        {"as_port=123456\n", "as_port=123456: out of range 1..65535", "", 0},
        {"as_ip=10.0.0.999\n", "config/nidd.conf:1: as_ip=10.0.0.999: not a dotted IPv4 address",
         "", 0},
        {"as_ip=10.0.0.1zz\n", "as_ip=10.0.0.1zz: not a dotted IPv4 address", "", 0},
        {"proxy_ip=10.0.0.1.5\n", "proxy_ip=10.0.0.1.5: not a dotted IPv4 address", "", 0},
        {std::string("proxy_ip=10.0.0.1\0zz\n", 21), "holds a NUL byte", "", 0},
    };
    for (const Case& k : cases) {
        app_nidd_conf_t c;
        // Fresh defaults for each case, so nothing accepted in one can hide a refusal in the next.
        app_nidd_conf_defaults(&c);
        FILE* f = fmemopen(const_cast<char*>(k.text.data()), k.text.size(), "r");
        testing::internal::CaptureStdout();
        app_read_nidd_conf(f, &c);
        const std::string out = testing::internal::GetCapturedStdout();
        fclose(f);
        EXPECT_NE(std::string::npos, out.find(k.line)) << k.text << "\n" << out;
        EXPECT_STREQ(k.tun_ip, c.tun_ip) << k.text;
        EXPECT_EQ(k.netmask_bit, c.netmask_bit) << k.text;
        // Holds for all cases: either pool_num is absent or refused, or, after netmask_bit=2x4,
        // the valid pool_num=4 falls with the missing prefix.
        EXPECT_EQ(0, c.num_of_ip_pool) << k.text;
        EXPECT_EQ(5683, c.dev_port) << k.text;
        EXPECT_EQ(0xC0A81901u, c.as_ip) << k.text;
        EXPECT_EQ(20000, c.as_port) << k.text;
    }
}

TEST(AppNiddConf, EmptyFileKeepsTheDefaults) {
    const app_nidd_conf_t c = read_text("");
    EXPECT_STREQ("", c.tun_ip);
    // No proxy_ip leaves both forms of the address unset, the text empty and the number 0.
    EXPECT_EQ(0u, c.u_tun_ip);
    EXPECT_EQ(5683, c.dev_port);
    EXPECT_EQ(0xC0A81901u, c.as_ip);
}

}  // namespace
