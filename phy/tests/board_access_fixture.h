// Fixture of the board and modem-chip access tests: a stand-in board with the module files
// present, brought up the way start-up does it for a board kind.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "board_identity.h"
#include "gpio_qspi.h"
#include "hal_shell.h"
#include "kesa_gpio_control.h"
#include "kesa_i2c.h"
#include "qphy_cm_drv.h"
#include "sim_board.h"

class BoardAccessTest : public ::testing::Test {
protected:
    void SetUp() override {
        board().Reset();
        board().SetModuleFile("/root/pinwire.ko_v6", true);
        board().SetModuleFile("/root/dev_kesa_int.ko", true);
        saved_limit_ = qphy_set_poll_limit(qphy_poll_limit());
    }
    void TearDown() override {
        gpio_qspi_release();
        i2c_release();
        qphy_set_poll_limit(saved_limit_);
        board().Reset();
    }

    // The driver loaded and its node made, as start-up does when it is not loaded yet.
    void LoadDriver() {
        if (!board().ModuleLoaded("pinwire")) {
            ASSERT_EQ(hal_system("insmod /root/pinwire.ko_v6"), 0);
        }
        ASSERT_EQ(hal_system("mknod /dev/gpio_qspi_dev c 241 0"), 0);
    }

    // Start-up's order: lines, driver, chip power, wait for 0x99999999, EN_SPI, version.
    void BringUp(int product, int hw_version) {
        g_product_name = product;
        g_hw_version = hw_version;
        board().ConfigureFor(product, hw_version);
        LoadDriver();
        if (product == QPHY_BOARD_TESTDEVICE) {
            i2c_init();
        }
        gpio_init_setting();
        gpio_qspi_init();
        init_kesa_chip();
        ASSERT_EQ(static_cast<uint32_t>(qphy_read_reg(0)), 0x99999999u);
        gpio_set_en_spi(1);
        ASSERT_EQ(static_cast<uint32_t>(gpio_qspi_read(0)), ModemChip::kDefaultVersion);
    }

    static SimBoard& board() { return SimBoard::Instance(); }
    ModemChip& chip() { return board().Chip(); }
    int Line(int gpio) { return board().Bank().LineLevel(gpio - 96); }
    bool Output(int gpio) { return board().Bank().LineIsOutput(gpio - 96); }

    int32_t saved_limit_ = 0;
};
