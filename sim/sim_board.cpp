/*
 * Stands in for the board and for the kernel services a driver and its programs use: device files,
 * physical and DMA memory, ioremap, character devices, the kernel log and module state. Pin
 * changes in the GPIO bank arrive at OnPins, which works out the chip's power and SPI enable and
 * then passes the pins to the bus slave, and the slave reaches the chip's registers through
 * callbacks. Special files and driver nodes draw descriptors from one counter. The board lock
 * guards the tables, the bank's lock guards pins and power, and Reset takes both, board lock
 * first. Driver calls run with the board lock released.
 */
#include "sim_board.h"

#include <stdio.h>
#include <stdlib.h>

#include <algorithm>

SimBoard& SimBoard::Instance() {
    static SimBoard board;
    return board;
}

// The slave's callbacks and both listeners capture this, so the object has to stay at one address.
// window_ is sized in 32-bit words, while io_window_ is sized in bytes, which is how IoAddress
// counts it.
SimBoard::SimBoard()
    : slave_([this](uint32_t a) { return chip_.Read(a); },
             [this](uint32_t a, uint32_t v) { chip_.Write(a, v); },
             [this](uint32_t mask, uint32_t value) { bank_.SetExternalDrive(mask, value); }),
      window_(kWindowSize / 4, 0),
      io_window_(GpioBank3::kSize, 0) {
    bank_.SetPinListener([this](uint32_t out, uint32_t dir) { OnPins(out, dir); });
    // A process test's fault: KESA_SIM_STUCK=<register>=<value> makes reads of that chip
    // register answer the value for the whole run (a busy bit that never clears).
    unsigned reg = 0;
    unsigned value = 0;
    // Both numbers must parse as decimal; a variable without the "=<value>" part leaves the chip
    // as it is.
    const char* stuck = getenv("KESA_SIM_STUCK");
    if (stuck != nullptr && sscanf(stuck, "%u=%u", &reg, &value) == 2)
        chip_.SetStuck(reg, value);
    // On the TestDevice the expander's bit 1 powers the chip and bit 2 enables its SPI.
    i2c_.SetExpanderListener([this](uint8_t out) {
        // OnPins expects the bank's lock, and this path starts at the expander rather than at a
        // bank write, so it takes the lock itself. An output of 6 sets both lines, 2 powers the
        // chip with SPI still disabled.
        std::lock_guard<std::recursive_mutex> b(bank_.Lock());
        ext_power_ = (out & 2u) != 0;
        ext_en_spi_ = (out & 4u) != 0;
        OnPins(bank_.DataOut(), bank_.Direction());
    });
}

// Wiring goes first because SetPowerSource ends by running OnPins again, which then already sees
// the new layout. SetChipWiring does not replay the pins itself.
void SimBoard::ConfigureFor(int product, int hw_version) {
    if (product == 3) {
        SetChipWiring(1);
        SetPowerSource(PowerSource::kExternal);
    } else {
        SetChipWiring(hw_version == 12 ? 2 : 0);
        SetPowerSource(PowerSource::kGpio);
    }
}

int SimBoard::OpenSpecial(const std::string& path, int flags) {
    std::lock_guard<std::recursive_mutex> g(lock_);
    SpecialOpen s{Special::kMem, -1};
    int gpio = -1;
    // sscanf returns 1 as soon as the number is read, even if "/value" does not follow, so n tells
    // whether the whole pattern matched. For gpio17 the path has 28 characters and n becomes 28;
    // with a trailing character the size is 29 and the path is refused, and without "/value" n
    // stays -1.
    int n = -1;
    if (path == "/dev/mem") {
        s.kind = Special::kMem;
    } else if (path == "/dev/i2c-1") {
        s.kind = Special::kI2c;
    } else if (sscanf(path.c_str(), "/sys/class/gpio/gpio%d/value%n", &gpio, &n) == 1 &&
               n == static_cast<int>(path.size())) {
        if (!sysfs_.Exported(gpio) || (flags & 3) != 0) {
            return -ENOENT;  // only read-only opens of exported lines
        }
        s.kind = Special::kGpioValue;
        s.gpio = gpio;
    } else {
        return -ENOENT;
    }
    // The counter is shared with OpenNode, so a number is in specials_ or in files_ but not in
    // both. Reset leaves the counter alone, so descriptors from before it are not handed out
    // again.
    int fd = next_fd_++;
    specials_[fd] = s;
    // The release store comes after the insert and pairs with the acquire load in SpecialFile.
    special_count_.store(specials_.size(), std::memory_order_release);
    return fd;
}

// Lets ordinary descriptors pass without touching the lock while no special file is open. On
// false, kind and gpio are left unwritten.
bool SimBoard::SpecialFile(int fd, Special* kind, int* gpio) {
    // A descriptor is in specials_ from before it is handed out: none there, none it is.
    if (special_count_.load(std::memory_order_acquire) == 0) {
        return false;
    }
    std::lock_guard<std::recursive_mutex> g(lock_);
    auto it = specials_.find(fd);
    if (it == specials_.end()) {
        return false;
    }
    *kind = it->second.kind;
    *gpio = it->second.gpio;
    return true;
}

// Gives a pointer into the simulator's own memory, from the register window or a DMA block. The
// range must lie wholly inside one of them, otherwise the result is null and the mapping count
// stays unchanged.
void* SimBoard::MapPhysical(uint64_t phys, size_t size) {
    std::lock_guard<std::recursive_mutex> g(lock_);
    if (phys >= kWindowBase && phys + size <= kWindowBase + kWindowSize) {
        mem_mappings_++;
        return reinterpret_cast<uint8_t*>(window_.data()) + (phys - kWindowBase);
    }
    void* p = DmaMemory(phys, size);
    if (p) {
        mem_mappings_++;
    }
    return p;
}

// The offset is in bytes and is rounded down to its word: 6 reads word 1. Past the end it answers
// 0.
uint32_t SimBoard::WindowWord(uint32_t offset) {
    std::lock_guard<std::recursive_mutex> g(lock_);
    return offset / 4 < window_.size() ? window_[offset / 4] : 0;
}

// Character device registrations, DMA blocks, the ioremap state and the log echo setting survive a
// reset. Keep the lock order, board before bank; the power setters take the bank's lock alone.
void SimBoard::Reset() {
    std::lock_guard<std::recursive_mutex> g(lock_);
    std::lock_guard<std::recursive_mutex> b(bank_.Lock());
    chip_.SetPower(false);
    chip_.SetClock(nullptr);
    chip_.SetVersionWord(ModemChip::kDefaultVersion);
    chip_.ClearTrace();
    chip_.ClearUartOutput();
    slave_.SetWiring(2);
    power_source_ = PowerSource::kGpio;
    ext_power_ = false;
    ext_en_spi_ = false;
    bank_.Reset();
    bank_.SetTrace(false);
    nodes_.clear();
    files_.clear();
    specials_.clear();
    special_count_.store(0, std::memory_order_release);
    klog_.clear();
    sysfs_.Reset();
    i2c_.Reset();
    // Filled in place rather than reallocated, so pointers that MapPhysical gave out still point
    // into the window.
    std::fill(window_.begin(), window_.end(), 0);
    mem_mappings_ = 0;
    dma_available_ = true;
    module_files_.clear();
    // Has to be asked before the map is cleared. Other modules count as unloaded afterwards.
    bool driver_loaded = ModuleLoaded("pinwire");
    modules_loaded_.clear();
    if (driver_loaded) {
        modules_loaded_["pinwire"] = true;  // the driver's registration stays
    }
}

void SimBoard::SetChipWiring(int layout) {
    std::lock_guard<std::recursive_mutex> b(bank_.Lock());
    slave_.SetWiring(layout);
}

// Switching the source can change the chip's power at once, so the current pins are evaluated
// again.
void SimBoard::SetPowerSource(PowerSource source) {
    std::lock_guard<std::recursive_mutex> b(bank_.Lock());
    power_source_ = source;
    OnPins(bank_.DataOut(), bank_.Direction());
}

// The value is kept under either source but reaches the chip just while the source is external.
void SimBoard::SetChipPower(bool on) {
    std::lock_guard<std::recursive_mutex> b(bank_.Lock());
    ext_power_ = on;
    OnPins(bank_.DataOut(), bank_.Direction());
}

void SimBoard::SetChipEnSpi(bool on) {
    std::lock_guard<std::recursive_mutex> b(bank_.Lock());
    ext_en_spi_ = on;
    OnPins(bank_.DataOut(), bank_.Direction());
}

// Runs under the bank's lock (every pin change comes from a bank write).
void SimBoard::OnPins(uint32_t out, uint32_t dir) {
    bool power;
    bool en_spi;
    if (power_source_ == PowerSource::kGpio) {
        // A line counts as high when its direction bit is 0 and its output bit is 1. With out 5
        // and dir 0 both power and SPI enable are on; with dir 4 the chip stays powered but SPI
        // enable drops.
        power = (dir & 1u) == 0 && (out & 1u) != 0;
        en_spi = (dir & 4u) == 0 && (out & 4u) != 0;
    } else {
        power = ext_power_;
        en_spi = ext_en_spi_;
    }
    // One call into the chip per pin change: the bus clocks a frame one line write at a time.
    bool was = chip_.SetLines(power, en_spi);
    // The result of SetLines is taken as the power state before the call, so the slave is reset on
    // the falling edge alone and not on each pin change while the chip is off.
    if (was && !power) {
        slave_.Reset();
    }
    slave_.OnPins(out, dir, power);
}

// With major 0 the chosen major is returned, with a fixed one 0 is. The fops pointer is stored,
// not its contents, so the table must outlive the registration.
int SimBoard::RegisterChrdev(unsigned int major, const char* name, const file_operations* fops) {
    std::lock_guard<std::recursive_mutex> g(lock_);
    if (major == 0) {
        // Dynamic majors are handed out from 254 down, as the kernel does.
        for (unsigned int m = 254; m > 0; m--) {
            if (!chrdevs_.count(m)) {
                chrdevs_[m] = {name, fops};
                return static_cast<int>(m);
            }
        }
        return -EBUSY;
    }
    if (major > 511) {
        return -EINVAL;
    }
    if (chrdevs_.count(major)) {
        return -EBUSY;
    }
    chrdevs_[major] = {name, fops};
    return 0;
}

void SimBoard::UnregisterChrdev(unsigned int major) {
    std::lock_guard<std::recursive_mutex> g(lock_);
    chrdevs_.erase(major);
}

const file_operations* SimBoard::Chrdev(unsigned int major) {
    std::lock_guard<std::recursive_mutex> g(lock_);
    auto it = chrdevs_.find(major);
    return it == chrdevs_.end() ? nullptr : it->second.second;
}

std::string SimBoard::ChrdevName(unsigned int major) {
    std::lock_guard<std::recursive_mutex> g(lock_);
    auto it = chrdevs_.find(major);
    return it == chrdevs_.end() ? std::string() : it->second.first;
}

void SimBoard::Log(const std::string& line) {
    std::lock_guard<std::recursive_mutex> g(lock_);
    // At 10000 lines the oldest 5000 go in one step, leaving 5001 after the push. Dropping half at
    // once keeps the costly shift of the vector rare.
    if (klog_.size() >= 10000) {
        klog_.erase(klog_.begin(), klog_.begin() + 5000);
    }
    klog_.push_back(line);
    if (echo_klog_) {
        // fputs adds no newline, so a line must bring its own.
        fputs(line.c_str(), stdout);
    }
}

std::vector<std::string> SimBoard::KernelLog() {
    std::lock_guard<std::recursive_mutex> g(lock_);
    return klog_;
}

void SimBoard::ClearKernelLog() {
    std::lock_guard<std::recursive_mutex> g(lock_);
    klog_.clear();
}

void SimBoard::SetEchoKernelLog(bool on) {
    std::lock_guard<std::recursive_mutex> g(lock_);
    echo_klog_ = on;
}

void* SimBoard::MapIo(unsigned long phys, size_t size) {
    // One mapping may exist at a time: a second request gets null until UnmapIo. A size smaller
    // than the bank is accepted.
    std::lock_guard<std::recursive_mutex> g(lock_);
    // Only GPIO bank 3 exists behind ioremap on this board.
    if (phys != GpioBank3::kBase || size > GpioBank3::kSize || io_mapped_) {
        return nullptr;
    }
    io_mapped_ = true;
    return io_window_.data();
}

void SimBoard::UnmapIo(volatile void* addr) {
    std::lock_guard<std::recursive_mutex> g(lock_);
    // The start of the window has to be passed; an address further inside leaves the mapping in
    // place.
    if (addr == io_window_.data()) {
        io_mapped_ = false;
    }
}

bool SimBoard::IoAddress(const volatile void* addr, uint32_t* offset) {
    auto p = reinterpret_cast<uintptr_t>(addr);
    auto base = reinterpret_cast<uintptr_t>(io_window_.data());
    // The whole 4-byte access must fit and be aligned, so the highest offset accepted is the
    // window's size minus 4. Without a mapping no address matches.
    if (!io_mapped_ || p < base || p + 4 > base + io_window_.size() || (p & 3u)) {
        return false;
    }
    *offset = static_cast<uint32_t>(p - base);
    return true;
}

// Affects later DmaAlloc calls; blocks already handed out stay mapped and can still be freed.
void SimBoard::SetDmaAvailable(bool available) {
    std::lock_guard<std::recursive_mutex> g(lock_);
    dma_available_ = available;
}

void* SimBoard::DmaAlloc(size_t size, dma_addr_t* handle) {
    std::lock_guard<std::recursive_mutex> g(lock_);
    if (!dma_available_) {
        *handle = 0;
        return nullptr;
    }
    DmaBlock block;
    block.phys = next_dma_;
    block.size = size;
    block.mem.assign(size, 0);
    // Addresses advance by whole 4096-byte pages: a block of 5000 bytes moves the next one up by
    // 8192. DmaFree does not lower the counter, so a freed address is not given out again.
    next_dma_ += static_cast<uint32_t>((size + 0xFFFu) & ~size_t(0xFFF));
    dma_.push_back(std::move(block));
    *handle = dma_.back().phys;
    return dma_.back().mem.data();
}

// An address that is not the start of a block is ignored.
void SimBoard::DmaFree(void* vaddr) {
    std::lock_guard<std::recursive_mutex> g(lock_);
    for (auto it = dma_.begin(); it != dma_.end(); ++it) {
        if (it->mem.data() == vaddr) {
            dma_.erase(it);
            return;
        }
    }
}

void* SimBoard::DmaMemory(uint64_t phys, size_t size) {
    std::lock_guard<std::recursive_mutex> g(lock_);
    for (auto& b : dma_) {
        // The limit is the size asked for at allocation, not its page-rounded size: for a block of
        // 5000 bytes, a request for 8192 gets null.
        if (phys >= b.phys && phys + size <= b.phys + b.size) {
            return b.mem.data() + (phys - b.phys);
        }
    }
    return nullptr;
}

// The major need not be registered yet; OpenNode looks it up on each open and answers -ENXIO if it
// is absent.
int SimBoard::MakeNode(const std::string& path, unsigned int major, unsigned int minor) {
    std::lock_guard<std::recursive_mutex> g(lock_);
    if (nodes_.count(path)) {
        return -EEXIST;
    }
    nodes_[path] = {major, minor};
    return 0;
}

bool SimBoard::NodeExists(const std::string& path) {
    std::lock_guard<std::recursive_mutex> g(lock_);
    return nodes_.count(path) != 0;
}

int SimBoard::OpenNode(const std::string& path, int flags) {
    const file_operations* fops;
    OpenFile* of;
    int fd;
    {
        std::lock_guard<std::recursive_mutex> g(lock_);
        auto it = nodes_.find(path);
        if (it == nodes_.end()) {
            return -ENOENT;
        }
        fops = Chrdev(it->second.major);
        if (!fops) {
            return -ENXIO;
        }
        fd = next_fd_++;
        of = &files_[fd];
        of->major = it->second.major;
        // Packed as the kernel's device number, with the minor in the low 20 bits: major 254 and
        // minor 1 give 0x0FE00001.
        of->node.i_rdev = it->second.major << 20 | it->second.minor;
        of->f.f_flags = static_cast<unsigned int>(flags);
    }
    // Driver calls run without the board's lock: the driver takes its own.
    int r = fops->open ? fops->open(&of->node, &of->f) : 0;
    // The entry was added before the driver's open ran, so a refusal has to take it out again. The
    // driver's release is not called in that case.
    if (r < 0) {
        std::lock_guard<std::recursive_mutex> g(lock_);
        files_.erase(fd);
        return r;
    }
    return fd;
}

int SimBoard::CloseFile(int fd) {
    OpenFile of;
    {
        std::lock_guard<std::recursive_mutex> g(lock_);
        if (specials_.erase(fd)) {
            special_count_.store(specials_.size(), std::memory_order_release);
            return 0;
        }
        auto it = files_.find(fd);
        if (it == files_.end()) {
            return -EBADF;
        }
        // The entry is copied out and erased under the lock, so a second close gets -EBADF and
        // release can run unlocked. Release therefore sees the file's contents at another address
        // than open did.
        of = it->second;
        files_.erase(it);
    }
    const file_operations* fops = Chrdev(of.major);
    if (fops && fops->release) {
        return fops->release(&of.node, &of.f);
    }
    return 0;
}

// The file pointer refers into the table and holds until the descriptor is closed or the board
// reset. A return of 0 can still come with null fops when the major was unregistered after the
// open, so callers check it.
int SimBoard::FindFile(int fd, file** f, const file_operations** fops) {
    std::lock_guard<std::recursive_mutex> g(lock_);
    auto it = files_.find(fd);
    if (it == files_.end()) {
        return -EBADF;
    }
    *fops = Chrdev(it->second.major);
    *f = &it->second.f;
    return 0;
}

long SimBoard::IoctlFile(int fd, unsigned int cmd, unsigned long arg) {
    file* f;
    const file_operations* fops;
    if (FindFile(fd, &f, &fops) != 0) {
        return -EBADF;
    }
    // The driver serialises itself; the board lock is not held across the call, so
    // several threads reach the driver at once as on the board.
    if (!fops || !fops->unlocked_ioctl) {
        return -ENOTTY;
    }
    return fops->unlocked_ioctl(f, cmd, arg);
}

ssize_t SimBoard::ReadFile(int fd, void* buf, size_t n) {
    file* f;
    const file_operations* fops;
    if (FindFile(fd, &f, &fops) != 0) {
        return -EBADF;
    }
    if (!fops || !fops->read) {
        return -EINVAL;
    }
    // Each call starts at position 0 and the driver's update is dropped; WriteFile does the same.
    loff_t pos = 0;
    return fops->read(f, static_cast<char*>(buf), n, &pos);
}

ssize_t SimBoard::WriteFile(int fd, const void* buf, size_t n) {
    file* f;
    const file_operations* fops;
    if (FindFile(fd, &f, &fops) != 0) {
        return -EBADF;
    }
    if (!fops || !fops->write) {
        return -EINVAL;
    }
    loff_t pos = 0;
    return fops->write(f, static_cast<const char*>(buf), n, &pos);
}

void SimBoard::SetModuleFile(const std::string& path, bool present) {
    std::lock_guard<std::recursive_mutex> g(lock_);
    module_files_[path] = present;
}

// A path set to not present and one that was not mentioned give the same answer.
bool SimBoard::ModuleFileExists(const std::string& path) {
    std::lock_guard<std::recursive_mutex> g(lock_);
    auto it = module_files_.find(path);
    return it != module_files_.end() && it->second;
}

// Sets just the flag that ModuleLoaded reads; character device registrations are not touched.
void SimBoard::SetModuleLoaded(const std::string& name, bool loaded) {
    std::lock_guard<std::recursive_mutex> g(lock_);
    modules_loaded_[name] = loaded;
}

bool SimBoard::ModuleLoaded(const std::string& name) {
    std::lock_guard<std::recursive_mutex> g(lock_);
    auto it = modules_loaded_.find(name);
    return it != modules_loaded_.end() && it->second;
}

std::vector<std::string> SimBoard::LoadedModules() {
    std::lock_guard<std::recursive_mutex> g(lock_);
    std::vector<std::string> names;
    for (auto& m : modules_loaded_) {
        if (m.second) {
            names.push_back(m.first);
        }
    }
    return names;
}
