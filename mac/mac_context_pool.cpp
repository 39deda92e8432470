/*
 * Hands out RNTIs with their contexts and keeps each context in two places: a table indexed by
 * RNTI for lookups and a list in order of assignment. A context is listed and then published in
 * the table as the last step of assignment, and release takes it out of the table first.
 */
#include "mac_context_pool.h"

#include <new>

#include "mac_print.h"
#include "mw_alloc.h"

GatewayMacContextPool::GatewayMacContextPool(const MacLinkParams* params)
    : lastAssignedRnti(0), activeList(), contextArray(), params_(params) {}

GatewayMacContextPool::~GatewayMacContextPool() {
    for (int rnti = 1; rnti <= MAC_MAX_RNTI; rnti++) {
        if (contextArray[rnti]) {
            Release(static_cast<uint16_t>(rnti));
        }
    }
}

namespace {

// The table slot a lookup on another thread may read while a context is published or taken out.
MacContext* load_slot(MacContext* const& slot) {
    // Acquire pairs with the release store in store_slot: a reader that sees the pointer also sees
    // the fields written before it was published.
    return __atomic_load_n(&slot, __ATOMIC_ACQUIRE);
}
void store_slot(MacContext*& slot, MacContext* ctx) {
    __atomic_store_n(&slot, ctx, __ATOMIC_RELEASE);
}

}  // namespace

MacContext* GatewayMacContextPool::Assign(uint8_t type) {
    return AssignBehind(type, nullptr);
}

MacContext* GatewayMacContextPool::AssignChild(MacContext& delegate) {
    return AssignBehind(MAC_CTXT_TYPE_GW_CHILD, &delegate);
}

MacContext* GatewayMacContextPool::AssignBehind(uint8_t type, MacContext* delegate) {
    const uint32_t gateway_id = params_ ? params_->gateway_id : 0;
    for (uint32_t k = 1; k <= MAC_MAX_RNTI; k++) {
        // The search starts after the last RNTI handed out: after 5 it tries 6, then 7 if 6 is
        // taken. RNTI 0 is skipped because it means no context.
        const uint32_t candidate = (lastAssignedRnti + k) % MAC_RNTI_MODULUS;
        if (candidate == 0 || candidate == gateway_id || contextArray[candidate] ||
            (held_ && held_(static_cast<uint16_t>(candidate)))) {
            continue;
        }
        MacContext* ctx = new (std::nothrow) MacContext(type, params_);
        if (!ctx) {
            return nullptr;
        }
        // Fails before lastAssignedRnti, the list or the table change, so a failed attempt uses up
        // no RNTI.
        if (ctx->IsNewFail() || (delegate && !ctx->JoinRelay(*delegate))) {
            delete ctx;
            return nullptr;
        }
        s_new(ctx, sizeof(MacContext), __func__, __LINE__);
        ctx->rnti = static_cast<uint16_t>(candidate);
        // A device heard directly is its own delegate; for a child JoinRelay has already set the
        // relay's RNTI.
        if (!delegate)
            ctx->delegate_rnti = static_cast<uint16_t>(candidate);
        lastAssignedRnti = candidate;
        Insert(ctx);
        store_slot(contextArray[candidate], ctx);
        return ctx;
    }
    return nullptr;
}

MacContext* GatewayMacContextPool::Assign(uint8_t, uint16_t) {
    return nullptr;
}

int GatewayMacContextPool::Release(uint16_t rnti) {
    if (rnti < 1 || rnti > MAC_MAX_RNTI || !contextArray[rnti]) {
        return -1;
    }
    MacContext* ctx = contextArray[rnti];
    // Cleared before the context is reset and deleted, so that new lookups get null instead of a
    // context being taken apart.
    store_slot(contextArray[rnti], nullptr);
    ctx->Release();
    activeList.fifo_del(ctx);
    // Devices behind a released relay lose its common part as the context goes.
    s_delete(ctx, sizeof(MacContext), __func__, __LINE__);
    delete ctx;
    return 0;
}

MacContext* GatewayMacContextPool::Get(uint16_t rnti) {
    // The range check keeps the index inside the table.
    if (rnti < 1 || rnti > MAC_MAX_RNTI) {
        return nullptr;
    }
    return load_slot(contextArray[rnti]);
}

MacContext* GatewayMacContextPool::Head() {
    return activeList.first();
}

int GatewayMacContextPool::Size() {
    return static_cast<int>(activeList.count());
}

MacContext* GatewayMacContextPool::Tail() {
    return MwQueue<MacContext>::to_t(activeList.tail);
}

int GatewayMacContextPool::Remove(MacContext*) {
    mw_print(MAC_PRINT_BLK, MW_MASK_ERR, "GatewayMacContextPool::Remove] not supported\n");
    return -1;
}

void GatewayMacContextPool::Insert(MacContext* context) {
    activeList.fifo_put(context);
}
