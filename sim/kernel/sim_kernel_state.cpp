/*
 * Registers platform devices under unique names, hands out coherent memory taken from SimBoard,
 * and logs misuse instead of stopping. A driver's usual path is RegisterDevice, SetMask, Alloc,
 * Free and UnregisterDevice. Devices are recognised by the address of their struct, so the pointer
 * RegisterDevice gave must be the one passed back. Devices and blocks sit in separate lists tied
 * only by that pointer, and removing a device leaves its blocks listed. lock_ guards both lists,
 * the injected failures and the hook.
 */
#include "sim_kernel_state.h"

#include <stdio.h>

#include "sim_board.h"

SimKernelState& SimKernelState::Instance() {
    static SimKernelState state;
    return state;
}

SimKernelState::DeviceInfo SimKernelState::Device(const std::string& name) {
    std::lock_guard<std::recursive_mutex> g(lock_);
    DeviceInfo info;
    for (const auto& e : devices_) {
        if (e->name == name) {
            info.registered = true;
            info.coherent_mask = e->pdev.dev.coherent_dma_mask;
            info.blocks = BlocksOf(&e->pdev.dev);
        }
    }
    return info;
}

// One shot: RegisterDevice clears the value as it fails, so the registration after that goes
// through.
void SimKernelState::FailNextRegistration(int err) {
    std::lock_guard<std::recursive_mutex> g(lock_);
    fail_registration_ = err;
}

void SimKernelState::FailNextMask(int err) {
    std::lock_guard<std::recursive_mutex> g(lock_);
    fail_mask_ = err;
}

void SimKernelState::OnRegisterChrdev(std::function<void(const file_operations*)> fn) {
    std::lock_guard<std::recursive_mutex> g(lock_);
    on_chrdev_ = std::move(fn);
}

void SimKernelState::Registered(const file_operations* fops) {
    std::function<void(const file_operations*)> fn;
    {
        // The hook is copied under the lock and run after its release, so a hook that waits for
        // another thread using this class does not deadlock.
        std::lock_guard<std::recursive_mutex> g(lock_);
        fn = on_chrdev_;
    }
    if (fn) {
        fn(fops);
    }
}

void SimKernelState::Reset() {
    std::lock_guard<std::recursive_mutex> g(lock_);
    fail_registration_ = 0;
    fail_mask_ = 0;
    on_chrdev_ = nullptr;
}

platform_device* SimKernelState::RegisterDevice(const char* name, int id) {
    std::lock_guard<std::recursive_mutex> g(lock_);
    // Comes before the duplicate check, so an armed failure is used up even by a name that would
    // have been refused anyway.
    if (fail_registration_) {
        int err = fail_registration_;
        fail_registration_ = 0;
        return static_cast<platform_device*>(ERR_PTR(err));
    }
    for (const auto& e : devices_) {
        if (e->name == name) {
            return static_cast<platform_device*>(ERR_PTR(-EEXIST));
        }
    }
    // Each entry has its own heap allocation, so the pdev address given to the driver stays valid
    // while devices_ grows or other entries are erased.
    auto e = std::make_unique<Entry>();
    e->name = name;
    // Points into the entry's own string, so it is valid only until UnregisterDevice erases the
    // entry.
    e->pdev.name = e->name.c_str();
    e->pdev.id = id;
    // Platform devices start with a 32-bit coherent mask.
    e->pdev.dev.coherent_dma_mask = 0xFFFFFFFFull;
    devices_.push_back(std::move(e));
    return &devices_.back()->pdev;
}

void SimKernelState::UnregisterDevice(platform_device* pdev) {
    std::lock_guard<std::recursive_mutex> g(lock_);
    for (auto it = devices_.begin(); it != devices_.end(); ++it) {
        if (&(*it)->pdev != pdev) {
            continue;
        }
        // Counted before the erase, which destroys pdev and the name the log line uses.
        int held = BlocksOf(&pdev->dev);
        if (held) {
            char line[128];
            snprintf(line, sizeof line, "leak: device %s removed holding %d coherent blocks\n",
                     (*it)->name.c_str(), held);
            SimBoard::Instance().Log(line);
        }
        devices_.erase(it);
        return;
    }
    SimBoard::Instance().Log("BUG: unregistering an unknown platform device\n");
}

int SimKernelState::SetMask(device* dev, uint64_t mask) {
    std::lock_guard<std::recursive_mutex> g(lock_);
    if (fail_mask_) {
        int err = fail_mask_;
        fail_mask_ = 0;
        return err;
    }
    if (!Find(dev)) {
        SimBoard::Instance().Log("BUG: coherent mask of an unknown device\n");
        return -EINVAL;
    }
    dev->coherent_dma_mask = mask;
    return 0;
}

void* SimKernelState::Alloc(device* dev, size_t size, dma_addr_t* handle, unsigned int version) {
    std::lock_guard<std::recursive_mutex> g(lock_);
    *handle = 0;
    if (dev == nullptr) {
        // Accepted by 4.4; later kernels dereference the device.
        if (version >= KERNEL_VERSION(5, 0, 0)) {
            SimBoard::Instance().Log("BUG: coherent allocation without a device\n");
            return nullptr;
        }
    } else if (!Find(dev) || dev->coherent_dma_mask == 0) {
        SimBoard::Instance().Log("BUG: coherent allocation for a device without a mask\n");
        return nullptr;
    }
    void* p = SimBoard::Instance().DmaAlloc(size, handle);
    // Checks the last byte, not the one after it: 4096 bytes at 0xFFFFF000 end at 0xFFFFFFFF and
    // just fit a 32-bit mask.
    if (p && dev && uint64_t(*handle) + size - 1 > dev->coherent_dma_mask) {
        SimBoard::Instance().DmaFree(p);
        *handle = 0;
        return nullptr;
    }
    if (p) {
        // A block without a device is listed too, so Free can find it when it is also given a null
        // device.
        blocks_.push_back(Block{p, dev});
    }
    return p;
}

void SimKernelState::Free(device* dev, void* vaddr) {
    std::lock_guard<std::recursive_mutex> g(lock_);
    for (auto it = blocks_.begin(); it != blocks_.end(); ++it) {
        if (it->vaddr != vaddr) {
            continue;
        }
        // A wrong device is only logged; the block is still released, so one mistake does not also
        // leave memory held.
        if (it->dev != dev) {
            SimBoard::Instance().Log("BUG: coherent block freed with another device\n");
        }
        blocks_.erase(it);
        SimBoard::Instance().DmaFree(vaddr);
        return;
    }
    SimBoard::Instance().Log("BUG: freeing an unknown coherent block\n");
}

SimKernelState::Entry* SimKernelState::Find(const device* dev) {
    for (auto& e : devices_) {
        if (&e->pdev.dev == dev) {
            return e.get();
        }
    }
    return nullptr;
}

int SimKernelState::BlocksOf(const device* dev) const {
    int n = 0;
    for (const Block& b : blocks_) {
        n += b.dev == dev;
    }
    return n;
}
