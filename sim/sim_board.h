// The stand-in board: GPIO bank 3 with the modem chip on its QSPI lines, the kernel's
// character-device table and device nodes, the files opened through the hal seam and the
// kernel log. One instance per process.
#pragma once

#include <stdint.h>

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "gpio_bank.h"
#include "modem_chip.h"
#include "qspi_slave.h"
#include "sim_kernel.h"

class SimBoard {
public:
    // Where the chip's power and external-SPI enable come from.
    enum class PowerSource {
        kGpio,      // GPIO 96 (bank line 0) powers the chip, GPIO 98 (line 2) is EN_SPI
        kExternal,  // set through SetChipPower / SetChipEnSpi (the TestDevice's expander)
    };

    static SimBoard& Instance();

    GpioBank3& Bank() { return bank_; }
    ModemChip& Chip() { return chip_; }
    QspiSlave& Slave() { return slave_; }

    // Back to power-on: bank, chip, nodes, open files and log cleared, wiring layout 2.
    // The loaded module and its registration stay.
    void Reset();

    void SetChipWiring(int layout);
    void SetPowerSource(PowerSource source);
    void SetChipPower(bool on);
    void SetChipEnSpi(bool on);

    // Kernel side.
    int RegisterChrdev(unsigned int major, const char* name, const file_operations* fops);
    void UnregisterChrdev(unsigned int major);
    const file_operations* Chrdev(unsigned int major);
    std::string ChrdevName(unsigned int major);
    void Log(const std::string& line);
    std::vector<std::string> KernelLog();
    void ClearKernelLog();
    void SetEchoKernelLog(bool on);
    void* MapIo(unsigned long phys, size_t size);
    void UnmapIo(volatile void* addr);
    bool IoAddress(const volatile void* addr, uint32_t* offset);
    void* DmaAlloc(size_t size, dma_addr_t* handle);
    void DmaFree(void* vaddr);
    // The kernel memory behind a physical range handed out by DmaAlloc, or nullptr.
    void* DmaMemory(uint64_t phys, size_t size);

    // Device nodes (mknod) and files opened through them.
    int MakeNode(const std::string& path, unsigned int major, unsigned int minor);
    bool NodeExists(const std::string& path);
    int OpenNode(const std::string& path, int flags);
    int CloseFile(int fd);
    long IoctlFile(int fd, unsigned int cmd, unsigned long arg);
    ssize_t ReadFile(int fd, void* buf, size_t n);
    ssize_t WriteFile(int fd, const void* buf, size_t n);

    // Module files present for ls, and loaded modules for lsmod.
    void SetModuleFile(const std::string& path, bool present);
    bool ModuleFileExists(const std::string& path);
    void SetModuleLoaded(const std::string& name, bool loaded);
    bool ModuleLoaded(const std::string& name);
    std::vector<std::string> LoadedModules();

    static constexpr int kFirstFd = 1000;
    static constexpr uint32_t kDmaBase = 0x9F000000u;

private:
    SimBoard();
    void OnPins(uint32_t out, uint32_t dir);

    struct Node {
        unsigned int major;
        unsigned int minor;
    };
    struct OpenFile {
        unsigned int major;
        inode node;
        file f;
    };
    struct DmaBlock {
        uint32_t phys;
        size_t size;
        std::vector<uint8_t> mem;
    };

    std::recursive_mutex lock_;
    GpioBank3 bank_;
    ModemChip chip_;
    QspiSlave slave_;
    PowerSource power_source_ = PowerSource::kGpio;
    bool ext_power_ = false;
    bool ext_en_spi_ = false;
    std::vector<uint8_t> io_window_;
    bool io_mapped_ = false;
    std::map<unsigned int, std::pair<std::string, const file_operations*>> chrdevs_;
    std::map<std::string, Node> nodes_;
    std::map<int, OpenFile> files_;
    int next_fd_ = kFirstFd;
    std::vector<std::string> klog_;
    bool echo_klog_ = false;
    std::vector<DmaBlock> dma_;
    uint32_t next_dma_ = kDmaBase;
    std::map<std::string, bool> module_files_;
    std::map<std::string, bool> modules_loaded_;
};
