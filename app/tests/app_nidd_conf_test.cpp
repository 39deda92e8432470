// config/nidd.conf: keys anywhere in a line, '#' lines skipped, later lines override, defaults.
#include <gtest/gtest.h>
#include <stdio.h>

#include <string>

#include "app_nidd_conf.h"

namespace {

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

TEST(AppNiddConf, EmptyFileKeepsTheDefaults) {
    const app_nidd_conf_t c = read_text("");
    EXPECT_STREQ("", c.tun_ip);
    EXPECT_EQ(0u, c.u_tun_ip);
    EXPECT_EQ(5683, c.dev_port);
    EXPECT_EQ(0xC0A81901u, c.as_ip);
}

}  // namespace
