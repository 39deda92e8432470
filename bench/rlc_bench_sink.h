// The neighbours of the RLC benchmarks: sink tasks for the MAC, PDCP and RRC that keep what
// they are given until drained, and the PHY mutex; they wire into the RLC task and take it
// down again.
#pragma once

#include "mw_msg_block.h"
#include "mw_mutex.h"
#include "mw_task.h"
#include "rlc.h"
#include "rlc_ports.h"

class SinkTask : public MwTask {
public:
    SinkTask() : MwTask(MW_STYLE_QUEUE) {}
    ~SinkTask() override { Drain(); }
    void Drain() {
        MwMsgBlock* mb = nullptr;
        while (Getq(mb) >= 0 && mb != nullptr) {
            mb->Release();
            mb = nullptr;
        }
        while (TryTakeSemaphore() == 0) {
        }
    }
    int TryTakeSemaphore() { return _semaphore.TryTake(); }
};

struct RlcBenchNeighbours {
    // The RLC task (created on first use) wired to the sinks.
    Rlc* Wire() {
        Rlc* rlc = *Rlc::Instance();
        RlcPorts ports;
        ports.mac_task = &mac;
        ports.pdcp_task = &pdcp;
        ports.rrc_task = &rrc;
        ports.phy_mutex = &phy_mutex;
        rlc->SetPorts(ports);
        return rlc;
    }
    // Releases what is queued to the task, deletes it and drains the sinks.
    void Release(Rlc* rlc) {
        MwMsgBlock* mb = nullptr;
        while (rlc->Getq(mb) >= 0 && mb != nullptr) {
            mb->Release();
            mb = nullptr;
        }
        Rlc::ReleaseInstance();
        mac.Drain();
        pdcp.Drain();
        rrc.Drain();
    }

    SinkTask mac, pdcp, rrc;
    MwMutex phy_mutex;
};
