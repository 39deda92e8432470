// The stand-in kernel's own bookkeeping: the platform devices registered, the coherent blocks
// allocated for each, failures to inject, and a hook run when a character device appears.
// Faults a real kernel would oops or warn on are written to the kernel log as "BUG:" lines,
// and a device removed while it still holds coherent blocks as a "leak:" line.
#pragma once

#include <stdint.h>

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "sim_kernel.h"

class SimKernelState {
public:
    static SimKernelState& Instance();

    struct DeviceInfo {
        bool registered = false;
        uint64_t coherent_mask = 0;
        int blocks = 0;  // coherent blocks held
    };
    DeviceInfo Device(const std::string& name);

    // The next platform device registration, or the next coherent mask setting, fails with
    // err (a negative errno); 0 clears.
    void FailNextRegistration(int err);
    void FailNextMask(int err);

    // Runs fn with a character device's operations the moment it is registered, as another
    // thread of the system could.
    void OnRegisterChrdev(std::function<void(const file_operations*)> fn);
    void Registered(const file_operations* fops);

    // Forgets the hook and the injected failures (devices stay: their owners remove them).
    void Reset();

    platform_device* RegisterDevice(const char* name, int id);
    void UnregisterDevice(platform_device* pdev);
    int SetMask(device* dev, uint64_t mask);
    void* Alloc(device* dev, size_t size, dma_addr_t* handle, unsigned int version);
    void Free(device* dev, void* vaddr);

private:
    struct Entry {
        platform_device pdev;
        std::string name;
    };
    struct Block {
        void* vaddr;
        device* dev;
    };
    Entry* Find(const device* dev);
    int BlocksOf(const device* dev) const;

    std::recursive_mutex lock_;
    std::vector<std::unique_ptr<Entry>> devices_;
    std::vector<Block> blocks_;
    int fail_registration_ = 0;
    int fail_mask_ = 0;
    std::function<void(const file_operations*)> on_chrdev_;
};
