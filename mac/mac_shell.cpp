/*
 * Carries out the MAC's shell commands. mac_on_command and gateway_mac_own_command switch on the
 * command id and pass the arguments, without the command's name, to one function per command.
 * Numbers are read through num, and a refused number leaves the state as it was. Commands that
 * reach contexts or queues hold PhyLock or ContextsLock for a scope, copy what they want to show
 * into locals, and print the result once the scope has ended.
 */
#include "mac_shell.h"

#include <stdlib.h>
#include <string.h>

#include <vector>

#include "mw_number.h"
#include "mw_print.h"

// Commands are told apart by id and not by position: MAC_CMD_CPL is 6 but stands third here.
const MacCommandInfo mac_base_commands[MAC_BASE_COMMAND_NUM] = {
    {MAC_CMD_MAC, "mac", "Show MacContext"},
    {MAC_CMD_CPT, "cpt", "qphy timeline"},
    {MAC_CMD_CPL, "cpl", "qphy log"},
    {MAC_CMD_RFC, "rfc", "en rf ctrl"},
    {MAC_CMD_CCHD, "cchd", "en cchd"},
    {MAC_CMD_MAC_ERR, "mac_err", "MacPduErrorRate"},
    {MAC_CMD_CH_RPT, "ch_rpt", "0:In,1:out,2:sr,3:cqi"},
    {MAC_CMD_MAC_CLEAR, "mac_clear", "Mac clear"},
    {MAC_CMD_MCS_OFFSET, "mcs_offset", "mcs_offset dl/ul x"},
    {MAC_CMD_LIMIT_MCS, "limit_mcs", "limit_mcs dl/ul x"},
};

// A new gateway command needs a row here, a larger GW_MAC_COMMAND_NUM and a case in
// gateway_mac_own_command.
const MacCommandInfo gateway_mac_commands[GW_MAC_COMMAND_NUM] = {
    {GW_MAC_CMD_DLMCS, "dlmcs", "Fixed DL MCS Mode ex) dlmcs rnti 0/1 mcs"},
    {GW_MAC_CMD_ULMCS, "ulmcs", "Fixed UL MCS Mode ex) ulmcs rnti 0/1 mcs"},
    {GW_MAC_CMD_G_DLMCS, "g_dlmcs", "global fix dl mcs ex) g_dlmcs 0/1 mcs"},
    {GW_MAC_CMD_G_ULMCS, "g_ulmcs", "global fix ul mcs ex) g_ulmcs 0/1 mcs"},
    {GW_MAC_CMD_RXSR, "rxsr", "Rx SR  ex) rxsr rnti"},
    {GW_MAC_CMD_DFD, "dfd", "DevFullDuplex On/Off"},
    {GW_MAC_CMD_MAX_RB, "max_rb", "set Max Scheduled RB"},
    {GW_MAC_CMD_REJECT, "reject", "reest reject"},
};

namespace {

// A number is read whole and within what its field holds (lo to hi), or refused with a line
// naming the command: then the command does nothing.
bool num(const char* cmd, const char* what, const char* s, int base, long long lo, long long hi,
         long* out) {
    long long v = 0;
    // The output is written on success alone, so on refusal the caller's variable keeps its
    // initial value. Callers pass bounds that fit 32 bits, so the cast to long loses nothing even
    // where long is that narrow.
    if (!mw_cmd_number(cmd, what, s, base, lo, hi, &v))
        return false;
    *out = static_cast<long>(v);
    return true;
}
bool dec(const char* cmd, const char* what, const char* s, long long lo, long long hi, long* out) {
    return num(cmd, what, s, 10, lo, hi, out);
}
// Base 16 without need of a prefix: "10" is RNTI 16. The upper bound of UINT16_MAX makes the
// narrowing cast exact.
bool hex_rnti(const char* cmd, const char* s, uint16_t* rnti) {
    long v = 0;
    if (!num(cmd, "rnti", s, 16, 0, UINT16_MAX, &v))
        return false;
    *rnti = static_cast<uint16_t>(v);
    return true;
}
long clamp(long v, long lo, long hi) {
    return v < lo ? lo : (v > hi ? hi : v);
}

// Holds the PHY mutex for a scope, so that an early return releases it too. With a null port it
// locks nothing.
class PhyLock {
public:
    explicit PhyLock(MacShellPort* port) : port_(port) {
        if (port_) {
            port_->LockPhy();
        }
    }
    ~PhyLock() {
        if (port_) {
            port_->UnlockPhy();
        }
    }
    PhyLock(const PhyLock&) = delete;
    PhyLock& operator=(const PhyLock&) = delete;

private:
    MacShellPort* port_;
};

// The PHY mutex and then the context mutex, for a walk of the contexts.
class ContextsLock {
public:
    // phy_ is a member, so the PHY mutex is taken before this body runs and released after the
    // destructor's body. The context mutex is therefore the inner one at both ends; other code
    // taking both must keep this order or risk a deadlock.
    explicit ContextsLock(MacShellEnv& env) : phy_(env.port), mutex_(env.context_mutex) {
        if (mutex_) {
            mutex_->Lock();
        }
    }
    ~ContextsLock() {
        if (mutex_) {
            mutex_->UnLock();
        }
    }
    ContextsLock(const ContextsLock&) = delete;
    ContextsLock& operator=(const ContextsLock&) = delete;

private:
    PhyLock phy_;
    MwMutex* mutex_;
};

// Contexts shown per hold of the locks; the locks are dropped while each batch prints.
constexpr size_t MAC_SHOW_BATCH = 16;

// Null when the pool, the context or its common part is missing. The caller must hold the lock for
// as long as it uses the pointer.
MacCommonContext* common_of(MacContextPool* pool, uint16_t rnti) {
    MacContext* ctx = pool ? pool->Get(rnti) : nullptr;
    return ctx ? ctx->master_common : nullptr;
}

// A common part whose isCreate flag is not set is left alone. The current and the old counters are
// cleared together, so neither still describes traffic from before the clear.
void clear_statistics(MacContext* ctx) {
    if (ctx->isCreateMasterCommon && ctx->master_common) {
        ctx->master_common->statistics.Clear();
        ctx->master_common->old_statistics.Clear();
    }
    if (ctx->isCreateSlaveCommon && ctx->slave_common) {
        ctx->slave_common->statistics.Clear();
        ctx->slave_common->old_statistics.Clear();
    }
}

// Accepts null, so the result of a pool lookup can be passed straight in and an unknown RNTI adds
// no text.
void show_context(MacShellEnv& env, MacContext* ctx, MacText& text) {
    if (ctx) {
        ctx->Show(env.port ? env.port->GetEquipment(ctx->rnti) : 0, text);
    }
}

// What is shown is copied under the locks and printed after they are released: printing
// every context at once would hold the PHY thread up for many intervals.
void command_mac(MacShellEnv& env, int argc, char** argv) {
    MacText text;
    // Holds RNTIs and not pointers, because a context may be released while the locks are dropped;
    // each batch looks its devices up again.
    std::vector<uint16_t> order;
    {
        ContextsLock lock(env);
        if (env.port) {
            env.port->ShowMac(text);
        }
        // With two or more arguments neither branch runs, and just the summary above is printed.
        if (env.pool && argc == 0) {
            for (MacContext* c = env.pool->Head(); c; c = MwQueue<MacContext>::next_of(c)) {
                order.push_back(c->rnti);
            }
        } else if (env.pool && argc == 1) {
            uint16_t rnti = 0;
            if (hex_rnti("mac", argv[0], &rnti))
                show_context(env, env.pool->Get(rnti), text);
        }
    }
    text.Print();
    // A device released between two batches is left out.
    for (size_t i = 0; i < order.size(); i += MAC_SHOW_BATCH) {
        {
            ContextsLock lock(env);
            // The second test stops a short last batch: 40 contexts are shown in three holds of
            // the locks, 0 to 15, 16 to 31 and 32 to 39.
            for (size_t k = i; k < order.size() && k < i + MAC_SHOW_BATCH; k++) {
                show_context(env, env.pool->Get(order[k]), text);
            }
        }
        text.Print();
    }
}

void command_mac_err(MacShellEnv& env, int argc, char** argv) {
    if (!env.mac_pdu_error_rate) {
        return;
    }
    if (argc == 1) {
        long v = 0;
        // Values outside the percentage range are not refused but clamped below: 250 stores 100
        // and -5 stores 0.
        if (!dec("mac_err", "rate", argv[0], INT32_MIN, INT32_MAX, &v))
            return;
        mw_printf("old mac_err_rate = %d\n", *env.mac_pdu_error_rate);
        *env.mac_pdu_error_rate = static_cast<int32_t>(clamp(v, 0, 100));
        mw_printf("new mac_err_rate = %d\n", *env.mac_pdu_error_rate);
    } else {
        mw_printf("cur mac_err_rate = %d\n", *env.mac_pdu_error_rate);
    }
}

// "mcs_offset" and "limit_mcs": dl/ul and a value, or one value for both.
void command_dl_ul_pair(const char* cmd, int argc, char** argv, uint8_t& dl, uint8_t& ul, long lo,
                        long hi) {
    long n = 0;
    // The value is the last argument in both forms: argv[1] in "dl 3" and argv[0] in "3". With
    // another number of arguments nothing is parsed or changed.
    if ((argc == 1 || argc == 2) && !dec(cmd, "value", argv[argc - 1], INT32_MIN, INT32_MAX, &n))
        return;
    if (argc == 2) {
        // Clamping comes before the narrowing to uint8_t: with hi at 16, 300 becomes 16, where a
        // bare cast would give 44.
        const uint8_t v = static_cast<uint8_t>(clamp(n, lo, hi));
        // Two characters are compared, so a longer word starting with "dl" also matches; a word
        // starting with neither prefix changes nothing.
        if (strncmp(argv[0], "dl", 2) == 0) {
            dl = v;
        } else if (strncmp(argv[0], "ul", 2) == 0) {
            ul = v;
        }
    } else if (argc == 1) {
        dl = ul = static_cast<uint8_t>(clamp(n, lo, hi));
    }
}

void command_fixed_mcs(MacShellEnv& env, int argc, char** argv, bool downlink) {
    // Uplink may leave out the MCS and switch just the mode; downlink needs all three arguments.
    if (argc != 3 && (downlink || argc != 2)) {
        mw_printf(downlink ? "Bad Command Option!\n" : "Bad Option!\n");
        return;
    }
    const char* cmd = downlink ? "dlmcs" : "ulmcs";
    uint16_t rnti = 0;
    long mode_word = 0, mcs_word = 0;
    // All the words are checked before the lock is taken and before a field is written, so a bad
    // MCS leaves the mode unchanged too.
    if (!hex_rnti(cmd, argv[0], &rnti) || !dec(cmd, "mode", argv[1], 0, 1, &mode_word) ||
        (argc == 3 && !dec(cmd, "mcs", argv[2], INT32_MIN, INT32_MAX, &mcs_word)))
        return;
    const uint8_t mode = static_cast<uint8_t>(mode_word);
    bool found = false;
    uint8_t mcs = 0;
    {
        // The lock covers the lookup and the writes, since the context must not go away between
        // them. The outcome is copied to found and mcs for printing afterwards.
        PhyLock lock(env.port);
        MacCommonContext* c = common_of(env.pool, rnti);
        if (c) {
            found = true;
            (downlink ? c->fixed_dl_mcs_mode : c->fixed_ul_mcs_mode) = mode;
            uint8_t& mcs_field = downlink ? c->fixed_dl_mcs : c->fixed_ul_mcs;
            if (argc == 3) {
                // The MCS is stored even when the mode is 0, so a later "ulmcs rnti 1" can switch
                // it on again.
                mcs_field = static_cast<uint8_t>(clamp(mcs_word, 0, 12));
            }
            // Without a third argument this is the MCS stored earlier.
            mcs = mcs_field;
        }
    }
    if (!found) {
        mw_printf(downlink ? "Not Found! rnti=%03x\n" : "Not Found rnti=%03x\n", rnti);
        return;
    }
    mw_printf(downlink ? "Fix DL MCS %s, SNR=%d\n" : "Fix UL MCS %s, SNR=%d\n",
              mode == 1 ? "On" : "Off", mcs);
}

void command_global_fixed_mcs(MacShellEnv& env, int argc, char** argv, bool downlink) {
    if (argc != 2 || !env.params) {
        mw_printf("Bad Command Option!\n");
        return;
    }
    uint8_t& mode = downlink ? env.params->is_fixed_dl_mcs_mode : env.params->is_fixed_ul_mcs_mode;
    uint8_t& mcs = downlink ? env.params->mac_fixed_dl_mcs : env.params->mac_fixed_ul_mcs;
    const char* cmd = downlink ? "g_dlmcs" : "g_ulmcs";
    long on = 0, low = 0;
    // Both numbers are parsed before either is stored: "1 300" is refused and changes nothing,
    // while "1 200" stores mode 1 and MCS 15.
    if (!dec(cmd, "mode", argv[0], INT32_MIN, INT32_MAX, &on) ||
        !dec(cmd, "mcs", argv[1], 0, UINT8_MAX, &low))
        return;
    mode = on != 0 ? 1 : 0;
    mcs = static_cast<uint8_t>(low > 15 ? 15 : low);
    mw_printf(downlink ? "dl_mcs=%d %d\n" : "ul_mcs=%d %d\n", mode, mcs);
}

// Queues 32 bytes of uplink work for one device: the first in the pool without an argument, or the
// named one if its state is past MAC_STATE_M4. An rnti of 0 means that none was chosen, and then
// nothing is queued or printed.
void command_rxsr(MacShellEnv& env, int argc, char** argv) {
    if (!env.pool) {
        return;
    }
    uint16_t rnti = 0;
    {
        ContextsLock lock(env);
        if (argc == 0) {
            MacContext* head = env.pool->Head();
            rnti = head ? head->rnti : 0;
        } else if (argc == 1) {
            long v = 0;
            if (!dec("rxsr", "rnti", argv[0], 0, UINT16_MAX, &v))
                return;
            const uint16_t want = static_cast<uint16_t>(v);
            MacContext* ctx = env.pool->Get(want);
            if (ctx && ctx->master && ctx->master->state > MAC_STATE_M4) {
                rnti = want;
            }
        }
        // AppendScheduling takes no lock itself, so the call has to stay inside this scope.
        if (rnti != 0 && env.queues) {
            env.queues->AppendScheduling(MAC_SCH_UL, rnti, 32);
        }
    }
    if (rnti != 0) {
        mw_printf("Test_RXSR_IND rnti=%03x\n", rnti);
    }
}

void command_dfd(MacShellEnv& env, int argc, char** argv) {
    if (!env.params) {
        return;
    }
    if (argc == 1) {
        long v = 0;
        if (!dec("dfd", "mode", argv[0], INT32_MIN, INT32_MAX, &v))
            return;
        // Printed before the store, so that the first number is still the previous mode. A nonzero
        // argument selects Full_Duplex.
        mw_printf("set device_full_duplex_mode %d->%d\n", env.params->device_duplex_mode,
                  static_cast<int>(v));
        env.params->device_duplex_mode = v != 0 ? Full_Duplex : Half_Duplex;
    } else {
        mw_printf("cur device_full_duplex_mode=%d\n", env.params->device_duplex_mode);
    }
}

void command_max_rb(MacShellEnv& env, int argc, char** argv) {
    if (!env.maxScheduledRB) {
        return;
    }
    if (argc == 1) {
        long v = 0;
        if (!dec("max_rb", "rb", argv[0], INT32_MIN, INT32_MAX, &v))
            return;
        // Shows the number as typed, before the clamp: 9 is printed as 9 and stored as 4.
        mw_printf("Set Max Scheduled RB = %d,  old=%d\n", static_cast<int>(v), *env.maxScheduledRB);
        // A grant needs at least one RB: 0 would give a segment count of 0.
        *env.maxScheduledRB = static_cast<uint8_t>(clamp(v, 1, MAC_MAX_SCHEDULED_RB));
    } else {
        mw_printf("Max Scheduled RB = %d\n", *env.maxScheduledRB);
    }
}

void command_reject(MacShellEnv& env, int argc, char** argv) {
    if (!env.isReestReject) {
        return;
    }
    if (argc == 1) {
        long v = 0;
        // A value other than 0 or 1 returns here, before the closing line; without an argument
        // that line just shows the flag.
        if (!dec("reject", "flag", argv[0], 0, 1, &v))
            return;
        *env.isReestReject = static_cast<uint8_t>(v);
    }
    mw_printf("isReestReject=%d\n", *env.isReestReject);
}

}  // namespace

// With one argument the report is sent for the first device in the pool, with two for the RNTI
// given, which is not looked up in the pool. The link is 0 in both forms.
int mac_command_channel_report(MacShellEnv& env, int argc, char** argv) {
    if (argc == 1) {
        uint16_t rnti = 0;
        {
            // The locks are held just to copy the RNTI; the report goes to the port after they are
            // released.
            ContextsLock lock(env);
            MacContext* head = env.pool ? env.pool->Head() : nullptr;
            rnti = head ? head->rnti : 0;
        }
        long value = 0;
        if (!dec("ch_rpt", "value", argv[0], 0, UINT8_MAX, &value))
            return 0;
        if (rnti != 0 && env.port) {
            env.port->SendReportInd(rnti, 0, static_cast<uint8_t>(value));
        }
    } else if (argc == 2) {
        uint16_t rnti = 0;
        long value = 0;
        if (!hex_rnti("ch_rpt", argv[0], &rnti) ||
            !dec("ch_rpt", "value", argv[1], 0, UINT8_MAX, &value))
            return 0;
        if (env.port) {
            env.port->SendReportInd(rnti, 0, static_cast<uint8_t>(value));
        }
    } else {
        mw_printf("%s] Bad Option\n", "OnCommand_ChannelReport");
    }
    return 0;
}

int mac_command_mac_clear(MacShellEnv& env, int argc, char** argv) {
    if (argc != 1 || !env.pool) {
        return 0;
    }
    ContextsLock lock(env);
    // "all" clears the contexts in the pool one by one, "bch" is accepted and clears nothing, and
    // another word is read as a hexadecimal RNTI.
    if (strcmp(argv[0], "all") == 0) {
        for (MacContext* ctx = env.pool->Head(); ctx; ctx = MwQueue<MacContext>::next_of(ctx)) {
            clear_statistics(ctx);
        }
    } else if (strcmp(argv[0], "bch") != 0) {
        uint16_t rnti = 0;
        MacContext* ctx = hex_rnti("mac_clear", argv[0], &rnti) ? env.pool->Get(rnti) : nullptr;
        if (ctx) {
            clear_statistics(ctx);
        }
    }
    return 0;
}

int mac_on_command(MacShellEnv& env, int cmd, int argc, char** argv) {
    // Lets the command functions index argv up to argc without a null check of their own.
    if (argc < 0 || (argc > 0 && !argv)) {
        return 0;
    }
    switch (cmd) {
        case MAC_CMD_MAC:
            command_mac(env, argc, argv);
            break;
        case MAC_CMD_CPT:
            if (env.port) {
                env.port->SetPhyTimeline(argc, argv);
            }
            break;
        case MAC_CMD_MAC_ERR:
            command_mac_err(env, argc, argv);
            break;
        case MAC_CMD_CH_RPT:
            mac_command_channel_report(env, argc, argv);
            break;
        case MAC_CMD_MAC_CLEAR:
            mac_command_mac_clear(env, argc, argv);
            break;
        case MAC_CMD_MCS_OFFSET:
            // The pair is printed whether or not it changed, so the command without arguments
            // shows the current values.
            if (env.params) {
                command_dl_ul_pair("mcs_offset", argc, argv, env.params->dl_mcs_offset,
                                   env.params->ul_mcs_offset, 0, MAC_MAX_MCS_OFFSET);
                mw_printf("MCS Offset DL=%d, UL=%d\n", env.params->dl_mcs_offset,
                          env.params->ul_mcs_offset);
            }
            break;
        case MAC_CMD_LIMIT_MCS:
            if (env.params) {
                command_dl_ul_pair("limit_mcs", argc, argv, env.params->limit_dl_mcs,
                                   env.params->limit_ul_mcs, 0, 12);
                mw_printf("Limit MCS DL=%d, UL=%d\n", env.params->limit_dl_mcs,
                          env.params->limit_ul_mcs);
            }
            break;
        default:  // "cpl", "rfc", "cchd" and the gateway's ids
            break;
    }
    return 0;
}

int gateway_mac_on_command(MacShellEnv& env, int cmd, int argc, char** argv) {
    // Both switches see the id, but base ids lie below 0x1000 and the gateway's start there, so no
    // command runs twice.
    mac_on_command(env, cmd, argc, argv);
    return gateway_mac_own_command(env, cmd, argc, argv);
}

int gateway_mac_own_command(MacShellEnv& env, int cmd, int argc, char** argv) {
    // Repeated here because this function can also be called without mac_on_command.
    if (argc < 0 || (argc > 0 && !argv)) {
        return 0;
    }
    switch (cmd) {
        case GW_MAC_CMD_DLMCS:
            command_fixed_mcs(env, argc, argv, true);
            break;
        case GW_MAC_CMD_ULMCS:
            command_fixed_mcs(env, argc, argv, false);
            break;
        case GW_MAC_CMD_G_DLMCS:
            command_global_fixed_mcs(env, argc, argv, true);
            break;
        case GW_MAC_CMD_G_ULMCS:
            command_global_fixed_mcs(env, argc, argv, false);
            break;
        case GW_MAC_CMD_RXSR:
            command_rxsr(env, argc, argv);
            break;
        case GW_MAC_CMD_DFD:
            command_dfd(env, argc, argv);
            break;
        case GW_MAC_CMD_MAX_RB:
            command_max_rb(env, argc, argv);
            break;
        case GW_MAC_CMD_REJECT:
            command_reject(env, argc, argv);
            break;
        // Base ids passed on by gateway_mac_on_command end here.
        default:
            break;
    }
    return 0;
}
