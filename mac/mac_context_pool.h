// Pools of device MAC contexts. The gateway's pool hands out RNTIs round robin over 1 to 1001
// and finds a context by a direct table index. The pool takes no lock: callers hold the MAC's
// context mutex while they assign or release. A lookup by RNTI takes no lock either, so a new
// context enters the table only when it is whole, and leaves it before it is destroyed.
#pragma once

#include <stdint.h>

#include "mac_context.h"
#include "mac_link_params.h"
#include "mac_types.h"
#include "mw_queue.h"

class MacContextPool {
public:
    virtual ~MacContextPool() {}
    virtual MacContext* Assign(uint8_t type) = 0;
    virtual MacContext* Assign(uint8_t type, uint16_t rnti) = 0;
    // A new context of type MAC_CTXT_TYPE_GW_CHILD behind delegate (its delegate_rnti and
    // shared common part set before any lookup can find it), or null.
    virtual MacContext* AssignChild(MacContext& delegate) = 0;
    virtual int Release(uint16_t rnti) = 0;
    virtual MacContext* Get(uint16_t rnti) = 0;
    virtual MacContext* Head() = 0;
    virtual int Size() = 0;
    virtual MacContext* Tail() = 0;
    virtual int Remove(MacContext* context) = 0;
    // The RNTIs held elsewhere (by RRC's contexts), which Assign skips; null for none.
    virtual void SetHeld(bool (*held)(uint16_t rnti)) { (void)held; }
};

class GatewayMacContextPool : public MacContextPool {
public:
    // params: the MAC-wide settings (its gateway_id is never handed out); must outlive the pool.
    explicit GatewayMacContextPool(const MacLinkParams* params);
    ~GatewayMacContextPool() override;
    GatewayMacContextPool(const GatewayMacContextPool&) = delete;
    GatewayMacContextPool& operator=(const GatewayMacContextPool&) = delete;

    // A new context with a fresh RNTI, or null (no free RNTI, or no memory). An RNTI is free
    // when no context of the pool has it and none is held elsewhere (SetHeld).
    MacContext* Assign(uint8_t type) override;
    // Not supported by the gateway's pool: null.
    MacContext* Assign(uint8_t type, uint16_t rnti) override;
    MacContext* AssignChild(MacContext& delegate) override;
    // 0 after releasing the RNTI's context; -1 when it has none or lies outside 1 to 1001.
    int Release(uint16_t rnti) override;
    // The context, or null for RNTI 0, RNTIs above 1001 and free RNTIs.
    MacContext* Get(uint16_t rnti) override;
    MacContext* Head() override;
    int Size() override;
    MacContext* Tail() override;
    // Not supported by the gateway's pool: -1.
    int Remove(MacContext* context) override;
    void SetHeld(bool (*held)(uint16_t rnti)) override { held_ = held; }
    // Appends a context to the active list.
    void Insert(MacContext* context);

    uint32_t lastAssignedRnti;
    MwQueue<MacContext> activeList;
    MacContext* contextArray[MAC_CONTEXT_TABLE_SIZE];

private:
    // A context of type with a fresh RNTI; delegate (when not null) is the relay it is behind.
    MacContext* AssignBehind(uint8_t type, MacContext* delegate);
    const MacLinkParams* params_;
    bool (*held_)(uint16_t rnti) = nullptr;
};
