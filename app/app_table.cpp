// The device table: 1024 entries by table order, free while their state is NONE.
#include <stdio.h>
#include <string.h>

#include "app.h"
#include "app_nidd.h"
#include "app_print.h"

// The text goes straight into %s of the log lines, so a value outside the four states gives
// "unknown" and never a null pointer.
const char* App::get_app_rnti_info_state(uint8_t state) {
    switch (state) {
        case REG_STATE__NONE:
            return "NONE";
        case REG_STATE__REG_TRIG:
            return "REG_TRIG";
        case REG_STATE__REG_CPLT:
            return "CPLT";
        case REG_STATE__DEREG_TRIG:
            return "DEREG_TRIG";
    }
    return "unknown";
}

// Empties the table whatever state the entries are in. Every fp that is not null is closed, so the
// field must hold either null or an open file before this runs.
void App::init_rnti_reg_info(const char* func, int line) {
    for (app_rnti_reg_info_t& e : rnti_reg_info) {
        if (e.fp != nullptr)
            fclose(e.fp);
        put_entry_ip(e);
        // Clearing comes last because it wipes the file pointer and the address, which could then
        // no longer be closed or given back. A zeroed entry counts as free.
        memset(&e, 0, sizeof(e));
    }
    rnti_reg_info_index = 0;
    app_print(MW_MASK_ABN, "%s] (%s:%d)\n", __func__, func, line);
}

// Which field holds the device id depends on device_identifier_type. Adding and get_reg_info
// compare through this method, so one loop serves both kinds of id.
uint32_t App::wire_device_id(const app_rnti_reg_info_t* e) const {
    return device_identifier_type == app_vorel_device_identifier__equip_id ? e->equip_id : e->rnti;
}

// Works in two passes: the first looks for the device among the entries in use, the second takes a
// free one. A device already there gives true and its entry stays as it is, tier_depth included.
// False means only that the table is full.
bool App::add_rnti_reg_info(uint32_t device_id, uint8_t tier_depth, int is_print) {
    for (int i = 0; i < APP_MAX_RNTI_REG_INFO; i++) {
        const app_rnti_reg_info_t& e = rnti_reg_info[i];
        if (e.state != REG_STATE__NONE && wire_device_id(&e) == device_id) {
            if (is_print)
                app_print(MW_MASK_ABN,
                          "%s] dev_id_type=%d device_id=0x%x rnti_reg_info[%d].state=%s\n",
                          __func__, device_identifier_type, device_id, i,
                          get_app_rnti_info_state(e.state));
            return true;
        }
    }
    // The search starts behind the entry taken last and wraps round, so an entry just freed is not
    // normally the next one handed out. With 1024 entries and rnti_reg_info_index at 1023, n=0
    // looks at entry 1023 and n=1 at 1024 % 1024 = 0.
    for (int n = 0; n < APP_MAX_RNTI_REG_INFO; n++) {
        const int k = (rnti_reg_info_index + n) % APP_MAX_RNTI_REG_INFO;
        app_rnti_reg_info_t& e = rnti_reg_info[k];
        if (e.state != REG_STATE__NONE)
            continue;
        // A new entry keeps nothing of its former occupant: no stack id until the device
        // information gives one (with identifier type 0 the device id is the stack id).
        if (e.fp != nullptr)
            fclose(e.fp);
        put_entry_ip(e);
        memset(&e, 0, sizeof(e));
        e.state = REG_STATE__REG_CPLT;
        if (device_identifier_type == app_vorel_device_identifier__equip_id)
            e.equip_id = device_id;
        else
            e.rnti = device_id;
        e.tier_depth = tier_depth;
        rnti_reg_info_index = static_cast<uint16_t>((k + 1) % APP_MAX_RNTI_REG_INFO);
        app_print(APP_MASK_REG, "%s] dev_type=%d device_id=0x%x state=%s rnti_reg_info_index=%d\n",
                  __func__, device_identifier_type, device_id, get_app_rnti_info_state(e.state),
                  rnti_reg_info_index);
        return true;
    }
    app_print(MW_MASK_ABN, "%s] dev_type=%d device_id=0x%x: all %d entries in use, not added\n",
              __func__, device_identifier_type, device_id, APP_MAX_RNTI_REG_INFO);
    return false;
}

// The common end of the deleting methods. line_fmt has to take, in this order, the function name,
// the stack id, the index, the equip id and the state text. The line is printed first, while the
// entry still holds its old values.
void App::free_entry(int i, const char* line_fmt, const char* func, uint32_t rnti) {
    app_rnti_reg_info_t& e = rnti_reg_info[i];
    app_print(APP_MASK_DRG, line_fmt, func, rnti, i, e.equip_id, get_app_rnti_info_state(e.state));
    if (e.fp != nullptr)
        fclose(e.fp);
    put_entry_ip(e);
    // Nothing of the device stays: its stack id would answer for the next holder.
    memset(&e, 0, sizeof(e));
}

// Gives the address back to the pool and forgets it. Because ip_addr is 0 afterwards, a second
// call on the same entry does nothing, so one address is not put back twice. Without a NIDD
// interface the address is just cleared.
void App::put_entry_ip(app_rnti_reg_info_t& e) {
    if (e.ip_addr != 0 && m_niddInterface != nullptr)
        m_niddInterface->pool().putIP(e.ip_addr);
    e.ip_addr = 0;
    e.port = 0;
}

// Frees the first entry in use with this stack id. An id of 0 means that none is known yet, so it
// skips the loop and ends in the "not exist" line instead of hitting an entry that still waits for
// its id.
void App::del_rnti_reg_info(uint32_t rnti) {
    for (int i = 0; rnti != 0 && i < APP_MAX_RNTI_REG_INFO; i++) {
        if (rnti_reg_info[i].state != REG_STATE__NONE && rnti_reg_info[i].rnti == rnti) {
            free_entry(i, "%s] r=0x%x rnti_reg_info[%d].equip_id=0x%08x state=%s -> NONE\n",
                       __func__, rnti);
            return;
        }
    }
    app_print(MW_MASK_ABN, "%s] r=0x%x not exist\n", __func__, rnti);
}

// Clears out older registrations of one device. If equip id E stands in two entries with stack ids
// 5 and 7, a call with rnti 7 frees the entry with 5. Entries without a stack id stay, and so does
// the entry spare points to, whatever it holds.
void App::del_rnti_reg_info__with_equipid(uint32_t equip_id, uint32_t rnti,
                                          const app_rnti_reg_info_t* spare) {
    for (int i = 0; i < APP_MAX_RNTI_REG_INFO; i++) {
        const app_rnti_reg_info_t& e = rnti_reg_info[i];
        if (&e == spare)
            continue;
        if (e.state != REG_STATE__NONE && e.equip_id == equip_id && e.rnti != 0 && e.rnti != rnti)
            free_entry(i, "%s] rnti=%d rnti_reg_info[%d].equip_id=0x%08x state=%s -> NONE\n",
                       __func__, e.rnti);
    }
}

// Keeps a stack id with one holder: other entries lose the id but stay registered with their equip
// id, address and file. With a null holder every entry that has the id loses it.
void App::drop_rnti_of_others(uint32_t rnti, const app_rnti_reg_info_t* holder) {
    for (int i = 0; rnti != 0 && i < APP_MAX_RNTI_REG_INFO; i++) {
        app_rnti_reg_info_t& e = rnti_reg_info[i];
        if (&e == holder || e.state == REG_STATE__NONE || e.rnti != rnti)
            continue;
        app_print(MW_MASK_ABN,
                  "%s] rnti=%d rnti_reg_info[%d].equip_id=0x%08x: the stack id is 0x%08x's now\n",
                  __func__, rnti, i, e.equip_id, holder != nullptr ? holder->equip_id : 0);
        // From here on the searches by stack id pass this entry over, since they do not accept 0.
        e.rnti = 0;
    }
}

// Frees an entry the caller already points to; the index for the log line comes from the distance
// to the start of the table. An entry that is already free is left alone and logs nothing.
void App::del_reg_info(app_rnti_reg_info_t* e, const char* func) {
    const int i = static_cast<int>(e - rnti_reg_info);
    if (i < 0 || i >= APP_MAX_RNTI_REG_INFO || e->state == REG_STATE__NONE)
        return;
    free_entry(i, "%s] r=0x%x rnti_reg_info[%d].equip_id=0x%08x state=%s -> NONE\n", func, e->rnti);
}

// The pointer leads into the table itself and no copy is made: once the entry is freed it shows
// zeros, and later perhaps another device.
app_rnti_reg_info_t* App::get_rnti_reg_info(uint32_t rnti) {
    if (rnti == 0)
        return nullptr;
    for (app_rnti_reg_info_t& e : rnti_reg_info) {
        if (e.state != REG_STATE__NONE && e.rnti == rnti)
            return &e;
    }
    return nullptr;
}

app_rnti_reg_info_t* App::get_equipid_reg_info(uint32_t equip_id) {
    for (app_rnti_reg_info_t& e : rnti_reg_info) {
        if (e.state != REG_STATE__NONE && e.equip_id == equip_id)
            return &e;
    }
    return nullptr;
}

// Searches by the id that add_rnti_reg_info stored, so callers need not know which identifier type
// is in use.
app_rnti_reg_info_t* App::get_reg_info(uint32_t device_id) {
    for (app_rnti_reg_info_t& e : rnti_reg_info) {
        if (e.state != REG_STATE__NONE && wire_device_id(&e) == device_id)
            return &e;
    }
    return nullptr;
}

app_rnti_reg_info_t* App::get_rnti_reg_info__ip(uint32_t ip) {
    for (app_rnti_reg_info_t& e : rnti_reg_info) {
        if (e.state != REG_STATE__NONE && e.ip_addr == ip)
            return &e;
    }
    return nullptr;
}

// Without an entry for the stack id, or with rnti 0, nothing is stored and nothing is logged. If
// the address is unchanged, only the port is renewed and the pool is not touched.
void App::set_rnti_reg_info__ip_port(uint32_t rnti, uint32_t ip, uint16_t port) {
    for (int i = 0; rnti != 0 && i < APP_MAX_RNTI_REG_INFO; i++) {
        app_rnti_reg_info_t& e = rnti_reg_info[i];
        if (e.state != REG_STATE__NONE && e.rnti == rnti) {
            // A device given a new address gives its old one back.
            if (e.ip_addr != ip)
                put_entry_ip(e);
            e.ip_addr = ip;
            e.port = port;
            app_print(MW_MASK_ABN, "%s] rnti=%d rnti_reg_info[%d].state=%s ip=0x%x port=%d\n",
                      __func__, rnti, i, get_app_rnti_info_state(e.state), ip, port);
            return;
        }
    }
}

void App::init_rnti_reg_info__seq_idx() {
    for (app_rnti_reg_info_t& e : rnti_reg_info) {
        if (e.state != REG_STATE__NONE)
            e.data_req_seq_idx = 0;
    }
}

// First means lowest in table order, not the longest registered. Entries in any state but NONE
// count, as long as they have a stack id; 0 says there is none.
uint32_t App::get_first_active_rnti() const {
    for (const app_rnti_reg_info_t& e : rnti_reg_info) {
        if (e.state != REG_STATE__NONE && e.rnti != 0)
            return e.rnti;
    }
    return 0;
}

// Counts completed registrations only, also those without a stack id yet. The number can therefore
// differ from what get_first_active_rnti would find.
uint32_t App::get_active_rnti_count() const {
    uint32_t n = 0;
    for (const app_rnti_reg_info_t& e : rnti_reg_info) {
        if (e.state == REG_STATE__REG_CPLT)
            n++;
    }
    return n;
}

// Returns 1 or 0, and logs the state of the entry it finds.
int App::is_rnti_reg_info(uint32_t rnti) const {
    for (int i = 0; rnti != 0 && i < APP_MAX_RNTI_REG_INFO; i++) {
        const app_rnti_reg_info_t& e = rnti_reg_info[i];
        if (e.state != REG_STATE__NONE && e.rnti == rnti) {
            app_print(MW_MASK_ABN, "%s] rnti=%d rnti_reg_info[%d].state=%s\n", __func__, rnti, i,
                      get_app_rnti_info_state(e.state));
            return 1;
        }
    }
    return 0;
}
