// The stand-in board: GPIO bank 3 with the modem chip on its QSPI lines, the kernel's
// character-device table and device nodes, the files opened through the hal seam and the
// kernel log. One instance per process.
#pragma once

#include <stdint.h>

#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "gpio_bank.h"
#include "modem_chip.h"
#include "qspi_slave.h"
#include "sim_gpio_sysfs.h"
#include "sim_i2c.h"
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
    SimGpioSysfs& Sysfs() { return sysfs_; }
    SimI2cBus& I2c() { return i2c_; }

    // Wiring and power of a board kind (0 Gateway, 3 TestDevice): the TestDevice's chip is
    // on layout 1 and powered through the expander, the Gateway's on layout 2 for hardware
    // version 12, else 0, and powered by GPIO 96.
    void ConfigureFor(int product, int hw_version);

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
    // nullptr when coherent memory is made unavailable (SetDmaAvailable).
    void* DmaAlloc(size_t size, dma_addr_t* handle);
    void SetDmaAvailable(bool available);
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

    // Board files other than device nodes: /dev/mem, /dev/i2c-1 and sysfs GPIO values.
    enum class Special { kMem, kI2c, kGpioValue };
    int OpenSpecial(const std::string& path, int flags);
    bool SpecialFile(int fd, Special* kind, int* gpio);

    // The host register window at physical 0x50000000 as mapped through /dev/mem: the
    // words written to it stay there for tests to read.
    static constexpr uint32_t kWindowBase = 0x50000000u;
    static constexpr uint32_t kWindowSize = 4096;
    void* MapPhysical(uint64_t phys, size_t size);
    uint32_t WindowWord(uint32_t offset);
    int MemMappings() { return mem_mappings_; }

    static constexpr int kFirstFd = 1000;
    static constexpr uint32_t kDmaBase = 0x9F000000u;

private:
    SimBoard();
    void OnPins(uint32_t out, uint32_t dir);
    // The driver file and operations of an open descriptor: 0, or -EBADF.
    int FindFile(int fd, file** f, const file_operations** fops);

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

    struct SpecialOpen {
        Special kind;
        int gpio;
    };

    std::recursive_mutex lock_;
    GpioBank3 bank_;
    SimGpioSysfs sysfs_{bank_};
    SimI2cBus i2c_;
    ModemChip chip_;
    QspiSlave slave_;
    PowerSource power_source_ = PowerSource::kGpio;
    bool ext_power_ = false;
    bool ext_en_spi_ = false;
    std::vector<uint32_t> window_;
    int mem_mappings_ = 0;
    std::map<int, SpecialOpen> specials_;
    // How many specials_ holds, read without the lock: with none open (the common case, the
    // PHY's register access) a descriptor is known to be no special file at once.
    std::atomic<size_t> special_count_{0};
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
    bool dma_available_ = true;
    std::map<std::string, bool> module_files_;
    std::map<std::string, bool> modules_loaded_;
};
