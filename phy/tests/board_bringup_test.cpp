// Bring-up of the board through the platform seam, traced on the stand-in board.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "board_access_fixture.h"
#include "sim_modules.h"

namespace {

TEST_F(BoardAccessTest, GatewayBringUpLeavesTheLinesAsSet) {
    testing::internal::CaptureStdout();
    BringUp(QPHY_BOARD_GATEWAY, 12);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("current qspi version : 6 handle="), std::string::npos) << out;
    EXPECT_NE(out.find("qspi drv open\n"), std::string::npos) << out;
    // The driver's list buffer is mapped through /dev/mem.
    EXPECT_NE(out.find("addr = 9F0"), std::string::npos) << out;
    EXPECT_NE(phy_mem, nullptr);
    EXPECT_NE(out.find("EN_SPI_EXT: ON \r\n"), std::string::npos) << out;

    EXPECT_TRUE(Output(96));
    EXPECT_EQ(Line(96), 1);   // chip power
    EXPECT_EQ(Line(115), 1);  // chip select high
    EXPECT_EQ(Line(114), 0);  // clock low
    EXPECT_EQ(Line(98), 1);   // EN_SPI as set
    EXPECT_EQ(Line(97), 0);
    EXPECT_EQ(Line(117), 0);
    EXPECT_EQ(Line(116), 0);
    // Lines outside bank 3 keep their sysfs state.
    int level = -1;
    ASSERT_EQ(board().Sysfs().Value(4, &level), 0);
    EXPECT_EQ(level, 1);
    ASSERT_EQ(board().Sysfs().Value(12, &level), 0);
    EXPECT_EQ(level, 0);

    // The chip answers on layout 2.
    qphy_write_reg(5000, 0x0BADCAFE);
    EXPECT_EQ(qphy_read_reg(5000), 0x0BADCAFE);
    EXPECT_EQ(chip().Peek(5000), 0x0BADCAFEu);
}

// The lines of the chip's QSPI port are outputs from the line set-up on, before the driver
// clocks its first frame: data lines left as inputs would float at the chip.
TEST_F(BoardAccessTest, LineSetUpMakesTheQspiLinesOutputs) {
    struct Case {
        int product;
        int hw_version;
        std::vector<int> data;
        int clk;
        int cs;
    };
    const Case cases[] = {
        {QPHY_BOARD_GATEWAY, 12, {110, 111, 112, 113}, 114, 115},
        {QPHY_BOARD_TESTDEVICE, 1, {114, 115, 116, 117}, 97, 96},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.product);
        board().Reset();
        g_product_name = c.product;
        g_hw_version = c.hw_version;
        board().ConfigureFor(c.product, c.hw_version);
        if (c.product == QPHY_BOARD_TESTDEVICE)
            i2c_init();
        testing::internal::CaptureStdout();
        gpio_init_setting();
        testing::internal::GetCapturedStdout();
        for (int gpio : c.data)
            EXPECT_TRUE(Output(gpio)) << gpio;
        EXPECT_TRUE(Output(c.clk));
        EXPECT_TRUE(Output(c.cs));
        EXPECT_EQ(Line(c.cs), 1);  // not selected
        i2c_release();
    }
}

TEST_F(BoardAccessTest, GatewayOtherVersionUsesLayoutZero) {
    BringUp(QPHY_BOARD_GATEWAY, 11);
    EXPECT_EQ(board().Slave().Wiring(), 0);
    qphy_write_reg(6000, 0x12345678);
    EXPECT_EQ(qphy_read_reg(6000), 0x12345678);
}

TEST_F(BoardAccessTest, TestDeviceBringUpThroughTheExpander) {
    EXPECT_EQ(get_ext_sw(), -1);  // the switch input is not exported yet
    testing::internal::CaptureStdout();
    BringUp(QPHY_BOARD_TESTDEVICE, 1);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("RTC_PWR: ON \r\n"), std::string::npos) << out;
    SimI2cBus& i2c = board().I2c();
    EXPECT_EQ(i2c.ExpanderReg(3), 0x30);
    EXPECT_EQ(i2c.ExpanderReg(1) & 0x7u, 0x6u);  // power and EN_SPI on, wake off
    EXPECT_TRUE(board().Sysfs().Exported(6));
    EXPECT_EQ(get_ext_sw(), 0);
    i2c_gpio_rst(1);
    EXPECT_EQ(i2c.ExpanderReg(1) & 0x8u, 0x8u);
    i2c_gpio_rst(0);
    EXPECT_EQ(i2c.ExpanderReg(1) & 0x8u, 0u);
    qphy_write_reg(7000, 0x00C0FFEE);
    EXPECT_EQ(qphy_read_reg(7000), 0x00C0FFEE);
}

TEST_F(BoardAccessTest, RestartPowersTheChipDownFirst) {
    BringUp(QPHY_BOARD_GATEWAY, 12);
    qphy_write_reg(5001, 77);
    // A second bring-up finds GPIO 96 high, powers the chip down and up again: its state is
    // gone, and it waits for EN_SPI again.
    gpio_init_setting();
    EXPECT_TRUE(chip().Powered());
    EXPECT_EQ(qphy_read_reg(5001), 0);
    init_kesa_chip();
    EXPECT_EQ(static_cast<uint32_t>(qphy_read_reg(0)), 0x99999999u);
}

TEST_F(BoardAccessTest, EnSpiOtherThanOneIsOff) {
    BringUp(QPHY_BOARD_GATEWAY, 12);
    testing::internal::CaptureStdout();
    gpio_set_en_spi(2);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "EN_SPI_EXT: OFF \r\n");
    EXPECT_EQ(Line(98), 0);
}

// A list buffer that cannot be mapped is reported; the start-up goes on without it.
TEST_F(BoardAccessTest, UnmappableListBufferIsReported) {
    if (board().ModuleLoaded("pinwire")) {
        ASSERT_EQ(sim_rmmod_pinwire(), 0);
    }
    board().SetDmaAvailable(false);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    BringUp(QPHY_BOARD_GATEWAY, 12);
    std::string err = testing::internal::GetCapturedStderr();
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(err.find("qspi list buffer: mmap failed"), std::string::npos) << err;
    EXPECT_EQ(phy_mem, nullptr);
    EXPECT_NE(out.find("qspi drv open\n"), std::string::npos) << out;
    qphy_write_reg(5002, 3);
    EXPECT_EQ(qphy_read_reg(5002), 3);
    // Later tests get a driver with its list buffer again.
    gpio_qspi_release();
    ASSERT_EQ(sim_rmmod_pinwire(), 0);
}

// Other threads run bus frames until the process ends (every log line reads the chip timer); a
// frame rewrites the bank's data-out from the value it read at its start.
TEST_F(BoardAccessTest, PowerOffHoldsWhileOtherThreadsRunBusFrames) {
    BringUp(QPHY_BOARD_GATEWAY, 12);
    for (int attempt = 0; attempt < 50; attempt++) {
        SCOPED_TRACE(attempt);
        std::atomic<bool> stop{false};
        std::atomic<int> frames{0};
        std::thread reader([&] {
            while (!stop.load()) {
                gpio_qspi_read(128);
                frames++;
            }
        });
        auto wait_frames = [&](int n) {
            int until = frames.load() + n;
            while (frames.load() < until)
                std::this_thread::yield();
        };
        wait_frames(3);
        kesa_modem_power_off();
        wait_frames(3);
        stop = true;
        reader.join();
        ASSERT_EQ(Line(96), 0);
        ASSERT_FALSE(chip().Powered());
        kesa_gpio_set_value(96, 1);
        ASSERT_TRUE(chip().Powered());
    }
}

struct LayoutCase {
    int product;
    int hw_version;
    int layout;
};

TEST(QspiLayout, ChosenFromBoardKindAndVersion) {
    const LayoutCase cases[] = {{0, 12, 2}, {0, 11, 0},  {0, -1, 0},  {3, 12, 1},
                                {3, 0, 1},  {1, 12, -1}, {2, 12, -1}, {4, 12, -1}};
    for (const LayoutCase& c : cases) {
        EXPECT_EQ(gpio_qspi_layout_for(c.product, c.hw_version), c.layout)
            << c.product << " " << c.hw_version;
    }
}

}  // namespace
