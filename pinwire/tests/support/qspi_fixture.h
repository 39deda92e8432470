// Fixture of the driver tests: the stand-in board with the pinwire module loaded, its node
// made, the device opened through the hal seam, the QSPI lines set up as outputs and the
// chip powered with its external SPI enabled.
#pragma once

#include <gtest/gtest.h>
#include <stdint.h>

#include <vector>

#include "hal_device.h"
#include "pinwire_ioctl.h"
#include "sim_board.h"

class QspiFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Driver layout and chip wiring set alike, with the power of that board kind.
    void UseLayout(int layout);
    void ChipWiring(int layout) { board().SetChipWiring(layout); }

    int Ioctl(unsigned long cmd, uintptr_t arg) { return hal_ioctl(fd_, cmd, arg); }
    void WriteReg(uint32_t reg, uint32_t value);
    uint32_t ReadReg(uint32_t reg);

    // Data-out writes recorded on the bank since the trace was started.
    void StartBankTrace();
    std::vector<uint32_t> OutWrites();
    std::vector<BankAccess> BankTrace() { return board().Bank().Trace(); }

    static SimBoard& board() { return SimBoard::Instance(); }
    ModemChip& chip() { return board().Chip(); }

    int fd_ = -1;
};
