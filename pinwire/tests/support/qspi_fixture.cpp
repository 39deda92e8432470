/*
 * Brings the board, the driver and the chip into one agreed state before a test and gives the
 * tests register access through the opened device. SetUp opens the node and then calls UseLayout,
 * which needs that descriptor. WriteReg and ReadReg set an offset and then transfer one word, so
 * they also move the driver's shared offsets.
 */
#include "qspi_fixture.h"

#include <fcntl.h>

#include "sim_modules.h"

void QspiFixture::SetUp() {
    board().Reset();
    if (!board().ModuleLoaded("pinwire")) {
        ASSERT_EQ(sim_insmod_pinwire(PINWIRE_MAJOR), 0);
    }
    ASSERT_EQ(board().MakeNode(PINWIRE_DEV_PATH, PINWIRE_MAJOR, 0), 0);
    fd_ = hal_open(PINWIRE_DEV_PATH, O_RDWR);
    ASSERT_GE(fd_, 0);
    // TearDown leaves the module loaded, so the layout and offsets of an earlier test would
    // otherwise carry over.
    UseLayout(2);
    Ioctl(PINWIRE_IOC_SET_WOFFSET, 0);
    Ioctl(PINWIRE_IOC_SET_ROFFSET, 0);
}

void QspiFixture::TearDown() {
    // fd_ is still -1 if SetUp stopped before the open.
    if (fd_ >= 0) {
        hal_close(fd_);
    }
    board().Reset();
}

void QspiFixture::UseLayout(int layout) {
    GpioBank3& bank = board().Bank();
    board().SetChipWiring(layout);
    ASSERT_EQ(Ioctl(PINWIRE_IOC_SET_LAYOUT, static_cast<uintptr_t>(layout)), 0);
    // Lines 0-2 and the QSPI lines of every layout as outputs, chip selects high.
    bank.Write(GpioBank3::kDirection, 0xFFC03FF8u);
    if (layout == 1) {
        board().SetPowerSource(SimBoard::PowerSource::kExternal);
        bank.SetLineLevel(0, 1);  // chip select
        board().SetChipPower(true);
        board().SetChipEnSpi(true);
    } else {
        board().SetPowerSource(SimBoard::PowerSource::kGpio);
        bank.SetLineLevel(19, 1);  // chip select
        bank.SetLineLevel(0, 1);   // power
        bank.SetLineLevel(2, 1);   // EN_SPI
    }
}

void QspiFixture::WriteReg(uint32_t reg, uint32_t value) {
    ASSERT_EQ(Ioctl(PINWIRE_IOC_SET_WOFFSET, reg), 0);
    ASSERT_EQ(Ioctl(PINWIRE_IOC_WRITE, value), 0);
}

uint32_t QspiFixture::ReadReg(uint32_t reg) {
    uint32_t word = 0xDEADBEEFu;
    EXPECT_EQ(Ioctl(PINWIRE_IOC_SET_ROFFSET, reg), 0);
    // The result is ignored because a register value in the error range comes back as -1; the word
    // still arrives through the pointer.
    Ioctl(PINWIRE_IOC_READ, reinterpret_cast<uintptr_t>(&word));
    return word;
}

void QspiFixture::StartBankTrace() {
    board().Bank().ClearTrace();
    board().Bank().SetTrace(true);
}

std::vector<uint32_t> QspiFixture::OutWrites() {
    std::vector<uint32_t> out;
    for (const BankAccess& a : board().Bank().Trace()) {
        if (a.write && a.offset == GpioBank3::kDataOut) {
            out.push_back(a.value);
        }
    }
    return out;
}
