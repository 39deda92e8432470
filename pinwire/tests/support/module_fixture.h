// Fixture of the load and unload tests: the stand-in board with the pinwire module unloaded,
// an empty kernel log and the stand-in kernel without hooks or injected failures.
#pragma once

#include <gtest/gtest.h>
#include <stdint.h>
#include <stdio.h>

#include <string>
#include <vector>

#include "sim_board.h"
#include "sim_kernel_state.h"
#include "sim_modules.h"

class ModuleFixture : public ::testing::Test {
protected:
    void SetUp() override {
        board().Reset();
        if (board().ModuleLoaded("pinwire")) {
            sim_rmmod_pinwire();
        }
        board().ClearKernelLog();
        kernel().Reset();
    }
    void TearDown() override {
        if (board().ModuleLoaded("pinwire")) {
            sim_rmmod_pinwire();
        }
        kernel().Reset();
        board().Bank().SetTrace(false);
    }
    static SimBoard& board() { return SimBoard::Instance(); }
    static SimKernelState& kernel() { return SimKernelState::Instance(); }

    // The list buffer's bus address as the load printed it, or 0.
    static uint32_t LoggedListAddress() {
        uint32_t phys = 0;
        for (const std::string& line : board().KernelLog()) {
            if (sscanf(line.c_str(), "listbuf : phy=%X", &phys) == 1) {
                return phys;
            }
        }
        return 0;
    }

    // Kernel log lines reporting a fault or a leak.
    static std::vector<std::string> Faults() {
        std::vector<std::string> faults;
        for (const std::string& line : board().KernelLog()) {
            if (line.find("BUG") != std::string::npos || line.find("leak") != std::string::npos) {
                faults.push_back(line);
            }
        }
        return faults;
    }
};
